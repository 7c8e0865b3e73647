// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/order/CollationSort.h"

#include "platform/core/order/AnsiCollator.h"
#include "platform/core/text/HugePages.h"
#include "platform/core/order/KeyTable.h"
#include "platform/core/work/TWork.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/task_arena.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Lines already in order, reversed, or in order with new lines at the end are found first, and
// only the rest is sorted. Repeated lines are grouped in a hash table, so that each distinct line
// is keyed once; the distinct lines are ordered by the first 28 bytes of their collation keys,
// with integer comparisons; ties go on by later key bytes, or by the order's comparison from just
// before their first difference, and whole keys that are equal by the order's tiebreak. The
// groups then spread back out. Why each step and constant is as it is: ORDER.md, beside this file.
// Besides 32 bytes a distinct line, the sort needs eight bytes a line: each line's group, then
// the order it returns.

namespace {

// The key bytes each distinct line's record holds: 28, enough to tell most lines apart at once,
// for little more than ICU takes to make the first few. 20 would take a quarter less memory at
// the peak, but more ties, and each step of a tie fetches its scattered lines again.
constexpr std::size_t ChunkBytes = TKeyTable::SortPart;
// A record holds them in whole words, then in the top half of its tail, above its group.
constexpr std::size_t KeyWords = (ChunkBytes - 4) / 8;
static_assert(KeyWords * 8 + 4 == ChunkBytes, "a record's key bytes fill its words and half its tail");
// Lines handled between two looks at the cancel request: a few milliseconds of work.
constexpr std::size_t PieceLines = 1 << 14;
// Lines whose scattered memory is fetched ahead of use, so that the waits overlap.
constexpr std::size_t Batch = 16;
// Ties of this many lines or more go on by later key bytes from the table, as far as
// MaxLaterSkip bytes into their keys. Smaller ones take few comparisons. Past that far a tie
// goes to the comparison, which starts from just before the lines' first difference, where a
// further part would cost as much as making the whole key before it.
constexpr std::size_t LaterKeysLines = 16;
constexpr std::size_t MaxLaterSkip = 224;
// A part that ended past what the table makes would come back NotCovered, and its tie would go
// to the comparison without a word: every later part must end within it.
static_assert(MaxLaterSkip + ChunkBytes <= TKeyTable::MaxPart, "later key parts must end within the table's parts");
// A tie this big spreads its own work over the cores; smaller ones share them.
constexpr std::size_t ParallelLines = 1 << 15;
// The distinct lines are estimated with 2^EstimateBits registers, about 1.6 % off, so that the
// hash table is made once at its size.
constexpr int EstimateBits = 12;
// A hash table cell: the top 32 bits of the line's hash above its number plus one; 0 is empty.
constexpr std::uint64_t TagBits = 0xFFFFFFFF00000000ull;

// The start of a distinct line's key, in the order of its bytes, then the line's group: the
// first bytes in `words`, the last 4 above the group in `tail`, so that integer comparisons
// order records.
struct Rec {
    std::uint64_t words[KeyWords];
    std::uint64_t tail;

    std::uint32_t Low() const noexcept { return static_cast<std::uint32_t>(tail >> 32); }
    std::uint32_t Index() const noexcept { return static_cast<std::uint32_t>(tail); }
};

std::uint64_t HashOf(std::string_view line) noexcept
{
    return XXH3_64bits(line.data(), line.size());
}

// Sets of lines, a bit a line in 64-bit words, that all cores may add to at once: the bits of
// `mask` to word w, or line i.
void SetBits(std::vector<std::uint64_t>& bits, std::size_t w, std::uint64_t mask) noexcept
{
    if (mask)
        std::atomic_ref<std::uint64_t>(bits[w]).fetch_or(mask, std::memory_order_relaxed);
}

void SetBit(std::vector<std::uint64_t>& bits, std::size_t i) noexcept
{
    SetBits(bits, i / 64, std::uint64_t{1} << (i % 64));
}

// The bits one piece of lines adds to a set, in the order of its lines, gathered a word at a time:
// the words at its edges may be its neighbours' too.
class TPieceBits {
public:
    explicit TPieceBits(std::vector<std::uint64_t>& bits) noexcept : bits_(bits) {}
    ~TPieceBits() { SetBits(bits_, w_, word_); }
    TPieceBits(const TPieceBits&) = delete;
    TPieceBits& operator=(const TPieceBits&) = delete;

    void Set(std::size_t i) noexcept
    {
        if (i / 64 != w_) {
            SetBits(bits_, w_, std::exchange(word_, 0));
            w_ = i / 64;
        }
        word_ |= std::uint64_t{1} << (i % 64);
    }

private:
    std::vector<std::uint64_t>& bits_;
    std::size_t w_ = 0;
    std::uint64_t word_ = 0;
};

// How many bits are set in the words before each word, in `before`; returns how many in all.
std::uint32_t CountBefore(const std::vector<std::uint64_t>& bits, std::vector<std::uint32_t>& before)
{
    before.resize(bits.size());
    std::uint32_t count = 0;
    for (std::size_t w = 0; w < bits.size(); ++w) {
        before[w] = count;
        count += static_cast<std::uint32_t>(std::popcount(bits[w]));
    }
    return count;
}

// How many bits are set before bit i.
std::uint32_t BitsBefore(const std::vector<std::uint64_t>& bits, const std::vector<std::uint32_t>& before, std::size_t i) noexcept
{
    return before[i / 64] + static_cast<std::uint32_t>(std::popcount(bits[i / 64] & ((std::uint64_t{1} << (i % 64)) - 1)));
}

// Whether two lines have the same bytes: most lines are short, and for them a few loads cost
// less than a call to memcmp.
inline bool SameBytes(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const auto load = [](const char* p, auto word) {
        std::memcpy(&word, p, sizeof word);
        return word;
    };
    if (n >= 8 && n <= 16)
        return load(a.data(), std::uint64_t{}) == load(b.data(), std::uint64_t{}) &&
               load(a.data() + n - 8, std::uint64_t{}) == load(b.data() + n - 8, std::uint64_t{});
    if (n >= 4 && n < 8)
        return load(a.data(), std::uint32_t{}) == load(b.data(), std::uint32_t{}) &&
               load(a.data() + n - 4, std::uint32_t{}) == load(b.data() + n - 4, std::uint32_t{});
    if (n < 4)
        return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
    return std::memcmp(a.data(), b.data(), n) == 0;
}

// Looks at the cancel request every few thousand calls on each thread: sorts call it per
// comparison, where even an atomic load would show.
inline void Tick()
{
    thread_local unsigned ticks = 0;
    if ((++ticks & 0xFFFu) == 0)
        Work::CheckCancel();
}

// A type, not a function, so that the sorts inline it.
struct ByChunk {
    bool operator()(const Rec& a, const Rec& b) const noexcept
    {
        for (std::size_t i = 0; i < KeyWords; ++i)
            if (a.words[i] != b.words[i])
                return a.words[i] < b.words[i];
        return a.tail < b.tail;
    }
};

// The record's key bytes, its group kept.
void SetKey(Rec& r, const std::uint8_t (&bytes)[ChunkBytes]) noexcept
{
    for (std::size_t w = 0; w < KeyWords; ++w) {
        r.words[w] = 0;
        for (std::size_t i = 8 * w; i < 8 * w + 8; ++i)
            r.words[w] = (r.words[w] << 8) | bytes[i];
    }
    std::uint32_t low = 0;
    for (std::size_t i = 8 * KeyWords; i < ChunkBytes; ++i)
        low = (low << 8) | bytes[i];
    r.tail = (std::uint64_t{low} << 32) | r.Index();
}

bool SameChunk(const Rec& a, const Rec& b) noexcept
{
    return std::equal(a.words, a.words + KeyWords, b.words) && a.Low() == b.Low();
}

// A key has no terminator bytes, so one in the stretch's last byte means the key ended inside it.
bool KeyEnds(const Rec& r) noexcept
{
    return (r.Low() & 0xFFu) == TKeyTable::TerminatorByte;
}

// Runs f(begin, end) over pieces of [0, count) on all cores, looking at the cancel request
// before each; a failure in any piece stops the rest and is raised here.
template <class F>
void ForEachPiece(std::size_t count, std::size_t piece, const F& f)
{
    if (count <= piece) {
        Work::CheckCancel();
        if (count)
            f(std::size_t{0}, count);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, piece), [&](const tbb::blocked_range<std::size_t>& r) {
        Work::CheckCancel();
        f(r.begin(), r.end());
    });
}

