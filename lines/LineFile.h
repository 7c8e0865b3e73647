#pragma once
// Text files of lines. File names are 8-bit, exactly as the file dialogs deliver them.
#include "platform/core/TStrings.h"

#include <string>

// Fills `lines` with the file's lines; the file stays open, shared for reading only, until the
// list is filled. EFOpenError, EReadError: `lines` is untouched.
void ReadLineFile(const std::string& fileName, TStrings& lines);

// The file holds JoinLines(lines). EFCreateError, EWriteError: the old file, if any, is as it was.
void WriteLineFile(const std::string& fileName, const TStrings& lines);
