// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// kverlin-sort-files IN OUT [IN OUT ...]: each IN through the two lists as the window uses them
// (load, ">>", save to OUT). A failure is printed with its message and ends the run with 1.
#include "lines/LineLists.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/TListBoxStrings.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: kverlin-sort-files IN OUT [IN OUT ...]\n");
        return 2;
    }
    TListBoxStrings original(false);
    TListBoxStrings alphabetical(true);
    TLineLists lists(original, alphabetical);
    for (int i = 1; i + 1 < argc; i += 2) {
        try {
            lists.LoadOriginal(argv[i]);
            lists.TransferToAlphabetical();
            lists.SaveAlphabetical(argv[i + 1]);
        } catch (...) {
            // A cancel has no text; none can come from here.
            std::fprintf(stderr, "%s: %s\n", argv[i], CurrentFailureText().value_or(std::string()).c_str());
            return 1;
        }
    }
    return 0;
}