// What a line's group is where the line is to be left out.
constexpr std::uint32_t NoGroup = ~std::uint32_t{0};

// Counts lines out by their groups: each of the lines [0, n) that groupOf gives a group takes the
// next place of that group, the groups side by side in the order Places is given. Where counting
// each group's lines in every chunk of the lines costs under a byte a line of the `sorted` lines,
// each chunk counts in counters of its own and places its lines side by side in the order they
// come; else each line takes its group's next place from a counter all cores share, which costs a
// fetch from another core wherever groups hold many lines. Only lines of one group can trade
// places.
template <class GroupOf>
class TCountOut {
public:
    TCountOut(std::size_t n, std::size_t sorted, std::size_t groups, const GroupOf& groupOf)
        : n_(n), groups_(groups), groupOf_(groupOf)
    {
        const auto threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
        chunks_ = std::max<std::size_t>(1, std::min({4 * threads, sorted / (4 * std::max<std::size_t>(groups, 1)), n / PieceLines + 1}));
        // Not zeroed here, but by each chunk: the first touch of its counters is then its own.
        next_.reset(new std::uint32_t[chunks_ * groups]);
        if (chunks_ >= 2) {
            ForEachPiece(chunks_, 1, [&](std::size_t begin, std::size_t end) {
                std::fill(next_.get() + begin * groups_, next_.get() + end * groups_, 0);
            });
            EachChunk([&](std::size_t c, std::size_t begin, std::size_t end) {
                std::uint32_t* const mine = next_.get() + c * groups_;
                for (std::size_t k = begin; k < end; ++k)
                    if (const std::uint32_t g = groupOf_(k); g != NoGroup)
                        ++mine[g];
            });
        } else {
            ForEachPiece(groups, PieceLines * 16, [&](std::size_t begin, std::size_t end) {
                std::fill(next_.get() + begin, next_.get() + end, 0);
            });
            ForEachPiece(n, PieceLines, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k)
                    if (const std::uint32_t g = groupOf_(k); g != NoGroup)
                        std::atomic_ref<std::uint32_t>(next_[g]).fetch_add(1, std::memory_order_relaxed);
            });
        }
    }

    // Each group's count becomes its first place, the groups in `order`, or in their own order
    // where it is empty.
    void Places(std::span<const std::uint32_t> order)
    {
        std::uint32_t place = 0;
        const auto give = [&](std::size_t g) {
            for (std::size_t c = 0; c < chunks_; ++c)
                place += std::exchange(next_[c * groups_ + g], place);
        };
        if (order.empty())
            for (std::size_t g = 0; g < groups_; ++g)
                give(g);
        else
            for (const std::uint32_t g : order)
                give(g);
    }

    // Group g's first place, between Places and Place.
    std::uint32_t First(std::size_t g) const noexcept { return next_[g]; }

    // put(k, place) for each line counted.
    template <class Put>
    void Place(const Put& put)
    {
        if (chunks_ >= 2) {
            EachChunk([&](std::size_t c, std::size_t begin, std::size_t end) {
                std::uint32_t* const mine = next_.get() + c * groups_;
                for (std::size_t k = begin; k < end; ++k)
                    if (const std::uint32_t g = groupOf_(k); g != NoGroup)
                        put(k, mine[g]++);
                Work::AddDone(end - begin);
            });
        } else {
            ForEachPiece(n_, PieceLines, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k) {
                    if (k + Batch < end)
                        if (const std::uint32_t g = groupOf_(k + Batch); g != NoGroup)
                            __builtin_prefetch(next_.get() + g);
                    if (const std::uint32_t g = groupOf_(k); g != NoGroup)
                        put(k, std::atomic_ref<std::uint32_t>(next_[g]).fetch_add(1, std::memory_order_relaxed));
                }
                Work::AddDone(end - begin);
            });
        }
    }

private:
    // f(chunk, begin, end) over each chunk's lines, a piece at a time, the chunks on all cores.
    template <class F>
    void EachChunk(const F& f) const
    {
        const auto chunkStart = [&](std::size_t c) { return n_ * c / chunks_; };
        ForEachPiece(chunks_, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c)
                for (std::size_t at = chunkStart(c); at < chunkStart(c + 1); at += PieceLines) {
                    Work::CheckCancel();
                    f(c, at, std::min(chunkStart(c + 1), at + PieceLines));
                }
        });
    }

    std::size_t n_, groups_, chunks_;
    GroupOf groupOf_;
    // Each chunk's counts, then its next place, in each group.
    std::unique_ptr<std::uint32_t[]> next_;
};

// Where a piece of the sort runs: on the calling thread, or spread over all cores.
enum class TCores { One, All };

// Lines to sort: `count` of them from place `first` on, of the table's lines in their order or of
// the ones `order` numbers. A stretch is read where it lies, not copied.
struct TLines {
    const TLineTable* table = nullptr;
    const std::vector<std::uint32_t>* order = nullptr;
    std::size_t first = 0, count = 0;

    TLines From(std::size_t k) const noexcept { return {table, order, first + k, count - k}; }
    TLines Before(std::size_t k) const noexcept { return {table, order, first, k}; }
    std::uint32_t Number(std::size_t k) const noexcept
    {
        return order ? (*order)[first + k] : static_cast<std::uint32_t>(first + k);
    }
    std::string_view Line(std::size_t k) const noexcept { return table->Line(Number(k)); }
};

// The lines a sort is given, read in the code page.
class TLinesToSort {
protected:
    TLinesToSort(const TLines& lines, std::string_view codePage)
        : table_(*lines.table), order_(lines.order ? lines.order->data() + lines.first : nullptr), first_(lines.first),
          codePage_(codePage), count_(lines.count)
    {
    }
    // The line at place k of the lines to sort, and its number in the table.
    std::uint32_t Number(std::size_t k) const noexcept
    {
        return order_ ? order_[k] : static_cast<std::uint32_t>(first_ + k);
    }
    std::string_view LineAt(std::size_t k) const noexcept { return table_.Line(Number(k)); }

