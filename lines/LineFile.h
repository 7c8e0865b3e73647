// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Text files of lines. File names are 8-bit, exactly as the file dialogs deliver them.
#include "platform/core/TListBoxStrings.h"
#include "platform/core/TStrings.h"

#include <string>

class TFileStream;

// A load's first step, for a caller that fills the list later (see Adopt): the rest of `file`
// read and made into new lines for `lines`, which is only read, and the file kept open, shared
// for reading only, until the list is filled. Reports the load. EReadError, EAbort: `lines` is
// as it was.
TListBoxContent ReadLineContent(TFileStream& file, const TListBoxStrings& lines);

// The file holds every line followed by SavedLineEnd (CR LF). EFCreateError, EWriteError, EAbort: the old file, if any, is
// as it was. Reports the save.
void WriteLineFile(const std::string& fileName, const TStrings& lines);
