// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/TListBoxStrings.h"

#include "platform/core/order/CollationSort.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/text/HugePages.h"
#include "platform/core/text/LineTables.h"
#include "platform/core/work/TWork.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>

namespace {
// An item in the list's own buffer, not in the shared one: the top bit of its offset.
constexpr std::uint32_t OwnBit = 0x80000000u;

bool IsOwn(const TLineRef& item) noexcept
{
    return (item.offsetHigh & OwnBit) != 0;
}
}  // namespace

std::string_view TRecordLines::Get(std::size_t index) const noexcept
{
    const TLineRef& item = items[index];
    if (!IsOwn(item))
        return item.In(text->data());
    TLineRef at = item;
    at.offsetHigh &= ~OwnBit;
    return at.In(own.data());
}

std::size_t TListBoxLines::Count() const noexcept
{
    return std::visit([](const auto& lines) { return lines.Count(); }, form);
}

std::string_view TListBoxLines::Get(std::size_t index) const noexcept
{
    return std::visit([&](const auto& lines) { return lines.Get(index); }, form);
}

void TListBoxLines::ReadAhead(std::size_t index) const noexcept
{
    const std::size_t count = Count();
    const TTableLines* const lines = Table();
    if (!lines) {
        if (index < count)
            __builtin_prefetch(Get(index).data());
        return;
    }
    const TLineTable& table = *lines->table;
    if (!lines->ordered) {
        if (index < count)
            __builtin_prefetch(table.Text()->data() + table.Start(index));
        return;
    }
    if (index < count)
        table.FetchStart(lines->order[index]);
    if (index >= ReadStep && index - ReadStep < count)
        __builtin_prefetch(table.Text()->data() + table.Start(lines->order[index - ReadStep]));
}

