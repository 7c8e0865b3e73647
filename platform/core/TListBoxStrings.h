#pragma once
// The items of a list control, built for millions of lines: each item is a 12-byte record
// pointing into a buffer of lines. A whole text given to SetText becomes that buffer as it is;
// it is never changed after, so a list that copies another's lines shares it instead of copying
// its bytes. Lines inserted one at a time go to a second buffer, the list's own. A sorted list
// keeps no keys: a single line is placed by binary search, a whole text by one bulk sort, and
// the keys go once it is placed.
#include "platform/core/AnsiCollator.h"
#include "platform/core/LineRef.h"
#include "platform/core/TStrings.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    int Count() const noexcept { return static_cast<int>(items_.size()); }

private:
    friend class TListBoxStrings;
    // Shared with every list that shows these lines.
    std::shared_ptr<const std::string> text_;
    std::vector<TLineRef> items_;
    // After Adopt, the old lines inserted one at a time.
    std::string own_;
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
    void SetText(std::string text) override;
    // SetText in two steps, so that a big refill can be built on another thread while the list
    // is shown. Prepare only reads the list's settings and never changes the list; it reports
    // its passes over the text to the running work (twice the text's size in units, then the
    // sort's own stage) and throws EAbort on a cancel. Adopt puts the lines in place as one
    // change, leaves the old ones in `content`, and throws EOutOfResources if lines were dropped.
    TListBoxContent Prepare(std::string text) const;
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
    void Release() noexcept;
    void Split(TListBoxContent& content) const;
    TListBoxContent Lines() const;
    void Take(TListBoxContent& content) noexcept;
    template <class Fill>
    TListBoxContent Build(double sortFrom, Fill&& fill) const;
    std::size_t PlaceOf(std::string_view s);
    void CheckIndex(int index) const;
    std::string_view Bytes(const TLineRef& item) const noexcept;

    bool sorted_;
    int capacity_;
    std::shared_ptr<const std::string> text_;
    // The lines inserted one at a time, and how many of the items point here.
    std::string own_;
    std::size_t ownLines_ = 0;
    std::vector<TLineRef> items_;
    std::string codePage_;
    // For placing single lines; made when first needed.
    std::unique_ptr<TAnsiCollator> collator_;
    TStringsObserver* observer_ = nullptr;
};
