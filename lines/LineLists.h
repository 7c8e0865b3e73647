// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The program's data: the original list and the alphabetical list, held by the list controls.
#include "platform/core/TListBoxStrings.h"

#include <memory>
#include <string>

class TFileStream;

class TLineLists {
public:
    // `alphabetical` must keep its own alphabetical order (a sorted list control's items).
    TLineLists(TListBoxStrings& original, TListBoxStrings& alphabetical)
        : original_(original), alphabetical_(alphabetical)
    {
    }

    // The original list holds the file's lines; the alphabetical list is not touched.
    void LoadOriginal(const std::string& fileName);
    // The alphabetical list holds a copy of the original list's lines, sorted.
    void TransferToAlphabetical();
    // The file holds the alphabetical list's lines in its order. Only reads the lists, so it
    // may run on any thread while they are shown.
    void SaveAlphabetical(const std::string& fileName) const;

    // A load or a transfer in two steps, so that the window stays live while it works: the
    // first (ReadOriginal, SortOriginal) only reads the lists and may run on any thread while
    // they are shown; Apply, on the lists' own thread, puts its result in place in one swap.
    // A failure or a cancel in the first step leaves both lists as they were.
    class TRefill {
    public:
        TRefill();
        TRefill(TRefill&&) noexcept;
        TRefill& operator=(TRefill&&) noexcept;
        ~TRefill();

    private:
        friend class TLineLists;
        TListBoxStrings* list_ = nullptr;
        TListBoxContent content_;
        // A load's file stays open until the list is filled.
        std::unique_ptr<TFileStream> file_;
    };
    TRefill ReadOriginal(const std::string& fileName) const;
    TRefill SortOriginal() const;
    // Throws EOutOfResources, after putting in what it took, if the list refused lines.
    void Apply(TRefill& refill);

    TListBoxStrings& Original() noexcept { return original_; }
    TListBoxStrings& Alphabetical() noexcept { return alphabetical_; }

private:
    TListBoxStrings& original_;
    TListBoxStrings& alphabetical_;
};
