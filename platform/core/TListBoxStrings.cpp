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

namespace {
// An item in the list's own buffer, not in the shared one: the top bit of its offset.
constexpr std::uint32_t OwnBit = 0x80000000u;

bool IsOwn(const TLineRef& item) noexcept
{
    return (item.offsetHigh & OwnBit) != 0;
}

// Where the items of a refill point; an empty list may have no buffer at all.
const char* Data(const std::shared_ptr<const std::string>& text) noexcept
{
    return text ? text->data() : "";
}
}  // namespace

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

std::string_view TListBoxStrings::Bytes(const TLineRef& item) const noexcept
{
    if (!IsOwn(item))
        return item.In(text_->data());
    TLineRef at = item;
    at.offsetHigh &= ~OwnBit;
    return at.In(own_.data());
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
    // A line's length must fit its record.
    if (items_.size() >= static_cast<std::size_t>(capacity_) || s.size() > UINT32_MAX)
        throw EOutOfResources(InsertFailedMessage);
    const std::size_t ownSize = own_.size();
    try {
        const std::size_t place = sorted_ ? PlaceOf(s) : static_cast<std::size_t>(index);
        own_.append(s);
        TLineRef item = TLineRef::At(ownSize, static_cast<std::uint32_t>(s.size()));
        item.offsetHigh |= OwnBit;
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(place), item);
        ++ownLines_;
    } catch (...) {
        own_.resize(ownSize);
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
            SortLines(content.items_, Data(content.text_), codePage_);
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        // Not placed means not inserted: a sorted list is never left out of order.
        content.items_ = {};
        content.text_ = {};
        content.refused_ = true;
    }
    return content;
}

TListBoxContent TListBoxStrings::Prepare(std::string text) const
{
    return Build(0.1, [&](TListBoxContent& content) {
        content.text_ = std::make_shared<const std::string>(std::move(text));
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
        if (content.items_.size() > static_cast<std::size_t>(capacity_)) {
            content.items_.resize(static_cast<std::size_t>(capacity_));
            content.refused_ = true;
        }
    });
}

// This list's lines in its order as a refill's content: on the same bytes while no line was
// inserted by itself, else copied into one new buffer. Reports one unit a line.
TListBoxContent TListBoxStrings::Lines() const
{
    TListBoxContent content;
    const std::size_t count = items_.size();
    const bool shared = ownLines_ == 0;
    std::string text;
    if (shared) {
        content.text_ = text_;
    } else {
        std::size_t bytes = 0;
        for (const TLineRef& item : items_)
            bytes += item.length;
        ReserveHuge(text, bytes);
    }
    auto& items = content.items_;
    ReserveHuge(items, count);
    Work::BeginStage(Work::Stage(), count);
    constexpr std::size_t Piece = 1 << 18;
    for (std::size_t at = 0; at < count;) {
        Work::CheckCancel();
        const std::size_t end = std::min(count, at + Piece);
        if (shared) {
            items.insert(items.end(), items_.begin() + static_cast<std::ptrdiff_t>(at),
                         items_.begin() + static_cast<std::ptrdiff_t>(end));
        } else {
            for (std::size_t i = at; i < end; ++i) {
                const std::string_view line = Bytes(items_[i]);
                items.push_back(TLineRef::At(text.size(), static_cast<std::uint32_t>(line.size())));
                text.append(line);
            }
        }
        Work::AddDone(end - at);
        at = end;
    }
    if (!shared)
        content.text_ = std::make_shared<const std::string>(std::move(text));
    return content;
}

// The content's lines become the items; the old ones are left in it.
void TListBoxStrings::Take(TListBoxContent& content) noexcept
{
    text_.swap(content.text_);
    items_.swap(content.items_);
    own_.swap(content.own_);
    ownLines_ = 0;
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
    const std::string_view whole = *content.text_;
    const char* const base = whole.data();
    std::size_t size = whole.size();
    if (const void* nul = size ? std::memchr(base, '\0', size) : nullptr)
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
    const std::string_view text = whole.substr(0, size);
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
    const std::size_t maxLength = longest.empty() ? 0 : *std::max_element(longest.begin(), longest.end());
    const auto room = static_cast<std::size_t>(capacity_);
    auto& items = content.items_;
    if (count <= room && maxLength <= UINT32_MAX) {
        ReserveHuge(items, count);
        items.resize(count);
        eachPiece([&](std::size_t i) {
            TLineRef* out = items.data() + firsts[i];
            ForEachLine(pieces[i], [&](std::string_view line) {
                *out++ = TLineRef::At(static_cast<std::size_t>(line.data() - base),
                                      static_cast<std::uint32_t>(line.size()));
            });
        });
        return;
    }
    // Too many lines or one too long: the lines before the first refused one go in.
    items.reserve(std::min(count, room));
    ForEachLine(text, [&](std::string_view line) {
        if (content.refused_ || items.size() >= room || line.size() > UINT32_MAX) {
            content.refused_ = true;
            return;
        }
        items.push_back(TLineRef::At(static_cast<std::size_t>(line.data() - base),
                                     static_cast<std::uint32_t>(line.size())));
    });
}

void TListBoxStrings::Delete(int index)
{
    CheckIndex(index);
    Change change(*this);
    const bool own = IsOwn(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    // A buffer's bytes stay until no item points into it.
    if (own && --ownLines_ == 0)
        own_.clear();
    if (items_.size() == ownLines_)
        text_.reset();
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
    text_.reset();
    own_.clear();
    own_.shrink_to_fit();
    ownLines_ = 0;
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
            // The sort takes the lines from one buffer.
            if (ownLines_ > 0) {
                TListBoxContent lines = Lines();
                Take(lines);
            }
            SortLines(items_, Data(text_), codePage_);
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception&) {
            throw EOutOfResources(InsertFailedMessage);
        }
    }
    sorted_ = sorted;
}
