#pragma once
// Text files of lines. File names are 8-bit, exactly as the file dialogs deliver them.
#include "platform/core/TListBoxStrings.h"
#include "platform/core/TStrings.h"

#include <string>

class TFileStream;

// Fills `lines` with the file's lines; the file stays open, shared for reading only, until the
// list is filled. The file is read in full before the list is touched: EFOpenError,
// EReadError, EAbort leave `lines` as it was.
void ReadLineFile(const std::string& fileName, TListBoxStrings& lines);

// The first step of ReadLineFile, for a caller that fills the list later (see Adopt): the rest
// of `file` read and made into new lines for `lines`, which is only read. Reports the load.
TListBoxContent ReadLineContent(TFileStream& file, const TListBoxStrings& lines);

// The file holds JoinLines(lines). EFCreateError, EWriteError, EAbort: the old file, if any, is
// as it was. Reports the save.
void WriteLineFile(const std::string& fileName, const TStrings& lines);
