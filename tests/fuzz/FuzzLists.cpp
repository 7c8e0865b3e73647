// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a file through load, ">>" and save: the saved file holds exactly the loaded
// lines, each followed by CR LF, in the list's order.
#include "lines/LineLists.h"
#include "ReferenceLines.h"
#include "platform/core/order/AnsiCollator.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/TListBoxStrings.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// In memory where there is a tmpfs for it: every save syncs, and a disk makes that slow.
std::string Temp(const char* what)
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/kverlin-fuzz-" + std::to_string(getpid()) + "-" + what;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string in = Temp("in"), out = Temp("out");
    static TAnsiCollator collator("UTF-8");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(in, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    TListBoxStrings original(false, TListBoxStrings::MaxCapacity, "UTF-8");
    TListBoxStrings alphabetical(true, TListBoxStrings::MaxCapacity, "UTF-8");
    TLineLists lists(original, alphabetical);
    lists.LoadOriginal(in);
    lists.TransferToAlphabetical();
    lists.SaveAlphabetical(out);

    std::ifstream saved(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The same lines: the saved ones, split again, are the loaded ones in another order, and
    // the file is exactly those lines, each with its CR LF.
    std::vector<std::string_view> loaded = SplitLines(bytes);
    std::vector<std::string_view> back = SplitLines(written);
    if (written != JoinLines(back) || back.size() != loaded.size())
        __builtin_trap();
    for (std::size_t i = 1; i < back.size(); ++i)
        if (collator.Compare(back[i - 1], back[i]) > 0)
            __builtin_trap();
    std::sort(loaded.begin(), loaded.end());
    std::sort(back.begin(), back.end());
    if (loaded != back)
        __builtin_trap();
    return 0;
}