    // The hashes of the lines [from, to), whose cells in a table of `cells` are fetched together
    // so that their waits overlap.
    void HashBatch(std::size_t from, std::size_t to, std::uint64_t* hashes, const std::vector<std::uint64_t>& cells) const noexcept
    {
        const std::size_t mask = cells.size() - 1;
        for (std::size_t k = from; k < to; ++k) {
            hashes[k - from] = HashOf(LineAt(k));
            __builtin_prefetch(cells.data() + (hashes[k - from] & mask));
        }
    }

    const TLineTable& table_;
    const std::uint32_t* order_;
    std::size_t first_;
    std::string_view codePage_;
    std::size_t count_;
};

// The lines in order that a sort's lines are merged into.
struct TRun {
    TLines lines;
    // A bit for each line of the same bytes as the one before it.
    const std::vector<std::uint64_t>* repeats = nullptr;

    // f(i) for each line i of the words [begin, end) of the run's bits that is the last of its
    // bytes: the next line is no repeat, or is not the run's. No two of them have equal bytes.
    template <class F>
    void ForEachLast(std::size_t begin, std::size_t end, const F& f) const
    {
        for (std::size_t w = begin; w < end; ++w)
            for (std::uint64_t lasts = Lasts(w); lasts; lasts &= lasts - 1)
                f(w * 64 + static_cast<std::size_t>(std::countr_zero(lasts)));
    }

    // The bits of word w's lines that are the last of their bytes.
    std::uint64_t Lasts(std::size_t w) const noexcept
    {
        const std::size_t count = lines.count, words = (count + 63) / 64;
        const std::uint64_t nextRepeats = (*repeats)[w] >> 1 | (w + 1 < repeats->size() ? (*repeats)[w + 1] << 63 : 0);
        std::uint64_t lasts = ~nextRepeats;
        if (w + 1 == words)
            lasts = (lasts & ((std::uint64_t{2} << ((count - 1) % 64)) - 1)) | std::uint64_t{1} << ((count - 1) % 64);
        return lasts;
    }

    // How many lines are the last of their bytes: the run's distinct lines. `before` gets how
    // many of them come before each word's.
    std::uint32_t CountLasts(std::vector<std::uint32_t>& before) const
    {
        const std::size_t words = (lines.count + 63) / 64;
        before.resize(words);
        std::uint32_t count = 0;
        for (std::size_t w = 0; w < words; ++w) {
            before[w] = count;
            count += static_cast<std::uint32_t>(std::popcount(Lasts(w)));
        }
        return count;
    }
};

class Sorter : TLinesToSort {
public:
    Sorter(const TLines& lines, std::string_view codePage) : TLinesToSort(lines, codePage) {}
    // Lines whose bytes `run` holds are not sorted: each goes after the run's last line of the
    // same bytes (TakeHeld), and Run gives the others.
    Sorter(const TLines& lines, std::string_view codePage, const TRun& run) : TLinesToSort(lines, codePage), run_(&run)
    {
    }

    std::vector<std::uint32_t> Run()
    {
        {
            TWorkShare group(0.0, 0.5);
            Group();
        }
        // Every line's bytes are in the run.
        if (distinct_ == 0)
            return {};
        THugeBlock sorted(0);
        {
            TWorkShare order(0.5, 0.8);
            sorted = OrderGroups();
        }
        TWorkShare spread(0.8, 1.0);
        return Spread(sorted);
    }

    // After Run, the rest's lines the run holds: the places of their groups in the run (the run's
    // lines that go before them or with them), in order, and each line's rank among those, or
    // NoGroup for the lines Run gave.
    void TakeHeld(std::vector<std::uint32_t>& places, std::vector<std::uint32_t>& ranks)
    {
        if (inRunLines_.empty())
            return;
        ForEachPiece(count_, PieceLines, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k)
                if (!IsInRun(k))
                    groups_[k] = NoGroup;
        });
        places.swap(inRunPlaces_);
        ranks.swap(groups_);
    }

