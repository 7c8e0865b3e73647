// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A file stream for whole-file reads; saving is TFileSaver's.
//
// Only regular files are opened, never blocking (a FIFO or device is refused at once). With
// fmShareDenyWrite a file that a writer holds locked (platform/core/save/FileLocks.h) is refused,
// when it is opened and again once it is read, so no file half-written in place is read. No lock
// is taken, so no reader keeps a writer out.
#include "platform/core/text/Text.h"

#include <cstdint>
#include <string>

enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmShareDenyWrite = 0x0020,
};

class TFileStream {
public:
    // Throws EFOpenError with the name exactly as passed.
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;


    // The file's size as it is now; 0 where the system gives none.
    std::uint64_t Size() const noexcept;
    // Everything from the current position to the end of the file; EReadError on an I/O error,
    // EFOpenError where fmShareDenyWrite was asked for and a writer holds the file.
    // Reads in pieces, on all cores, each reported to the running work as done units of bytes,
    // and throws EAbort between pieces once a cancel was asked for. A file that shrinks meanwhile
    // gives the bytes before its first piece that came short; one that grows, all its bytes.
    TText ReadToEnd();

private:
    int fd_ = -1;
    std::string fileName_;  // for a refusal once a writer came, with fmShareDenyWrite
};
