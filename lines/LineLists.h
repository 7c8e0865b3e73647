#pragma once
// The program's data: the original list and the alphabetical list, held by the list controls.
#include "platform/core/TStrings.h"

#include <string>

class TLineLists {
public:
    // `alphabetical` must keep its own alphabetical order (a sorted list control's items).
    TLineLists(TStrings& original, TStrings& alphabetical) : original_(original), alphabetical_(alphabetical) {}

    // The original list holds the file's lines; the alphabetical list is not touched.
    void LoadOriginal(const std::string& fileName);
    // The alphabetical list holds a copy of the original list's lines, sorted.
    void TransferToAlphabetical();
    // The file holds the alphabetical list's lines in its order.
    void SaveAlphabetical(const std::string& fileName) const;

    TStrings& Original() noexcept { return original_; }
    TStrings& Alphabetical() noexcept { return alphabetical_; }

private:
    TStrings& original_;
    TStrings& alphabetical_;
};