private:
    bool IsInRun(std::size_t k) const noexcept
    {
        return !inRunLines_.empty() && (inRunLines_[k / 64] >> (k % 64) & 1u);
    }

    // The first line of the record's group.
    std::string_view Line(const Rec& r) const noexcept { return LineAt(r.Index()); }

    // Gives each line its group in `groups_`: equal lines one group, numbered in the order their
    // first lines come, whose places are marked in `heads_`.
    void Group()
    {
        const std::size_t n = count_;
        Work::BeginStage(TWorkStage::Sort, 3 * std::uint64_t{n} + (run_ ? run_->lines.count : 0));
        ResizeHuge(groups_, n);
        const std::size_t estimate = EstimateDistinct();
        // At most two thirds full, so that a search ends within a few cells.
        std::size_t capacity = std::bit_ceil(std::max<std::size_t>(64, estimate + estimate / 2));
        std::vector<std::uint64_t> cells;
        for (;;) {
            ResizeHuge(cells, capacity);
            if (Insert(cells))
                break;
            // Far more distinct lines than estimated: again, in a bigger table. One of twice
            // the lines cannot get too full, and its cells still fit a line's group.
            std::vector<std::uint64_t>().swap(cells);
            capacity = std::min(capacity * 4, std::bit_ceil(2 * n));
            Work::SetDone(n);
        }
        if (run_)
            FindInRun(cells);
        FindHeads(cells);
    }

    // Looks up the run's lines in the table, on all cores: a cell whose line the run holds keeps
    // one more than the number of the run's last line of the same bytes. The run is in order, so
    // those lines are neighbours and only the last of them is looked up; no two of those have
    // the same bytes, so no two write one cell.
    void FindInRun(const std::vector<std::uint64_t>& cells)
    {
        const std::size_t mask = cells.size() - 1, count = run_->lines.count, words = (count + 63) / 64;
        inRun_.assign(cells.size(), 0);
        heldLines_.assign(words, 0);
        ForEachPiece(words, PieceLines / 64, [&](std::size_t begin, std::size_t end) {
            std::size_t lines[Batch];
            std::uint64_t hashes[Batch];
            std::size_t batch = 0;
            const auto lookUp = [&] {
                for (std::size_t b = 0; b < batch; ++b) {
                    hashes[b] = HashOf(run_->lines.Line(lines[b]));
                    __builtin_prefetch(cells.data() + (hashes[b] & mask));
                }
                for (std::size_t b = 0; b < batch; ++b) {
                    const std::string_view line = run_->lines.Line(lines[b]);
                    for (std::size_t at = static_cast<std::size_t>(hashes[b]) & mask; cells[at]; at = (at + 1) & mask) {
                        const std::uint64_t seen = cells[at];
                        if ((seen & TagBits) == (hashes[b] & TagBits) && SameBytes(LineAt((seen & ~TagBits) - 1), line)) {
                            inRun_[at] = static_cast<std::uint32_t>(lines[b] + 1);
                            // The piece's own word: no other piece writes it.
                            heldLines_[lines[b] / 64] |= std::uint64_t{1} << (lines[b] % 64);
                            break;
                        }
                    }
                }
                batch = 0;
            };
            run_->ForEachLast(begin, end, [&](std::size_t i) {
                lines[batch++] = i;
                if (batch == Batch)
                    lookUp();
            });
            lookUp();
            Work::AddDone(std::min(count, end * 64) - begin * 64);
        });
    }

    // A HyperLogLog count of the distinct lines.
    std::size_t EstimateDistinct() const
    {
        constexpr std::size_t Registers = std::size_t{1} << EstimateBits;
        using Ranks = std::array<std::uint8_t, Registers>;
        tbb::enumerable_thread_specific<Ranks> ranks(Ranks{});
        ForEachPiece(count_, PieceLines, [&](std::size_t begin, std::size_t end) {
            Ranks& mine = ranks.local();
            for (std::size_t k = begin; k < end; ++k) {
                const std::uint64_t hash = HashOf(LineAt(k));
                const std::uint64_t rest = hash << EstimateBits;
                const auto rank = static_cast<std::uint8_t>(rest ? std::countl_zero(rest) + 1 : 64 - EstimateBits + 1);
                std::uint8_t& r = mine[hash >> (64 - EstimateBits)];
                r = std::max(r, rank);
            }
            Work::AddDone(end - begin);
        });
        Ranks all{};
        for (const Ranks& mine : ranks)
            for (std::size_t j = 0; j < Registers; ++j)
                all[j] = std::max(all[j], mine[j]);
        const double m = Registers;
        double sum = 0;
        std::size_t zeros = 0;
        for (const std::uint8_t r : all) {
            sum += std::ldexp(1.0, -r);
            zeros += r == 0;
        }
        double estimate = 0.7213 / (1 + 1.079 / m) * m * m / sum;
        if (estimate <= 2.5 * m && zeros)
            estimate = m * std::log(m / static_cast<double>(zeros));
        return std::min(count_, static_cast<std::size_t>(estimate));
    }

    // Fetches the lines that a batch's lines will be compared with, those in the cells their
    // hashes go to first, so that the waits for their starts, then their bytes, overlap: each
    // lies anywhere in the text, and a repeat's bytes must be compared with its group's.
    void FetchHeads(const std::vector<std::uint64_t>& cells, const std::uint64_t* hashes, std::size_t count) const noexcept
    {
        const std::size_t mask = cells.size() - 1;
        std::uint32_t heads[Batch];
        std::size_t fetched = 0;
        for (std::size_t b = 0; b < count; ++b) {
            const std::uint64_t seen = std::atomic_ref<const std::uint64_t>(cells[hashes[b] & mask]).load(std::memory_order_relaxed);
            if (seen && (seen & TagBits) == (hashes[b] & TagBits)) {
                heads[fetched] = Number((seen & ~TagBits) - 1);
                table_.FetchStart(heads[fetched++]);
            }
        }
        for (std::size_t b = 0; b < fetched; ++b)
            table_.FetchLine(heads[b]);
    }

    // Puts every line in the table, on all cores: a line not yet there takes an empty cell, a
    // repeat finds its first line's, and the cell keeps the earliest line of its group. Each
    // line's cell goes to `groups_`. False when the table got too full.
    bool Insert(std::vector<std::uint64_t>& cells)
    {
        const std::size_t mask = cells.size() - 1;
        const std::size_t limit = cells.size() - cells.size() / 8;
        std::atomic<std::size_t> filled{0};
        std::atomic<bool> full{false};
        ForEachPiece(count_, PieceLines, [&](std::size_t begin, std::size_t end) {
            if (full.load(std::memory_order_relaxed))
                return;
            std::size_t added = 0;
            std::uint64_t hashes[Batch];
            for (std::size_t from = begin; from < end; from += Batch) {
                const std::size_t to = std::min(end, from + Batch);
                HashBatch(from, to, hashes, cells);
                FetchHeads(cells, hashes, to - from);
                for (std::size_t k = from; k < to; ++k) {
                    const std::string_view line = LineAt(k);
                    const std::uint64_t hash = hashes[k - from];
                    const std::uint64_t mine = (hash & TagBits) | (k + 1);
                    std::size_t at = static_cast<std::size_t>(hash) & mask;
                    for (std::size_t probes = 0;; at = (at + 1) & mask) {
                        if (++probes > cells.size()) {
                            full = true;
                            return;
                        }
                        std::atomic_ref<std::uint64_t> cell(cells[at]);
                        std::uint64_t seen = cell.load(std::memory_order_acquire);
                        if (seen == 0) {
                            if (cell.compare_exchange_strong(seen, mine, std::memory_order_acq_rel)) {
                                ++added;
                                break;
                            }
                        }
                        if ((seen & TagBits) == (mine & TagBits) && SameBytes(LineAt((seen & ~TagBits) - 1), line)) {
                            while ((seen & ~TagBits) > k + 1 &&
                                   !cell.compare_exchange_weak(seen, mine, std::memory_order_acq_rel)) {
                            }
                            break;
                        }
                    }
                    groups_[k] = static_cast<std::uint32_t>(at);
                }
            }
            if (filled.fetch_add(added, std::memory_order_relaxed) + added > limit)
                full = true;
            Work::AddDone(end - begin);
        });
        return !full;
    }

    // The heads are the lines that kept a cell. They are numbered in the order they come, so
    // that reading the groups one after another walks the text from its start to its end; then
    // each line's cell becomes its group.
    void FindHeads(std::vector<std::uint64_t>& cells)
    {
        const std::size_t n = count_;
        const std::size_t words = n / 64 + 1;
        heads_.assign(words, 0);
        const std::size_t cellPiece = PieceLines * 16;
        // A group the run holds has no head: it is neither keyed nor sorted.
        const auto inRun = [&](std::size_t s) { return !inRun_.empty() && inRun_[s] != 0; };
        ForEachPiece(cells.size(), cellPiece, [&](std::size_t begin, std::size_t end) {
            for (std::size_t s = begin; s < end; ++s)
                if (const std::uint64_t v = cells[s]; v && !inRun(s)) {
                    const std::size_t k = (v & ~TagBits) - 1;
                    SetBit(heads_, k);
                }
        });
        distinct_ = CountBefore(heads_, headsBefore_);
        // The groups the run holds are ranked in the order of the run's lines that hold them;
        // their places are kept in that order.
        std::vector<std::uint32_t> heldBefore;
        if (!inRun_.empty()) {
            inRunPlaces_.resize(CountBefore(heldLines_, heldBefore));
            ForEachPiece(heldLines_.size(), cellPiece / 64, [&](std::size_t begin, std::size_t end) {
                for (std::size_t w = begin; w < end; ++w) {
                    std::uint32_t r = heldBefore[w];
                    for (std::uint64_t bits = heldLines_[w]; bits; bits &= bits - 1)
                        inRunPlaces_[r++] = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)) + 1);
                }
            });
        }
        // A cell becomes its group, or for a group the run holds, its rank.
        ForEachPiece(cells.size(), cellPiece, [&](std::size_t begin, std::size_t end) {
            for (std::size_t s = begin; s < end; ++s)
                if (const std::uint64_t v = cells[s]; inRun(s))
                    cells[s] = BitsBefore(heldLines_, heldBefore, inRun_[s] - 1);
                else if (v)
                    cells[s] = BitsBefore(heads_, headsBefore_, (v & ~TagBits) - 1);
        });
        if (!inRun_.empty())
            inRunLines_.assign(words, 0);
        std::atomic<std::size_t> inRunCount{0};
        ForEachPiece(n, PieceLines, [&](std::size_t begin, std::size_t end) {
            std::size_t mine = 0;
            TPieceBits held(inRunLines_);
            for (std::size_t k = begin; k < end; ++k) {
                if (k + Batch < end)
                    __builtin_prefetch(cells.data() + groups_[k + Batch]);
                const std::uint32_t cell = groups_[k];
                groups_[k] = static_cast<std::uint32_t>(cells[cell]);
                if (inRun(cell)) {
                    held.Set(k);
                    ++mine;
                }
            }
            inRunCount += mine;
            Work::AddDone(end - begin);
        });
        inRunCount_ = inRunCount;
        std::vector<std::uint32_t>().swap(inRun_);
        std::vector<std::uint64_t>().swap(heldLines_);
    }

    // The groups in the order of their lines: four bytes each at the start of the block. A
    // record holds its group's first line, not the group, and the order takes the records' room,
    // so that the peak, which is here, holds the records and little else.
    THugeBlock OrderGroups()
    {
        const std::size_t u = distinct_;
        Work::BeginStage(TWorkStage::Sort, 2 * std::uint64_t{u});
        THugeBlock block(u * sizeof(Rec));
        Rec* const first = static_cast<Rec*>(block.Data());
        std::uninitialized_default_construct_n(first, u);
        const std::span<Rec> recs(first, u);
        ForEachPiece(heads_.size(), PieceLines / 64, [&](std::size_t begin, std::size_t end) {
            TAnsiCollator collator(codePage_);
            std::uint32_t g = headsBefore_[begin];
            for (std::size_t w = begin; w < end; ++w)
                for (std::uint64_t bits = heads_[w]; bits; bits &= bits - 1, ++g) {
                    const std::size_t k = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    std::uint8_t bytes[ChunkBytes] = {};
                    collator.KeyPart(LineAt(k), 0, bytes, ChunkBytes);
                    recs[g].tail = k;
                    SetKey(recs[g], bytes);
                }
            Work::AddDone(g - headsBefore_[begin]);
        });
        std::vector<std::uint64_t>().swap(heads_);
        std::vector<std::uint32_t>().swap(headsBefore_);
        tbb::parallel_sort(recs.begin(), recs.end(), ByChunk{});
        ResolveTies(recs, 0);
        // Each record's group in its place, on all cores; then one pass moves them to the front,
        // record i's to bytes 4i, which lie in records already read.
        ForEachPiece(u, PieceLines, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (i + Batch < end)
                    __builtin_prefetch(groups_.data() + recs[i + Batch].Index());
                recs[i].tail = groups_[recs[i].Index()];
            }
        });
        auto* const front = static_cast<unsigned char*>(block.Data());
        for (std::size_t i = 0; i < u; ++i) {
            const std::uint32_t g = recs[i].Index();
            std::memcpy(front + i * sizeof g, &g, sizeof g);
        }
        block.KeepFirst(u * sizeof(std::uint32_t));
        return block;
    }

    // What OrderGroups left in its block.
    std::span<const std::uint32_t> Sorted(const THugeBlock& block) const noexcept
    {
        return {std::launder(static_cast<const std::uint32_t*>(block.Data())), distinct_};
    }

    // Lines that tie on the part of their keys their records hold, the part that starts `held`
    // bytes in, go on by later key bytes, or by the order's comparison, which starts from just
    // before the lines' first difference. Where each tie starts is marked first, a bit a record,
    // so that sorting one tie changes nothing another piece reads. The sort's progress counts
    // the ties of the first part only: those of later parts lie within them.
    void ResolveTies(std::span<Rec> recs, std::size_t held) const
    {
        const std::size_t u = recs.size();
        std::vector<std::uint64_t> starts(u / 64 + 1, 0);
        ForEachPiece(starts.size(), PieceLines / 64, [&](std::size_t begin, std::size_t end) {
            for (std::size_t w = begin; w < end; ++w) {
                std::uint64_t bits = 0;
                for (std::size_t i = w * 64; i < std::min(u, w * 64 + 64); ++i)
                    if (i == 0 || !SameChunk(recs[i - 1], recs[i]))
                        bits |= std::uint64_t{1} << (i % 64);
                starts[w] = bits;
            }
        });
        // One past the last record starts nothing, but ends the last tie.
        starts[u / 64] |= std::uint64_t{1} << (u % 64);
        const auto startFrom = [&](std::size_t i) {
            std::size_t w = i / 64;
            std::uint64_t bits = starts[w] & (~std::uint64_t{0} << (i % 64));
            while (!bits)
                bits = starts[++w];
            return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        };
        const bool counted = held == 0;
        const auto resolve = [&](std::span<Rec> run, TAnsiCollator& collator, TCores cores) {
            if (KeyEnds(run[0]))
                SortEqualKeys(run, collator);
            else if (!SortByLaterKeys(run, held + ChunkBytes, collator))
                SortByComparison(run, collator, cores);
            if (counted)
                Work::AddDone(run.size());
        };
        // A tie this big spreads its own work over the cores, after the pieces; the others are
        // sorted in the piece where they start.
        std::mutex bigLock;
        std::vector<std::span<Rec>> big;
        ForEachPiece(u, PieceLines, [&](std::size_t begin, std::size_t end) {
            TAnsiCollator own(codePage_);
            std::size_t alone = 0;
            for (std::size_t i = startFrom(begin); i < end;) {
                const std::size_t next = startFrom(i + 1);
                const std::span<Rec> run = recs.subspan(i, next - i);
                if (run.size() == 1) {
                    ++alone;
                } else if (run.size() >= ParallelLines) {
                    const std::lock_guard<std::mutex> hold(bigLock);
                    big.push_back(run);
                } else {
                    resolve(run, own, TCores::One);
                }
                i = next;
            }
            if (counted)
                Work::AddDone(alone);
        });
        // Side by side as well: each may be a few pieces' work, too little for all cores.
        tbb::parallel_for(std::size_t{0}, big.size(), [&](std::size_t b) {
            TAnsiCollator own(codePage_);
            resolve(big[b], own, TCores::All);
        });
    }

    // Lines of the alphabets the key table covers go on by the next bytes of their keys, which
    // it makes at a few nanoseconds a character, once a line, where a sort by comparisons reads
    // every line again at each of its steps, and ICU's comparison costs a hundred or more.
    // False, with the records' keys changed but not their order, when a line is not covered or
    // the shared start is too long to make again and again.
    bool SortByLaterKeys(std::span<Rec> run, std::size_t skip, TAnsiCollator& collator) const
    {
        if (run.size() < LaterKeysLines)
            return false;
        // The shared start is too long: the tie goes to the comparison, on purpose.
        if (skip > MaxLaterSkip)
            return false;
        const auto key = [&](std::size_t begin, std::size_t end, TAnsiCollator& c) {
            for (std::size_t i = begin; i < end; ++i) {
                Tick();
                std::uint8_t bytes[ChunkBytes] = {};
                if (c.TableKeyPart(Line(run[i]), skip, bytes, ChunkBytes) == TKeyTable::NotCovered)
                    return false;
                SetKey(run[i], bytes);
            }
            return true;
        };
        if (run.size() < ParallelLines) {
            if (!key(0, run.size(), collator))
                return false;
            std::sort(run.begin(), run.end(), ByChunk{});
        } else {
            std::atomic<bool> covered{true};
            // Pieces of a sixteenth: a tie of a few pieces would else leave most cores idle.
            ForEachPiece(run.size(), PieceLines / 16, [&](std::size_t begin, std::size_t end) {
                TAnsiCollator own(codePage_);
                if (covered.load(std::memory_order_relaxed) && !key(begin, end, own))
                    covered = false;
            });
            if (!covered)
                return false;
            tbb::parallel_sort(run.begin(), run.end(), ByChunk{});
            // Its ties on all cores too: long shared starts, as file paths have, leave most of
            // the work in them.
            ResolveTies(run, skip);
            return true;
        }
        for (std::size_t b = 0; b < run.size();) {
            std::size_t e = b + 1;
            while (e < run.size() && SameChunk(run[e], run[b]))
                ++e;
            if (e - b > 1) {
                const std::span<Rec> tie = run.subspan(b, e - b);
                if (KeyEnds(run[b]))
                    SortEqualKeys(tie, collator);
                else if (!SortByLaterKeys(tie, skip + ChunkBytes, collator))
                    SortByComparison(tie, collator, TCores::One);
            }
            b = e;
        }
        return true;
    }

    // The order's own comparison, then the order the lines came in: on this thread with
    // `collator`, or on all cores, each with a collator of its own.
    void SortByComparison(std::span<Rec> run, TAnsiCollator& collator, TCores cores) const
    {
        const auto less = [](const Placed& a, const Placed& b, TAnsiCollator& c) {
            Tick();
            if (const int r = c.Compare(a.line, b.line); r != 0)
                return r < 0;
            return a.rec.Index() < b.rec.Index();
        };
        SortPlaced(run, [&](std::vector<Placed>& items) {
            if (cores == TCores::One) {
                std::sort(items.begin(), items.end(), [&](const Placed& a, const Placed& b) { return less(a, b, collator); });
                return;
            }
            tbb::enumerable_thread_specific<std::unique_ptr<TAnsiCollator>> collators;
            tbb::parallel_sort(items.begin(), items.end(), [&](const Placed& a, const Placed& b) {
                auto& own = collators.local();
                if (!own)
                    own = std::make_unique<TAnsiCollator>(codePage_);
                return less(a, b, *own);
            });
        });
    }

    // Lines whose whole keys are equal: by the order's tiebreak, then the order they came in.
    void SortEqualKeys(std::span<Rec> run, TAnsiCollator& collator) const
    {
        SortPlaced(run, [&](std::vector<Placed>& items) {
            std::sort(items.begin(), items.end(), [&](const Placed& a, const Placed& b) {
                Tick();
                if (const int c = collator.Tiebreak(a.line, b.line); c != 0)
                    return c < 0;
                return a.rec.Index() < b.rec.Index();
            });
        });
    }

    // A record beside its line. Groups are numbered in the order their first lines came, so the
    // numbers order groups of equal lines.
    struct Placed {
        std::string_view line;
        Rec rec;
    };

    // Sorts `run` by sort(items) over its records beside their lines: the lines lie scattered
    // over the text, and finding one at every comparison would cost more than comparing it.
    template <class SortItems>
    void SortPlaced(std::span<Rec> run, const SortItems& sort) const
    {
        std::vector<Placed> items(run.size());
        ForEachPiece(run.size(), PieceLines, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                items[i] = {Line(run[i]), run[i]};
        });
        sort(items);
        ForEachPiece(run.size(), PieceLines, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                run[i] = items[i].rec;
        });
    }

    // Each group's lines take the group's place.
    std::vector<std::uint32_t> Spread(THugeBlock& order)
    {
        const std::size_t n = count_;
        Work::BeginStage(TWorkStage::Sort, n);
        TCountOut counts(n, n, distinct_, [&](std::size_t k) { return IsInRun(k) ? NoGroup : groups_[k]; });
        counts.Places(Sorted(order));
        // The order of the groups is needed no more: its room goes before the lines' takes its own.
        order.Free();
        std::vector<std::uint32_t> out;
        ResizeHuge(out, n - inRunCount_);
        counts.Place([&](std::size_t k, std::uint32_t at) { out[at] = Number(k); });
        return out;
    }

    // Each line's group; a bit for each line that is its group's first, and the number of such
    // lines before each 64.
    std::vector<std::uint32_t> groups_;
    std::vector<std::uint64_t> heads_;
    std::vector<std::uint32_t> headsBefore_;
    std::size_t distinct_ = 0;
    // With a run: while grouping, each cell's place after the run's lines, or 0; the places of
    // the groups the run holds, in order; then a bit for each line the rest and the run both
    // hold, whose `groups_` entry is its group's rank among those places instead of a group.
    const TRun* run_ = nullptr;
    std::vector<std::uint32_t> inRun_;
    std::vector<std::uint64_t> heldLines_;  // a bit for each line of the run that is looked up and held
    std::vector<std::uint32_t> inRunPlaces_;
    std::vector<std::uint64_t> inRunLines_;
    std::size_t inRunCount_ = 0;
};

