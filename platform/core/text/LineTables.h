// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The one maker of line tables from a text: the lists' refills, the bench and the tests all make
// theirs here, so that each sorts exactly the lines the window would.
#include "platform/core/text/LineTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct TMadeLineTable {
    // Null when the text holds no line.
    std::shared_ptr<const TLineTable> table;
    // Lines had to be left out: the table holds those before the first one left out.
    bool refused = false;
};

// The lines of `text` by the line rules (LineRules.h), found on all cores. At most `capacity`
// lines, none longer than a table's record takes (UINT32_MAX bytes): past either, the lines
// before are kept and `refused` is set. Reports two passes over the text (twice its size in
// units) to the running work's stage; throws EAbort on a cancel, std::bad_alloc without memory.
TMadeLineTable MakeLineTable(std::shared_ptr<const TText> text, std::size_t capacity = SIZE_MAX);
