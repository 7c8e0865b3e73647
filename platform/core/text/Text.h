// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The bytes of a whole text, made once and never changed, which the lines of a table point into.
// A text read from a file is read straight into memory that was never zeroed, on all cores, so
// that each page is first touched by the thread that fills it: zeroing 600 MB first took longer
// than reading them.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class TText {
public:
    TText() = default;
    explicit TText(std::string bytes) noexcept : string_(std::move(bytes)) {}
    // The first `size` bytes of `bytes`.
    TText(std::unique_ptr<char[]> bytes, std::size_t size) noexcept : block_(std::move(bytes)), size_(size) {}

    const char* data() const noexcept { return block_ ? block_.get() : string_.data(); }
    std::size_t size() const noexcept { return block_ ? size_ : string_.size(); }
    bool empty() const noexcept { return size() == 0; }
    operator std::string_view() const noexcept { return {data(), size()}; }

private:
    std::string string_;
    std::unique_ptr<char[]> block_;
    std::size_t size_ = 0;
};