// The rest's lines that the run holds, found the other way round from Sorter's: each line of the
// rest is looked up in a hash table of the run's distinct lines. For a run of fewer distinct
// lines than the rest has lines, this table is the smaller to fill, none of its cells is written
// twice, the lookups write nothing others read, and the rest's lines the run holds are never
// grouped. The others (Fresh) are sorted as any lines; the held ones come out as Sorter's do,
// ranked by the run's line of their bytes.
class TRunLookup : TLinesToSort {
public:
    // `lastsBefore` and `distinct` as TRun::CountLasts gives them.
    TRunLookup(const TLines& rest, const TRun& run, std::vector<std::uint32_t> lastsBefore, std::uint32_t distinct)
        : TLinesToSort(rest, {}), run_(run), lastsBefore_(std::move(lastsBefore)), distinct_(distinct)
    {
    }

    void Run()
    {
        std::vector<std::uint64_t> cells;
        Fill(cells);
        LookUp(cells);
    }

    std::vector<std::uint32_t>& Fresh() noexcept { return fresh_; }

    // The rest's lines the run holds, as Sorter::TakeHeld gives them.
    void TakeHeld(std::vector<std::uint32_t>& places, std::vector<std::uint32_t>& ranks)
    {
        for (std::uint32_t& last : lasts_)
            ++last;
        places.swap(lasts_);
        ranks.swap(ranks_);
    }

private:
    // The run's last line of each of its bytes, ranked in the run's order: each rank in the
    // first empty cell from its line's hash, and the line in `lasts_`.
    void Fill(std::vector<std::uint64_t>& cells)
    {
        const std::size_t words = lastsBefore_.size(), count = distinct_;
        Work::BeginStage(TWorkStage::Sort, count + std::uint64_t{count_});
        // At most two thirds full, so that a search ends within a few cells.
        ResizeHuge(cells, std::bit_ceil(std::max<std::size_t>(64, count + count / 2)));
        const std::size_t mask = cells.size() - 1;
        lasts_.resize(count);
        bytes_.resize(count);
        ForEachPiece(words, PieceLines / 64, [&](std::size_t begin, std::size_t end) {
            std::uint32_t r = lastsBefore_[begin];
            run_.ForEachLast(begin, end, [&](std::size_t i) {
                lasts_[r] = static_cast<std::uint32_t>(i);
                bytes_[r] = run_.lines.Line(i);
                const std::uint64_t hash = HashOf(bytes_[r]);
                const std::uint64_t mine = (hash & TagBits) | (r + 1);
                for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
                    std::uint64_t empty = 0;
                    if (std::atomic_ref<std::uint64_t>(cells[at]).compare_exchange_strong(empty, mine, std::memory_order_relaxed))
                        break;
                }
                ++r;
            });
        });
        Work::AddDone(count);
    }

    // Each line of the rest the run holds gets the rank of the run's line of its bytes in
    // `ranks_`; the others NoGroup, and a place in `fresh_`.
    void LookUp(const std::vector<std::uint64_t>& cells)
    {
        std::vector<std::uint32_t>& ranks = ranks_;
        const std::size_t m = count_, mask = cells.size() - 1;
        ResizeHuge(ranks, m);
        const std::size_t pieces = m / PieceLines + 1;
        std::vector<std::uint32_t> freshBefore(pieces + 1, 0);
        ForEachPiece(pieces, 1, [&](std::size_t firstPiece, std::size_t endPiece) {
            for (std::size_t p = firstPiece; p < endPiece; ++p) {
                const std::size_t begin = p * PieceLines, end = std::min(m, begin + PieceLines);
                std::uint32_t fresh = 0;
                std::uint64_t hashes[Batch];
                for (std::size_t from = begin; from < end; from += Batch) {
                    const std::size_t to = std::min(end, from + Batch);
                    HashBatch(from, to, hashes, cells);
                    // The bytes of the run's lines in those cells, to be compared, so that the
                    // waits overlap.
                    for (std::size_t b = 0; b < to - from; ++b)
                        if (const std::uint64_t cell = cells[hashes[b] & mask]; cell && (cell & TagBits) == (hashes[b] & TagBits))
                            __builtin_prefetch(bytes_[(cell & ~TagBits) - 1].data());
                    for (std::size_t k = from; k < to; ++k) {
                        const std::uint64_t hash = hashes[k - from];
                        const std::string_view line = LineAt(k);
                        ranks[k] = NoGroup;
                        for (std::size_t at = static_cast<std::size_t>(hash) & mask; cells[at]; at = (at + 1) & mask) {
                            const std::uint64_t cell = cells[at];
                            const auto r = static_cast<std::uint32_t>((cell & ~TagBits) - 1);
                            if ((cell & TagBits) == (hash & TagBits) && SameBytes(bytes_[r], line)) {
                                ranks[k] = r;
                                break;
                            }
                        }
                        fresh += ranks[k] == NoGroup;
                    }
                }
                freshBefore[p + 1] = fresh;
                Work::AddDone(end - begin);
            }
        });
        // The others in the order they came, each piece's after those of the pieces before.
        std::partial_sum(freshBefore.begin(), freshBefore.end(), freshBefore.begin());
        fresh_.resize(freshBefore[pieces]);
        ForEachPiece(pieces, 1, [&](std::size_t firstPiece, std::size_t endPiece) {
            for (std::size_t p = firstPiece; p < endPiece; ++p) {
                std::uint32_t at = freshBefore[p];
                for (std::size_t k = p * PieceLines; k < std::min(m, (p + 1) * PieceLines); ++k)
                    if (ranks[k] == NoGroup)
                        fresh_[at++] = Number(k);
            }
        });
    }

    const TRun& run_;
    std::vector<std::uint32_t> lastsBefore_;
    std::uint32_t distinct_;
    // The run's last line of each of its bytes, in order, and its bytes: where they lie is
    // kept, so that a lookup's wait for them is one fetch rather than two.
    std::vector<std::uint32_t> lasts_;
    std::vector<std::string_view> bytes_;
    std::vector<std::uint32_t> ranks_;
    std::vector<std::uint32_t> fresh_;
};

