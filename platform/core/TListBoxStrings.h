#pragma once
// The items of a list control, built for millions of lines: the bytes of all lines sit in one
// buffer, each item is a small record pointing into it. A sorted list also keeps each line's
// collation key, computed once when the line goes in.
#include "platform/core/AnsiCollator.h"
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
    void Reserve(std::size_t count, std::size_t bytes) override;

    bool Sorted() const noexcept { return sorted_; }
    // Sorting an unsorted list orders what it holds; equal lines keep their order.
    void SetSorted(bool sorted);

    void SetObserver(TStringsObserver* observer) noexcept { observer_ = observer; }

protected:
    void SetUpdateState(bool updating) override;

private:
    struct Item {
        std::uint64_t offset;     // into text_
        std::uint64_t keyOffset;  // into keys_
        std::uint32_t length;
        std::uint32_t keyLength;
        std::uint64_t keyPrefix;  // the key's first 8 bytes, big-endian, for quick comparisons
    };
    class Change;

    void Append(std::string_view s, int index);
    void PlacePending() const;
    void CheckIndex(int index) const;
    bool Less(const Item& a, const Item& b) const;
    std::string_view Bytes(const Item& item) const { return {text_.data() + item.offset, item.length}; }

    bool sorted_;
    int capacity_;
    std::string text_;
    std::string keys_;
    // Items [0, placed_) are in order; the rest came in while updating was suspended.
    mutable std::vector<Item> items_;
    mutable std::size_t placed_ = 0;
    std::unique_ptr<TAnsiCollator> collator_;
    std::string codePage_;
    TStringsObserver* observer_ = nullptr;
};
