// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A list of 8-bit lines on five primitives; everything else is built on them.
#include <cstddef>
#include <string>
#include <string_view>

class TStrings {
public:
    virtual ~TStrings() = default;

    // A view into the list's own storage, valid until the list next changes.
    virtual std::string_view Get(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual void Insert(int index, std::string_view s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    // Appends; a list that keeps an order of its own places the line instead.
    virtual void Add(std::string_view s) { Insert(GetCount(), s); }
    // A hint from a reader going through the lines in order: it gets to line `index` soon, so
    // whatever that takes can be fetched into the cache now. Any index is allowed.
    virtual void ReadAhead(int index) const noexcept { (void)index; }
    // Appends lines [begin, end) to `into`, each followed by `ending`, while `into` stays within
    // `limit` bytes; returns the first line it did not append. For a writer of many short lines,
    // whose calls per line would cost more than the lines' bytes.
    virtual int AppendLines(int begin, int end, std::string& into, std::string_view ending, std::size_t limit) const;

    // The list holds exactly the lines of the text (CR LF, LF and CR end a line; a NUL ends the
    // text), each one inserted as Add would. A list may keep the text itself instead of a copy.
    virtual void SetText(std::string text);

    int Count() const { return GetCount(); }
    std::string_view operator[](int index) const { return Get(index); }

    // Nests: only the outermost pair suspends and resumes updating.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const noexcept { return updateCount_; }

protected:
    // Called when the outermost BeginUpdate starts and the outermost EndUpdate ends.
    // Must not throw when `updating` is false: it runs while unwinding.
    virtual void SetUpdateState(bool updating) { (void)updating; }

private:
    int updateCount_ = 0;
};

// Holds a list's updating suspended for a scope, also when the scope is left by a failure.
class TStringsUpdate {
public:
    explicit TStringsUpdate(TStrings& strings) : strings_(strings) { strings_.BeginUpdate(); }
    ~TStringsUpdate() { strings_.EndUpdate(); }
    TStringsUpdate(const TStringsUpdate&) = delete;
    TStringsUpdate& operator=(const TStringsUpdate&) = delete;

private:
    TStrings& strings_;
};
