// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lines/LineLists.h"

#include "lines/LineFile.h"
#include "platform/core/TFileStream.h"
#include "platform/core/work/ResourceRoom.h"
#include "platform/core/work/TWork.h"

#include <malloc.h>

namespace {

// What a command takes beyond what the lists hold already, as measured ("Memory at the peak" in
// bench/RESULTS.md). A load: the file's bytes and its line table, four bytes a line, which on
// word lists of nine bytes a line came to 1.45 bytes a byte of the file.
constexpr double LoadBytesPerFileByte = 1.5;
// ">>": the sort's record of each distinct line (32 bytes), each line's group and its place in
// the sorted list's order (four bytes each); the text is shared.
constexpr std::uint64_t TransferBytesPerLine = 40;

}  // namespace

TLineLists::TRefill::TRefill() = default;
TLineLists::TRefill::TRefill(TRefill&&) noexcept = default;
TLineLists::TRefill& TLineLists::TRefill::operator=(TRefill&&) noexcept = default;
TLineLists::TRefill::~TRefill() = default;

TLineLists::TRefill TLineLists::ReadOriginal(const std::string& fileName) const
{
    TRefill refill;
    refill.file_ = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    // Under a cgroup's limit the kernel would kill the window for pages it cannot give, not fail
    // the allocation: refused first, with the lists as they were.
    ResourceRoom::CheckMemoryFor(static_cast<std::uint64_t>(static_cast<double>(refill.file_->Size()) * LoadBytesPerFileByte));
    refill.content_ = ReadLineContent(*refill.file_, original_);
    refill.list_ = &original_;
    return refill;
}

TLineLists::TRefill TLineLists::SortOriginal() const
{
    TRefill refill;
    // The alphabetical list shows the original's bytes: no copy of the text.
    ResourceRoom::CheckMemoryFor(static_cast<std::uint64_t>(original_.Count()) * TransferBytesPerLine);
    Work::BeginStage(TWorkStage::Sort, 0);
    refill.content_ = alphabetical_.PrepareCopy(original_);
    // The last point a cancel is taken; putting the lines in place is too quick to stop.
    Work::CheckCancel();
    refill.list_ = &alphabetical_;
    return refill;
}

void TLineLists::Apply(TRefill& refill)
{
    if (!refill.list_)
        return;
    TListBoxStrings& list = *refill.list_;
    refill.list_ = nullptr;
    // The old lines stay in `refill` until it goes, and the file closes with it.
    list.Adopt(refill.content_);
}

void TLineLists::LoadOriginal(const std::string& fileName)
{
    TRefill refill = ReadOriginal(fileName);
    Apply(refill);
}

void TLineLists::TransferToAlphabetical()
{
    TRefill refill = SortOriginal();
    Apply(refill);
}

void TLineLists::SaveAlphabetical(const std::string& fileName) const
{
    // The pieces a save gathers on every core stay in each thread's heap once freed, so a window
    // saving again and again kept them resident: given back after every save, failed or not.
    struct GiveBackFreedMemory {
        ~GiveBackFreedMemory() { malloc_trim(0); }
    } giveBack;
    WriteLineFile(fileName, alphabetical_);
}
