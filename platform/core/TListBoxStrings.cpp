#include "platform/core/TListBoxStrings.h"

#include "platform/core/order/CollationSort.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/text/HugePages.h"
#include "platform/core/text/LineRules.h"
#include "platform/core/work/TWork.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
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

std::size_t TListBoxLines::Count() const noexcept
{
    if (!table)
        return items.size();
    return ordered ? order.size() : table->Count();
}

std::string_view TListBoxLines::Get(std::size_t index) const noexcept
{
    if (table)
        return table->Line(ordered ? order[index] : index);
    const TLineRef& item = items[index];
    if (!IsOwn(item))
        return item.In(text->data());
    TLineRef at = item;
    at.offsetHigh &= ~OwnBit;
    return at.In(own.data());
}

void TListBoxLines::ReadAhead(std::size_t index) const noexcept
{
    const std::size_t count = Count();
    if (!table) {
        if (index < count)
            __builtin_prefetch(Get(index).data());
        return;
    }
    if (!ordered) {
        if (index < count)
            __builtin_prefetch(table->Text()->data() + table->Start(index));
        return;
    }
    if (index < count)
        table->FetchStart(order[index]);
    if (index >= ReadStep && index - ReadStep < count)
        __builtin_prefetch(table->Text()->data() + table->Start(order[index - ReadStep]));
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
void TListBoxStrings::ToRecords()
{
    if (!lines_.table)
        return;
    const std::size_t count = lines_.Count();
    std::vector<TLineRef> items;
    ReserveHuge(items, count);
    const char* const base = lines_.table->Text()->data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = lines_.Get(i);
        items.push_back(TLineRef::At(static_cast<std::size_t>(line.data() - base), static_cast<std::uint32_t>(line.size())));
    }
    TListBoxLines records;
    records.text = lines_.table->Text();
    records.items.swap(items);
    lines_ = std::move(records);
}

