#include "platform/core/TListBoxStrings.h"

#include "platform/core/CollationSort.h"
#include "platform/core/Exceptions.h"
#include "platform/core/HugePages.h"
#include "platform/core/LineSplit.h"
#include "platform/core/TWork.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <new>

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
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string_view TListBoxStrings::Get(int index) const
{
    CheckIndex(index);
    return Bytes(items_[static_cast<std::size_t>(index)]);
}

int TListBoxStrings::GetCount() const
{
    return static_cast<int>(items_.size());
}

void TListBoxStrings::Insert(int index, std::string_view s)
{
    if (!sorted_ && (index < 0 || static_cast<std::size_t>(index) > items_.size()))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    Change change(*this);
    Append(s, index);
}

void TListBoxStrings::Add(std::string_view s)
{
    Change change(*this);
    Append(s, GetCount());
}

// After every line that does not sort after `s`, so equal lines keep the order they came in.
std::size_t TListBoxStrings::PlaceOf(std::string_view s)
{
    if (!collator_)
        collator_ = std::make_unique<TAnsiCollator>(codePage_);
    std::size_t low = 0, high = items_.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (collator_->Compare(s, Bytes(items_[mid])) < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// Refuses when full or out of memory; nothing is half-inserted either way.
void TListBoxStrings::Append(std::string_view s, int index)
{
    if (items_.size() >= static_cast<std::size_t>(capacity_))
        throw EOutOfResources(InsertFailedMessage);
    const std::size_t textSize = text_.size();
    try {
        if (s.size() > UINT32_MAX)
            throw std::bad_alloc();
        const std::size_t place = sorted_ ? PlaceOf(s) : static_cast<std::size_t>(index);
        text_.append(s);
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(place),
                      TLineRef::At(textSize, static_cast<std::uint32_t>(s.size())));
    } catch (...) {
        text_.resize(textSize);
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
    Change change(*this);
    Release();
    text_ = std::move(text);
    bool refused = false;
    try {
        Split(refused);
        if (sorted_)
            SortLines(items_, text_.data(), codePage_);
    } catch (const EAbort&) {
        Release();
        throw;
    } catch (const std::exception&) {
        // Not placed means not inserted: a sorted list is never left out of order.
        Release();
        throw EOutOfResources(InsertFailedMessage);
    }
    if (refused)
        throw EOutOfResources(InsertFailedMessage);
}

// The text's lines become the items. A big text is cut after a LF near its middle and the two
// halves are split on two cores: a break ends a line the same way on either side of the cut.
void TListBoxStrings::Split(bool& refused)
{
    const std::string_view text = text_;
    const char* const base = text_.data();
    std::size_t size = text.size();
    if (const void* nul = size ? std::memchr(base, '\0', size) : nullptr)
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
    std::size_t cut = 0;
    if (size >= (std::size_t{1} << 20))
        if (const void* lf = std::memchr(base + size / 2, '\n', size - size / 2))
            cut = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
    const std::string_view halves[2] = {text.substr(0, cut), text.substr(cut, size - cut)};
    std::size_t counts[2] = {0, 0};
    std::size_t longest[2] = {0, 0};
    tbb::parallel_for(0, 2, [&](int h) {
        ForEachLine(halves[h], [&](std::string_view line) {
            ++counts[h];
            longest[h] = std::max(longest[h], line.size());
        });
    });
    const std::size_t count = counts[0] + counts[1];
    const auto room = static_cast<std::size_t>(capacity_);
    if (count <= room && std::max(longest[0], longest[1]) <= UINT32_MAX) {
        ReserveHuge(items_, count);
        items_.resize(count);
        tbb::parallel_for(0, 2, [&](int h) {
            TLineRef* out = items_.data() + (h ? counts[0] : 0);
            ForEachLine(halves[h], [&](std::string_view line) {
                *out++ = TLineRef::At(static_cast<std::size_t>(line.data() - base),
                                      static_cast<std::uint32_t>(line.size()));
            });
        });
        return;
    }
    // Too many lines or one too long: the lines before the first refused one go in.
    items_.reserve(std::min(count, room));
    ForEachLine(text.substr(0, size), [&](std::string_view line) {
        if (refused || items_.size() >= room || line.size() > UINT32_MAX) {
            refused = true;
            return;
        }
        items_.push_back(TLineRef::At(static_cast<std::size_t>(line.data() - base),
                                      static_cast<std::uint32_t>(line.size())));
    });
}

void TListBoxStrings::Reserve(std::size_t count, std::size_t bytes)
{
    // Only a hint: without the memory the insertions still go in one by one, or are refused.
    try {
        count = std::min(count, static_cast<std::size_t>(capacity_));
        items_.reserve(items_.size() + count);
        text_.reserve(text_.size() + bytes);
    } catch (const std::exception&) {
    }
}

void TListBoxStrings::Delete(int index)
{
    CheckIndex(index);
    Change change(*this);
    // The bytes stay in the buffer until the list is cleared.
    items_.erase(items_.begin() + index);
    if (items_.empty())
        text_.clear();
}

void TListBoxStrings::Clear()
{
    Change change(*this);
    Release();
}

void TListBoxStrings::Release() noexcept
{
    items_.clear();
    items_.shrink_to_fit();
    text_.clear();
    text_.shrink_to_fit();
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
            SortLines(items_, text_.data(), codePage_);
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception&) {
            throw EOutOfResources(InsertFailedMessage);
        }
    }
    sorted_ = sorted;
}