// Files sorted again are often in order already, reversed, or in order with new lines at the
// end. Before anything else, one comparison of each line with the next finds how far the lines
// run in order either way; each piece of them stops at its first step against both, so lines in
// no order cost a few comparisons a piece. Lines in order come back as they are and reversed ones
// turned round, where equal lines show no difference. A run in order of at least half the lines
// is kept; the rest is sorted and merged into it, each of its lines finding its place in the run
// with a few comparisons, from where the one before it went. New lines the run holds already,
// found through a hash table of the run's distinct lines or of the rest's, whichever are fewer,
// need neither a key nor a comparison: they go right after the run's last line of the same bytes.
class Runs : TLinesToSort {
public:
    Runs(const TLines& lines, std::string_view codePage) : TLinesToSort(lines, codePage), lines_(lines) {}

    std::vector<std::uint32_t> Sort()
    {
        const std::size_t n = count_;
        {
            TWorkShare check(0.0, 0.2);
            Find();
        }
        std::vector<std::uint32_t> out;
        if (up_ == n || down_ == n) {
            ResizeHuge(out, n);
            ForEachPiece(n, PieceLines, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k)
                    out[k] = Number(up_ == n ? k : n - 1 - k);
            });
            return out;
        }
        if (up_ < n / 2) {
            TWorkShare sort(0.2, 1.0);
            return Sorter(lines_, codePage_).Run();
        }
        const TRun run{lines_.Before(up_), &repeats_};
        std::vector<std::uint32_t> sorted, heldPlaces, ranks;
        // The smaller of the run's distinct lines and the rest's lines goes in the hash table
        // the other is looked up in.
        std::vector<std::uint32_t> lastsBefore;
        if (const std::uint32_t distinct = run.CountLasts(lastsBefore); distinct <= n - up_) {
            TRunLookup lookup(lines_.From(up_), run, std::move(lastsBefore), distinct);
            {
                TWorkShare look(0.2, 0.6);
                lookup.Run();
            }
            std::vector<std::uint32_t>& fresh = lookup.Fresh();
            if (fresh.size() > 1) {
                TWorkShare sort(0.6, 0.9);
                sorted = Sorter({&table_, &fresh, 0, fresh.size()}, codePage_).Run();
            } else {
                sorted.swap(fresh);
            }
            lookup.TakeHeld(heldPlaces, ranks);
        } else {
            TWorkShare sort(0.2, 0.9);
            Sorter sorter(lines_.From(up_), codePage_, run);
            sorted = sorter.Run();
            sorter.TakeHeld(heldPlaces, ranks);
        }
        TWorkShare merge(0.9, 1.0);
        return Merge(sorted, heldPlaces, ranks);
    }