// Tells the observer of one change, unless updating is suspended and it has been told already.
class TListBoxStrings::Change {
public:
    explicit Change(TListBoxStrings& list) : list_(list), notify_(list.UpdateCount() == 0 && list.observer_)
    {
        if (notify_)
            list_.observer_->StringsChanging();
    }
    ~Change()
    {
        if (notify_)
            list_.observer_->StringsChanged();
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

private:
    TListBoxStrings& list_;
    bool notify_;
};

TListBoxStrings::TListBoxStrings(bool sorted, int capacity, std::string_view codePage)
    : sorted_(sorted), capacity_(capacity), codePage_(codePage)
{
}

TListBoxStrings::~TListBoxStrings() = default;

void TListBoxStrings::CheckIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string_view TListBoxStrings::Get(int index) const
{
    CheckIndex(index);
    return lines_.Get(static_cast<std::size_t>(index));
}

int TListBoxStrings::GetCount() const
{
    return static_cast<int>(lines_.Count());
}

void TListBoxStrings::Insert(int index, std::string_view s)
{
    if (!sorted_ && (index < 0 || static_cast<std::size_t>(index) > lines_.Count()))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    Change change(*this);
    Append(s, index);
}

void TListBoxStrings::Add(std::string_view s)
{
    Change change(*this);
    Append(s, GetCount());
}

void TListBoxStrings::ReadAhead(int index) const noexcept
{
    if (index >= 0)
        lines_.ReadAhead(static_cast<std::size_t>(index));
}

int TListBoxStrings::AppendLines(int begin, int end, std::string& into, std::string_view ending, std::size_t limit) const
{
    if (begin >= end)
        return begin;
    CheckIndex(begin);
    CheckIndex(end - 1);
    const TTableLines* const lines = lines_.Table();
    if (!lines || !lines->ordered)
        return TStrings::AppendLines(begin, end, into, ending, limit);
    // A sorted table: its lines straight from the table, fetched as ReadAhead does, without a
    // call per line.
    constexpr int Ahead = 32;
    constexpr int Step = 16;
    const TLineTable& table = *lines->table;
    const char* const text = table.Text()->data();
    const std::uint32_t* const order = lines->order.data();
    int i = begin;
    for (; i < end; ++i) {
        if (i + Ahead < end) {
            table.FetchStart(order[i + Ahead]);
            __builtin_prefetch(text + table.Start(order[i + Ahead - Step]));
        }
        const std::string_view line = table.Line(order[i]);
        if (into.size() + line.size() + ending.size() > limit)
            break;
        into.append(line).append(ending);
    }
    return i;
}

// After every line that does not sort after `s`, so equal lines keep the order they came in.
std::size_t TListBoxStrings::PlaceOf(std::string_view s)
{
    if (!collator_)
        collator_ = std::make_unique<TAnsiCollator>(codePage_);
    std::size_t low = 0, high = lines_.Count();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (collator_->Compare(s, lines_.Get(mid)) < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// A table's lines become records on the same text, before the first change of a single line.
TRecordLines& TListBoxStrings::ToRecords()
{
    if (const TTableLines* const table = lines_.Table()) {
        const std::size_t count = table->Count();
        TRecordLines records;
        ReserveHuge(records.items, count);
        const char* const base = table->table->Text()->data();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view line = table->Get(i);
            records.items.push_back(
                TLineRef::At(static_cast<std::size_t>(line.data() - base), static_cast<std::uint32_t>(line.size())));
        }
        records.text = table->table->Text();
        lines_.form = std::move(records);
    }
    return std::get<TRecordLines>(lines_.form);
}

// Refuses when full or out of memory; nothing is half-inserted either way.
void TListBoxStrings::Append(std::string_view s, int index)
{
    // A line's length must fit its record.
    if (lines_.Count() >= static_cast<std::size_t>(capacity_) || s.size() > UINT32_MAX)
        throw EOutOfResources(InsertFailedMessage);
    TRecordLines* records = nullptr;
    std::size_t ownSize = 0;
    try {
        records = &ToRecords();
        ownSize = records->own.size();
        const std::size_t place = sorted_ ? PlaceOf(s) : static_cast<std::size_t>(index);
        records->own.append(s);
        TLineRef item = TLineRef::At(ownSize, static_cast<std::uint32_t>(s.size()));
        item.offsetHigh |= OwnBit;
        records->items.insert(records->items.begin() + static_cast<std::ptrdiff_t>(place), item);
        ++records->ownLines;
    } catch (...) {
        if (records)
            records->own.resize(ownSize);
        // Memory, a length limit or ICU itself: the list could not take the line.
        try {
            throw;
        } catch (const std::exception&) {
            throw EOutOfResources(InsertFailedMessage);
        }
    }
}

void TListBoxStrings::SetText(std::string text)
{
    TListBoxContent content = Prepare(TText(std::move(text)));
    Adopt(content);
}

// The lines in this list's order: numbers into their table.
void TListBoxStrings::Sort(TListBoxLines& lines) const
{
    TTableLines* const table = lines.Table();
    if (!table)
        return;
    std::vector<std::uint32_t> order = table->ordered ? SortLines(*table->table, table->order, codePage_)
                                                      : SortLines(*table->table, codePage_);
    table->order.swap(order);
    table->ordered = true;
}

// Fills a refill's content, then puts its lines in this list's order. The sort reports in a
// stage of its own, from `sortFrom` of the bar on; filling had the part before.
template <class Fill>
TListBoxContent TListBoxStrings::Build(double sortFrom, Fill&& fill) const
{
    TListBoxContent content;
    try {
        fill(content);
        if (sorted_) {
            TWorkShare sort(sortFrom, 1.0);
            Sort(content.lines_);
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        // Not placed means not inserted: a sorted list is never left out of order.
        content.lines_ = {};
        content.refused_ = true;
    }
    return content;
}

TListBoxContent TListBoxStrings::Prepare(TText text) const
{
    return Build(0.1, [&](TListBoxContent& content) {
        // Two passes over the text; before a sort they fill only the first tenth of the bar.
        TWorkShare split(0.0, sorted_ ? 0.1 : 1.0);
        TMadeLineTable made =
            MakeLineTable(std::make_shared<const TText>(std::move(text)), static_cast<std::size_t>(capacity_));
        if (made.table)
            content.lines_.form = TTableLines{std::move(made.table), {}, false};
        content.refused_ = made.refused;
    });
}

TListBoxContent TListBoxStrings::PrepareCopy(const TListBoxStrings& source) const
{
    return Build(0.05, [&](TListBoxContent& content) {
        {
            TWorkShare copy(0.0, sorted_ ? 0.05 : 1.0);
            content = source.Lines();
        }
        // The lines before the first refused one go in.
        TTableLines* const lines = content.lines_.Table();
        const auto room = static_cast<std::size_t>(capacity_);
        if (lines && lines->Count() > room) {
            if (!lines->ordered) {
                lines->order.resize(room);
                std::iota(lines->order.begin(), lines->order.end(), std::uint32_t{0});
                lines->ordered = true;
            }
            lines->order.resize(room);
            content.refused_ = true;
        }
    });
}

// This list's lines in its order as a refill's content, on the same table; lines held as records
// are copied into a new text of their own. Reports one unit a line.
TListBoxContent TListBoxStrings::Lines() const
{
    TListBoxContent content;
    const std::size_t count = lines_.Count();
    Work::BeginStage(Work::Stage(), count);
    constexpr std::size_t Piece = 1 << 18;
    if (const TTableLines* const from = lines_.Table()) {
        TTableLines lines{from->table, {}, from->ordered};
        if (from->ordered) {
            ReserveHuge(lines.order, count);
            for (std::size_t at = 0; at < count;) {
                Work::CheckCancel();
                const std::size_t end = std::min(count, at + Piece);
                lines.order.insert(lines.order.end(), from->order.begin() + static_cast<std::ptrdiff_t>(at),
                                   from->order.begin() + static_cast<std::ptrdiff_t>(end));
                Work::AddDone(end - at);
                at = end;
            }
        }
        content.lines_.form = std::move(lines);
        Work::SetDone(count);
        return content;
    }
    if (count == 0)
        return content;
    constexpr std::string_view Break = TLineTableBuilder::LineBreak;
    std::size_t bytes = 0;
    for (const TLineRef& item : std::get<TRecordLines>(lines_.form).items)
        bytes += item.length + Break.size();
    std::string text;
    ReserveHuge(text, bytes);
    TLineTableBuilder starts;
    starts.Reserve(count);
    for (std::size_t at = 0; at < count;) {
        Work::CheckCancel();
        const std::size_t end = std::min(count, at + Piece);
        for (std::size_t i = at; i < end; ++i) {
            starts.Add(text.size());
            text.append(lines_.Get(i)).append(Break);
        }
        Work::AddDone(end - at);
        at = end;
    }
    const std::size_t size = text.size();
    content.lines_.form = TTableLines{starts.Finish(std::make_shared<const TText>(std::move(text)), size), {}, false};
    return content;
}

// The content's lines become the items; the old ones are left in it.
void TListBoxStrings::Take(TListBoxContent& content) noexcept
{
    std::swap(lines_, content.lines_);
}

void TListBoxStrings::Adopt(TListBoxContent& content)
{
    const bool refused = content.refused_;
    {
        Change change(*this);
        Take(content);
        content.refused_ = false;
    }
    if (refused)
        throw EOutOfResources(InsertFailedMessage);
}

void TListBoxStrings::Delete(int index)
{
    CheckIndex(index);
    Change change(*this);
    TRecordLines& records = ToRecords();
    auto& items = records.items;
    const bool own = IsOwn(items[static_cast<std::size_t>(index)]);
    items.erase(items.begin() + index);
    // A buffer's bytes stay until no item points into it.
    if (own && --records.ownLines == 0)
        records.own.clear();
    if (items.size() == records.ownLines)
        records.text.reset();
}

void TListBoxStrings::Clear()
{
    Change change(*this);
    lines_ = {};
}

void TListBoxStrings::SetUpdateState(bool updating)
{
    if (!observer_)
        return;
    if (updating)
        observer_->StringsChanging();
    else
        observer_->StringsChanged();
}

void TListBoxStrings::SetSorted(bool sorted)
{
    if (sorted == sorted_)
        return;
    Change change(*this);
    if (sorted) {
        try {
            // The sort takes the lines from one table.
            if (!lines_.Table() && lines_.Count() > 0) {
                TListBoxContent lines = Lines();
                Take(lines);
            }
            Sort(lines_);
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception&) {
            throw EOutOfResources(InsertFailedMessage);
        }
    }
    sorted_ = sorted;
}
