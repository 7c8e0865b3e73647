// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The line rules the plainest way, for the tests to check the product against. A line holds no
// CR, LF or NUL; its bytes are never changed.
#include "platform/core/text/LineRules.h"
#include "platform/core/TListBoxStrings.h"
#include "platform/core/TStrings.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The views point into `text`.
std::vector<std::string_view> SplitLines(std::string_view text);

// Every line followed by SavedLineEnd, built in one piece of the exact length. Reports one unit of
// work per line and may throw EAbort.
std::string JoinLines(std::span<const std::string_view> lines);
std::string JoinLines(const TStrings& lines);

// The list holds exactly the lines of the text. Updating stays suspended for the whole refill;
// lines placed before a refused insertion stay. The list may keep `text` as its own storage.
void ReplaceLines(TStrings& list, std::string text);

// The load in one step, as the window does it in two (ReadLineContent, then Adopt).
void ReadLineFile(const std::string& fileName, TListBoxStrings& lines);