private:
    // Where the lines stop running in order, up and down: the first line that goes before the one
    // above it, and the first that goes after it.
    void Find()
    {
        const std::size_t n = count_;
        Work::BeginStage(TWorkStage::Sort, n);
        std::atomic<std::size_t> up{n}, down{n};
        repeats_.assign(n / 64 + 1, 0);
        const auto lower = [](std::atomic<std::size_t>& to, std::size_t k) {
            for (std::size_t seen = to.load(); k < seen && !to.compare_exchange_weak(seen, k);) {
            }
        };
        ForEachPiece(n - 1, PieceLines, [&](std::size_t begin, std::size_t end) {
            // Both runs ended before this piece: nothing here changes them.
            if (up.load(std::memory_order_relaxed) <= begin && down.load(std::memory_order_relaxed) <= begin)
                return;
            TAnsiCollator collator(codePage_);
            bool upEnded = false, downEnded = false;
            TPieceBits repeats(repeats_);
            std::string_view before = LineAt(begin);
            for (std::size_t k = begin + 1; k <= end && !(upEnded && downEnded); ++k) {
                Tick();
                const std::string_view line = LineAt(k);
                if (SameBytes(line, before)) {
                    repeats.Set(k);
                } else if (collator.Compare(before, line) > 0) {
                    if (!upEnded) {
                        upEnded = true;
                        lower(up, k);
                    }
                } else if (!downEnded) {
                    downEnded = true;
                    lower(down, k);
                }
                before = line;
            }
            Work::AddDone(end - begin);
        });
        up_ = up;
        down_ = down;
    }

    // The first place from `lo` on in the run [0, up_) whose line goes after `line`, or up_.
    std::size_t PlaceInRun(std::string_view line, std::size_t lo, bool gallop, TAnsiCollator& collator) const
    {
        const auto after = [&](std::size_t k) {
            Tick();
            return collator.Compare(LineAt(k), line) > 0;
        };
        std::size_t hi = up_;
        if (gallop) {
            // Steps that double from `lo`, until one passes the place.
            for (std::size_t step = 1, at = lo; at < up_; at = lo + step, step *= 2) {
                if (after(at)) {
                    hi = at;
                    break;
                }
                lo = at + 1;
            }
        }
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (after(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    // The run and the rest as one: each line of the rest after the lines of the run that go
    // before it or with it, as they came first. `sorted` are the rest's lines the run does not
    // hold, in order. The others are the rest's lines of a rank in `ranks`, whose place in the
    // run is heldPlaces[rank]; the places only grow with the ranks. A line's place in the whole
    // counts the lines of the other two kinds that go before it, so each kind is written on all
    // cores at once, each piece finding where it starts in the others by a binary search: a line
    // of the rest at place p goes before the run's line p, and a held line before a sorted one
    // of the same place, whose bytes go after it. The held lines are counted out by their ranks,
    // as the ranks are far fewer than the lines.
    std::vector<std::uint32_t> Merge(const std::vector<std::uint32_t>& sorted, const std::vector<std::uint32_t>& heldPlaces,
                                     const std::vector<std::uint32_t>& ranks) const
    {
        const std::size_t n = count_, m = n - up_, s = sorted.size();
        Work::BeginStage(TWorkStage::Sort, 2 * std::uint64_t{s} + (ranks.empty() ? up_ : n));
        std::vector<std::uint32_t> sortedPlaces(s);
        Place(sorted, sortedPlaces);
        // How many sorted lines have places below `place`, or up to it.
        const auto sortedBelow = [&](std::size_t place) {
            return static_cast<std::size_t>(std::lower_bound(sortedPlaces.begin(), sortedPlaces.end(), place) - sortedPlaces.begin());
        };
        const auto sortedUpTo = [&](std::size_t place) {
            return static_cast<std::size_t>(std::upper_bound(sortedPlaces.begin(), sortedPlaces.end(), place) - sortedPlaces.begin());
        };
        const std::size_t groups = heldPlaces.size();
        TCountOut held(ranks.empty() ? 0 : m, n, groups, [&](std::size_t k) { return ranks[k]; });
        held.Places({});
        // The held lines before rank q's; and in `base`, where each rank's lines start in the whole.
        const auto heldBefore = [&](std::size_t q) { return q < groups ? held.First(q) : m - s; };
        std::vector<std::uint32_t> base(groups);
        ForEachPiece(groups, PieceLines, [&](std::size_t begin, std::size_t end) {
            std::size_t i = begin < end ? sortedBelow(heldPlaces[begin]) : 0;
            for (std::size_t r = begin; r < end; ++r) {
                for (; i < s && sortedPlaces[i] < heldPlaces[r]; ++i) {
                }
                base[r] = static_cast<std::uint32_t>(heldPlaces[r] + i);
            }
        });
        // How many ranks have places up to `place`.
        const auto ranksUpTo = [&](std::size_t place) {
            return static_cast<std::size_t>(std::upper_bound(heldPlaces.begin(), heldPlaces.end(), place) - heldPlaces.begin());
        };
        std::vector<std::uint32_t> out;
        ResizeHuge(out, n);
        ForEachPiece(up_, PieceLines, [&](std::size_t begin, std::size_t end) {
            std::size_t q = ranksUpTo(begin), i = sortedUpTo(begin);
            for (std::size_t k = begin; k < end; ++k) {
                for (; q < groups && heldPlaces[q] <= k; ++q) {
                }
                for (; i < s && sortedPlaces[i] <= k; ++i) {
                }
                out[k + i + heldBefore(q)] = Number(k);
            }
            Work::AddDone(end - begin);
        });
        ForEachPiece(s, PieceLines, [&](std::size_t begin, std::size_t end) {
            std::size_t q = ranksUpTo(sortedPlaces[begin]);
            for (std::size_t i = begin; i < end; ++i) {
                for (; q < groups && heldPlaces[q] <= sortedPlaces[i]; ++q) {
                }
                out[sortedPlaces[i] + i + heldBefore(q)] = sorted[i];
            }
            Work::AddDone(end - begin);
        });
        held.Place([&](std::size_t k, std::uint32_t at) { out[base[ranks[k]] + at] = Number(up_ + k); });
        return out;
    }

    // Each of the sorted lines' places in the run.
    void Place(const std::vector<std::uint32_t>& rest, std::vector<std::uint32_t>& places) const
    {
        const std::size_t m = rest.size();
        ForEachPiece(m, PieceLines / 16, [&](std::size_t begin, std::size_t end) {
            TAnsiCollator collator(codePage_);
            std::size_t at = 0;
            for (std::size_t j = begin; j < end; ++j) {
                const std::string_view line = table_.Line(rest[j]);
                // A repeat of the line before it (the rest is sorted, so repeats are neighbours)
                // goes where that one went: equal bytes compare equal.
                if (j == begin || !SameBytes(line, table_.Line(rest[j - 1])))
                    at = PlaceInRun(line, at, j != begin, collator);
                places[j] = static_cast<std::uint32_t>(at);
            }
            Work::AddDone(end - begin);
        });
    }

    TLines lines_;
    std::size_t up_ = 0, down_ = 0;
    // A bit for each line found to have the same bytes as the one before it.
    std::vector<std::uint64_t> repeats_;
};

// Below the two ways in: `order` null means all of the table's lines in its own order.
std::vector<std::uint32_t> Sort(const TLineTable& table, const std::vector<std::uint32_t>* order,
                                std::string_view codePage)
{
    const std::size_t n = order ? order->size() : table.Count();
    // Built, not copied: GCC 14 takes a copy of a vector it knows is this short for an overrun.
    if (n == 0)
        return {};
    if (n == 1)
        return {order ? order->front() : 0u};
    return Runs({&table, order, 0, n}, codePage).Sort();
}

} // namespace

std::vector<std::uint32_t> SortLines(const TLineTable& table, std::string_view codePage)
{
    return Sort(table, nullptr, codePage);
}

std::vector<std::uint32_t> SortLines(const TLineTable& table, const std::vector<std::uint32_t>& order,
                                     std::string_view codePage)
{
    return Sort(table, &order, codePage);
}
