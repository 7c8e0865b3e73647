/*
 * Builds the messages of the stream exceptions from a file name or a kept copy's path, and gives
 * any message a closing full stop.
 */
#include "platform/core/Exceptions.h"

EFOpenError::EFOpenError(std::string_view fileName)
    : EStreamError("Cannot open file " + std::string(fileName)) {}

EFCreateError::EFCreateError(std::string_view fileName)
    : EStreamError("Cannot create file " + std::string(fileName)) {}

EReadError::EReadError() : EStreamError("Stream read error") {}

EWriteError::EWriteError() : EStreamError("Stream write error") {}

EWriteError::EWriteError(std::string_view keptCopy)
    : EStreamError("Stream write error. The old content of the file is kept in " + std::string(keptCopy)) {}

std::string MessageWithFullStop(std::string_view message)
{
    std::string text(message);
    // A stop is added only after a last byte above '.'. So "ok" becomes "ok.", while "ok!" and
    // "ok)" stay as they are, and an empty message stays empty.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}
