#include "platform/core/TListBoxStrings.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

std::uint64_t KeyPrefix(std::string_view key)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 8));
    std::uint64_t prefix = 0;
    for (unsigned char b : bytes)
        prefix = (prefix << 8) | b;
    return prefix;
}

} // namespace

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
    if (sorted_)
        collator_ = std::make_unique<TAnsiCollator>(codePage_);
}

TListBoxStrings::~TListBoxStrings() = default;

void TListBoxStrings::CheckIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string_view TListBoxStrings::Get(int index) const
{
    PlacePending();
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

// Refuses when full or out of memory; nothing is half-inserted either way.
void TListBoxStrings::Append(std::string_view s, int index)
{
    if (items_.size() >= static_cast<std::size_t>(capacity_))
        throw EOutOfResources(InsertFailedMessage);
    const std::size_t textSize = text_.size();
    const std::size_t keysSize = keys_.size();
    try {
        if (s.size() > UINT32_MAX)
            throw std::bad_alloc();
        Item item{textSize, 0, static_cast<std::uint32_t>(s.size()), 0, 0};
        if (sorted_) {
            collator_->AppendSortKey(s, keys_);
            const std::string_view key(keys_.data() + keysSize, keys_.size() - keysSize);
            item.keyOffset = keysSize;
            item.keyLength = static_cast<std::uint32_t>(key.size());
            item.keyPrefix = KeyPrefix(key);
        }
        text_.append(s);
        if (sorted_) {
            items_.push_back(item);
        } else {
            items_.insert(items_.begin() + index, item);
            placed_ = items_.size();
        }
    } catch (...) {
        text_.resize(textSize);
        keys_.resize(keysSize);
        // Memory, a length limit or ICU itself: the list could not take the line.
        try {
            throw;
        } catch (const std::exception&) {
            throw EOutOfResources(InsertFailedMessage);
        }
    }
    if (sorted_ && UpdateCount() == 0)
        PlacePending();
}

void TListBoxStrings::Reserve(std::size_t count, std::size_t bytes)
{
    // Only a hint: without the memory the insertions still go in one by one, or are refused.
    try {
        count = std::min(count, static_cast<std::size_t>(capacity_));
        items_.reserve(items_.size() + count);
        text_.reserve(text_.size() + bytes);
        // Keys run to about two bytes a character; room that is never touched costs no memory.
        if (sorted_)
            keys_.reserve(keys_.size() + 3 * bytes + 16 * count);
    } catch (const std::exception&) {
    }
}

void TListBoxStrings::Delete(int index)
{
    PlacePending();
    CheckIndex(index);
    Change change(*this);
    // The bytes stay in the buffer until the list is cleared.
    items_.erase(items_.begin() + index);
    placed_ = items_.size();
    if (items_.empty()) {
        text_.clear();
        keys_.clear();
    }
}

void TListBoxStrings::Clear()
{
    Change change(*this);
    items_.clear();
    items_.shrink_to_fit();
    text_.clear();
    text_.shrink_to_fit();
    keys_.clear();
    keys_.shrink_to_fit();
    placed_ = 0;
}

bool TListBoxStrings::Less(const Item& a, const Item& b) const
{
    if (a.keyPrefix != b.keyPrefix)
        return a.keyPrefix < b.keyPrefix;
    const std::string_view ka(keys_.data() + a.keyOffset, a.keyLength);
    const std::string_view kb(keys_.data() + b.keyOffset, b.keyLength);
    if (const int c = ka.compare(kb); c != 0)
        return c < 0;
    return Bytes(a) < Bytes(b);
}

// Stable throughout: equal lines keep the order they came in, and the lines already placed
// come before equal newcomers. Both algorithms fall back to working in place when memory is
// short, so this does not fail.
void TListBoxStrings::PlacePending() const
{
    if (placed_ == items_.size())
        return;
    const auto less = [this](const Item& a, const Item& b) { return Less(a, b); };
    const auto middle = items_.begin() + static_cast<std::ptrdiff_t>(placed_);
    std::stable_sort(middle, items_.end(), less);
    std::inplace_merge(items_.begin(), middle, items_.end(), less);
    placed_ = items_.size();
}

void TListBoxStrings::SetUpdateState(bool updating)
{
    if (updating) {
        if (observer_)
            observer_->StringsChanging();
        return;
    }
    PlacePending();
    if (observer_)
        observer_->StringsChanged();
}

void TListBoxStrings::SetSorted(bool sorted)
{
    if (sorted == sorted_)
        return;
    Change change(*this);
    if (!sorted) {
        sorted_ = false;
        return;
    }
    // Keys for what the list holds already, then one stable pass.
    auto collator = std::make_unique<TAnsiCollator>(codePage_);
    std::string keys;
    std::vector<Item> items = items_;
    for (Item& item : items) {
        const std::size_t start = keys.size();
        collator->AppendSortKey(Bytes(item), keys);
        item.keyOffset = start;
        item.keyLength = static_cast<std::uint32_t>(keys.size() - start);
        item.keyPrefix = KeyPrefix(std::string_view(keys.data() + start, item.keyLength));
    }
    keys_ = std::move(keys);
    items_ = std::move(items);
    collator_ = std::move(collator);
    sorted_ = true;
    placed_ = 0;
    PlacePending();
}
