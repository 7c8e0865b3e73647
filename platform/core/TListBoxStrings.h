// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The items of a list control, built for millions of lines. A whole text given to SetText
// becomes a shared table of its lines, four bytes a line, which is never changed after; a list
// that copies another's lines shares that table and, if it keeps an order of its own, holds
// four bytes a line more: each line's number in the table. The first line inserted or deleted
// by itself turns the items into 12-byte records, into the table's text or into a buffer of the
// list's own. A sorted list keeps no keys: a single line is placed by binary search, a whole
// text by one bulk sort, and the keys go once it is placed.
#include "platform/core/order/AnsiCollator.h"
#include "platform/core/text/LineRef.h"
#include "platform/core/text/LineTable.h"
#include "platform/core/TStrings.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// The table form: a shared table's lines, in the table's order or in one of the list's own.
struct TTableLines {
    std::shared_ptr<const TLineTable> table;
    // With `ordered`, the items are the table's lines in this order, else in the table's own.
    std::vector<std::uint32_t> order;
    bool ordered = false;

    std::size_t Count() const noexcept { return ordered ? order.size() : table->Count(); }
    std::string_view Get(std::size_t index) const noexcept { return table->Line(ordered ? order[index] : index); }
};

// The record form: one record per item, into `text` or (its offset's top bit set, for `ownLines`
// of them) into `own`. An empty list is an empty record form.
struct TRecordLines {
    std::shared_ptr<const TText> text;
    std::string own;
    std::size_t ownLines = 0;
    std::vector<TLineRef> items;

    std::size_t Count() const noexcept { return items.size(); }
    std::string_view Get(std::size_t index) const noexcept;
};

// The lines a list holds, in one of the two forms above.
struct TListBoxLines {
    std::variant<TRecordLines, TTableLines> form;

    std::size_t Count() const noexcept;
    std::string_view Get(std::size_t index) const noexcept;
    const TTableLines* Table() const noexcept { return std::get_if<TTableLines>(&form); }
    TTableLines* Table() noexcept { return std::get_if<TTableLines>(&form); }
    // Fetches what Get(index) reads, in two steps for a sorted table: its entry in the table for
    // `index`, its bytes for `index - ReadStep`, whose entry was fetched that many calls before.
    static constexpr std::size_t ReadStep = 8;
    void ReadAhead(std::size_t index) const noexcept;
};

// Whoever shows the items: told once before and once after each change, however many lines
// the change touched.
class TStringsObserver {
public:
    virtual void StringsChanging() = 0;
    virtual void StringsChanged() = 0;

protected:
    ~TStringsObserver() = default;
};

// A refill's new lines, built to the side of the list they are for.
class TListBoxContent {
public:
    int Count() const noexcept { return static_cast<int>(lines_.Count()); }

private:
    friend class TListBoxStrings;
    // After Adopt, the list's old lines.
    TListBoxLines lines_;
    // Lines had to be dropped: the list takes those before, then refuses.
    bool refused_ = false;
};

class TListBoxStrings final : public TStrings {
public:
    static constexpr int MaxCapacity = INT_MAX;
    static constexpr const char* InsertFailedMessage = "Unable to insert a line";

    // `capacity` is the most items the list takes; an insertion past it is refused.
    explicit TListBoxStrings(bool sorted = false, int capacity = MaxCapacity,
                             std::string_view codePage = {});
    ~TListBoxStrings() override;

    std::string_view Get(int index) const override;
    int GetCount() const override;
    // A sorted list places the line at its place whatever the index.
    void Insert(int index, std::string_view s) override;
    void Delete(int index) override;
    void Clear() override;
    void Add(std::string_view s) override;
    void ReadAhead(int index) const noexcept override;
    int AppendLines(int begin, int end, std::string& into, std::string_view ending, std::size_t limit) const override;
    void SetText(std::string text) override;
    // SetText in two steps, so that a big refill can be built on another thread while the list
    // is shown. Prepare only reads the list's settings and never changes the list; it reports
    // its passes over the text to the running work (twice the text's size in units, then the
    // sort's own stage) and throws EAbort on a cancel. Adopt puts the lines in place as one
    // change, leaves the old ones in `content`, and throws EOutOfResources if lines were dropped.
    TListBoxContent Prepare(TText text) const;
    // The same for a refill with the lines of `source` in its order, as Add would insert them.
    // Reports to the running work's stage, and only reads `source`, which may be shown
    // meanwhile. The two lists then share the bytes, but each keeps its lines: nothing done to
    // one changes what the other holds.
    TListBoxContent PrepareCopy(const TListBoxStrings& source) const;
    void Adopt(TListBoxContent& content);

    bool Sorted() const noexcept { return sorted_; }
    // Sorting an unsorted list orders what it holds; equal lines keep their order.
    void SetSorted(bool sorted);

    void SetObserver(TStringsObserver* observer) noexcept { observer_ = observer; }

protected:
    void SetUpdateState(bool updating) override;

private:
    class Change;

    void Append(std::string_view s, int index);
    TRecordLines& ToRecords();
    TListBoxContent Lines() const;
    void Sort(TListBoxLines& lines) const;
    void Take(TListBoxContent& content) noexcept;
    template <class Fill>
    TListBoxContent Build(double sortFrom, Fill&& fill) const;
    std::size_t PlaceOf(std::string_view s);
    void CheckIndex(int index) const;

    bool sorted_;
    int capacity_;
    TListBoxLines lines_;
    std::string codePage_;
    // For placing single lines; made when first needed.
    std::unique_ptr<TAnsiCollator> collator_;
    TStringsObserver* observer_ = nullptr;
};