// Refuses when full or out of memory; nothing is half-inserted either way.
void TListBoxStrings::Append(std::string_view s, int index)
{
    // A line's length must fit its record.
    if (lines_.Count() >= static_cast<std::size_t>(capacity_) || s.size() > UINT32_MAX)
        throw EOutOfResources(InsertFailedMessage);
    std::string& own = lines_.own;
    const std::size_t ownSize = own.size();
    try {
        ToRecords();
        const std::size_t place = sorted_ ? PlaceOf(s) : static_cast<std::size_t>(index);
        own.append(s);
        TLineRef item = TLineRef::At(ownSize, static_cast<std::uint32_t>(s.size()));
        item.offsetHigh |= OwnBit;
        lines_.items.insert(lines_.items.begin() + static_cast<std::ptrdiff_t>(place), item);
        ++lines_.ownLines;
    } catch (...) {
        own.resize(ownSize);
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
    TListBoxContent content = Prepare(std::move(text));
    Adopt(content);
}

// The lines in this list's order: numbers into their table.
void TListBoxStrings::Sort(TListBoxLines& lines) const
{
    if (!lines.table)
        return;
    std::vector<std::uint32_t> order = SortLines(*lines.table, lines.ordered ? &lines.order : nullptr, codePage_);
    lines.order.swap(order);
    lines.ordered = true;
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

TListBoxContent TListBoxStrings::Prepare(std::string text) const
{
    return Build(0.1, [&](TListBoxContent& content) {
        content.lines_.text = std::make_shared<const std::string>(std::move(text));
        Split(content);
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
        TListBoxLines& lines = content.lines_;
        const auto room = static_cast<std::size_t>(capacity_);
        if (lines.Count() > room) {
            if (!lines.ordered) {
                lines.order.resize(room);
                std::iota(lines.order.begin(), lines.order.end(), std::uint32_t{0});
                lines.ordered = true;
            }
            lines.order.resize(room);
            content.refused_ = true;
        }
    });
}

// This list's lines in its order as a refill's content, on the same table; lines held as records
// are copied into a new text of their own. Reports one unit a line.
TListBoxContent TListBoxStrings::Lines() const
{
    TListBoxContent content;
    TListBoxLines& lines = content.lines_;
    const std::size_t count = lines_.Count();
    Work::BeginStage(Work::Stage(), count);
    constexpr std::size_t Piece = 1 << 18;
    if (lines_.table) {
        lines.table = lines_.table;
        lines.ordered = lines_.ordered;
        if (lines_.ordered) {
            ReserveHuge(lines.order, count);
            for (std::size_t at = 0; at < count;) {
                Work::CheckCancel();
                const std::size_t end = std::min(count, at + Piece);
                lines.order.insert(lines.order.end(), lines_.order.begin() + static_cast<std::ptrdiff_t>(at),
                                   lines_.order.begin() + static_cast<std::ptrdiff_t>(end));
                Work::AddDone(end - at);
                at = end;
            }
        }
        Work::SetDone(count);
        return content;
    }
    if (count == 0)
        return content;
    // CR LF after each line: the table takes a LF and then a CR off a line's end, and a line
    // inserted by itself may end in a CR of its own.
    std::size_t bytes = 0;
    for (const TLineRef& item : lines_.items)
        bytes += item.length + 2;
    std::string text;
    ReserveHuge(text, bytes);
    TLineTableBuilder starts;
    starts.Reserve(count);
    for (std::size_t at = 0; at < count;) {
        Work::CheckCancel();
        const std::size_t end = std::min(count, at + Piece);
        for (std::size_t i = at; i < end; ++i) {
            starts.Add(text.size());
            text.append(lines_.Get(i)).append("\r\n");
        }
        Work::AddDone(end - at);
        at = end;
    }
    const std::size_t size = text.size();
    lines.table = starts.Finish(std::make_shared<const std::string>(std::move(text)), size);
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

// The text's lines become the items. The text is cut after a LF every few megabytes and the
// pieces are split on all cores: a break ends a line the same way on either side of a cut.
void TListBoxStrings::Split(TListBoxContent& content) const
{
    TListBoxLines& lines = content.lines_;
    std::shared_ptr<const std::string> whole = std::move(lines.text);
    lines = {};
    const char* const base = whole->data();
    std::size_t size = whole->size();
    if (const void* nul = size ? std::memchr(base, '\0', size) : nullptr)
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
    const std::string_view text(base, size);
    constexpr std::size_t Piece = 4 << 20;
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < size;) {
        std::size_t end = size;
        if (size - at > Piece)
            if (const void* lf = std::memchr(base + at + Piece, '\n', size - at - Piece))
                end = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    // Two passes over the text; before a sort they fill only the first tenth of the bar.
    TWorkShare split(0.0, sorted_ ? 0.1 : 1.0);
    Work::BeginStage(Work::Stage(), 2 * std::uint64_t{size});
    // Each piece by itself; a cancel skips the pieces not yet begun and is thrown here.
    const auto eachPiece = [&](auto&& f) {
        tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
            if (Work::CancelRequested())
                return;
            f(i);
            Work::AddDone(pieces[i].size());
        });
        Work::CheckCancel();
    };
    std::vector<std::size_t> counts(pieces.size()), longest(pieces.size());
    eachPiece([&](std::size_t i) {
        ForEachLine(pieces[i], [&](std::string_view line) {
            ++counts[i];
            longest[i] = std::max(longest[i], line.size());
        });
    });
    std::vector<std::size_t> firsts(pieces.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        firsts[i] = count;
        count += counts[i];
    }
    if (count == 0)
        return;
    const std::size_t maxLength = *std::max_element(longest.begin(), longest.end());
    const auto room = static_cast<std::size_t>(capacity_);
    if (count <= room && maxLength <= UINT32_MAX) {
        std::vector<std::uint32_t> starts;
        ReserveHuge(starts, count + 1);
        starts.resize(count + 1);
        // Where the offsets' high part changes, as (first line, high part) in each piece.
        std::vector<std::vector<std::pair<std::size_t, std::size_t>>> highs(pieces.size());
        eachPiece([&](std::size_t i) {
            std::size_t at = firsts[i];
            std::size_t high = SIZE_MAX;
            ForEachLine(pieces[i], [&](std::string_view line) {
                const auto offset = static_cast<std::size_t>(line.data() - base);
                if (offset >> 32 != high)
                    highs[i].emplace_back(at, high = offset >> 32);
                starts[at++] = static_cast<std::uint32_t>(offset);
            });
        });
        starts[count] = static_cast<std::uint32_t>(size);
        highs.push_back({{count, size >> 32}});
        std::vector<std::uint32_t> wraps;
        std::size_t high = 0;
        for (const auto& piece : highs)
            for (const auto& [at, h] : piece)
                for (; high < h; ++high)
                    wraps.push_back(static_cast<std::uint32_t>(at));
        lines.table = std::make_shared<const TLineTable>(std::move(whole), std::move(starts), std::move(wraps));
        return;
    }
    // Too many lines or one too long: the lines before the first refused one go in; the last
    // of them ends where the first refused one starts.
    TLineTableBuilder starts;
    starts.Reserve(std::min(count, room));
    std::size_t end = size;
    std::size_t taken = 0;
    ForEachLine(text, [&](std::string_view line) {
        if (content.refused_)
            return;
        if (taken >= room || line.size() > UINT32_MAX) {
            content.refused_ = true;
            end = static_cast<std::size_t>(line.data() - base);
            return;
        }
        starts.Add(static_cast<std::size_t>(line.data() - base));
        ++taken;
    });
    if (taken > 0)
        lines.table = starts.Finish(std::move(whole), end);
}

void TListBoxStrings::Delete(int index)
{
    CheckIndex(index);
    Change change(*this);
    ToRecords();
    auto& items = lines_.items;
    const bool own = IsOwn(items[static_cast<std::size_t>(index)]);
    items.erase(items.begin() + index);
    // A buffer's bytes stay until no item points into it.
    if (own && --lines_.ownLines == 0)
        lines_.own.clear();
    if (items.size() == lines_.ownLines)
        lines_.text.reset();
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
            if (!lines_.table && lines_.Count() > 0) {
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
