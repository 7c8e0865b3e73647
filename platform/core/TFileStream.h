#pragma once
// File streams for whole-file reads and writes.
//
// Reading: only regular files are opened, never blocking (a FIFO or device is refused at once),
// and a shared lock is held while the stream lives, so a writer holding an exclusive lock keeps
// us out and we keep lock-respecting writers out.
//
// Creating: the text goes to a temporary file beside the target, which replaces the target only
// on Commit(), after every byte is written and flushed to disk. A stream destroyed without a
// successful Commit() leaves the target as it was and no temporary behind.
#include <QSaveFile>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmShareDenyWrite = 0x0020,
    fmCreate = 0xFF00,
};

class TFileStream {
public:
    // Throws EFOpenError or EFCreateError with the name exactly as passed.
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const noexcept { return fileName_; }

    // Everything from the current position to the end of the file; EReadError on an I/O error.
    std::string ReadToEnd();
    // Throws EWriteError unless every byte was written.
    void WriteBuffer(std::string_view bytes);
    // Makes a created file take the target's place; throws EWriteError if that fails.
    void Commit();

private:
    std::string fileName_;
    int fd_ = -1;
    std::unique_ptr<QSaveFile> save_;
};
