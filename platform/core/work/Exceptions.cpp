// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/work/Exceptions.h"

#include "platform/core/work/TWork.h"

#include <new>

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
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

std::optional<std::string> CurrentFailureText() noexcept
{
    try {
        try {
            throw;
        } catch (const EAbort&) {
            return std::nullopt;
        } catch (const Exception& e) {
            return MessageWithFullStop(e.Message());
        } catch (const std::bad_alloc&) {
            // The library's own text says nothing to a user.
            throw;
        } catch (const std::exception& e) {
            return MessageWithFullStop(e.what());
        } catch (...) {
            return "Unknown exception.";
        }
    } catch (...) {
        // A bad_alloc, or no memory for the text of another failure; short enough to need none.
        return std::string(OutOfMemoryText);
    }
}
