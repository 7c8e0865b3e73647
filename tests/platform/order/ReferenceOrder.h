// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The order as the Unicode standard states it, made another way than the program makes it:
// ICU's whole sort keys of the decoded line at identical strength with normalization on (the
// NFD code points break what the collation leaves equal), then the bytes. At tertiary strength,
// the whole keys whose parts the program makes.
#include "platform/core/order/AnsiCodePage.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <cstdint>
#include <string>
#include <string_view>

class TReferenceOrder {
public:
    explicit TReferenceOrder(std::string_view codePage = "UTF-8", UCollationStrength strength = UCOL_IDENTICAL)
        : decoder_(codePage)
    {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open("", &status);
        ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        ucol_setStrength(collator_, strength);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    }
    ~TReferenceOrder() { ucol_close(collator_); }
    TReferenceOrder(const TReferenceOrder&) = delete;
    TReferenceOrder& operator=(const TReferenceOrder&) = delete;

    // The whole key, with its terminating zero.
    std::string Key(std::string_view line)
    {
        decoder_.Decode(line, units_);
        std::string key(units_.size() * 12 + 16, '\0');
        const auto size = [&] { return static_cast<int32_t>(key.size()); };
        int32_t need = ucol_getSortKey(collator_, reinterpret_cast<const UChar*>(units_.data()), static_cast<int32_t>(units_.size()),
                                       reinterpret_cast<uint8_t*>(key.data()), size());
        if (need > size()) {
            key.resize(static_cast<std::size_t>(need));
            need = ucol_getSortKey(collator_, reinterpret_cast<const UChar*>(units_.data()), static_cast<int32_t>(units_.size()),
                                   reinterpret_cast<uint8_t*>(key.data()), size());
        }
        key.resize(static_cast<std::size_t>(need));
        return key;
    }

    // -1, 0 or 1 as `a` goes before, with or after `b`.
    int Compare(std::string_view a, std::string_view b)
    {
        const std::string ka = Key(a), kb = Key(b);
        if (ka != kb)
            return ka < kb ? -1 : 1;
        return (a > b) - (a < b);
    }

private:
    TAnsiDecoder decoder_;
    UCollator* collator_ = nullptr;
    std::u16string units_;
};
