// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lines/LineLists.h"

#include "lines/LineFile.h"
#include "platform/core/TFileStream.h"
#include "platform/core/work/TWork.h"

TLineLists::TRefill::TRefill() = default;
TLineLists::TRefill::TRefill(TRefill&&) noexcept = default;
TLineLists::TRefill& TLineLists::TRefill::operator=(TRefill&&) noexcept = default;
TLineLists::TRefill::~TRefill() = default;

TLineLists::TRefill TLineLists::ReadOriginal(const std::string& fileName) const
{
    TRefill refill;
    refill.file_ = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    refill.content_ = ReadLineContent(*refill.file_, original_);
    refill.list_ = &original_;
    return refill;
}

TLineLists::TRefill TLineLists::SortOriginal() const
{
    TRefill refill;
    // The alphabetical list shows the original's bytes: no copy of the text.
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
    WriteLineFile(fileName, alphabetical_);
}
