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

// Sets of lines, a bit a line in 64-bit words, that all cores may add to at once.
void SetBit(std::vector<std::uint64_t>& bits, std::size_t i) noexcept
{
    std::atomic_ref<std::uint64_t>(bits[i / 64]).fetch_or(std::uint64_t{1} << (i % 64), std::memory_order_relaxed);
}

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

// Where a piece of the sort runs: on the calling thread, or spread over all cores.
enum class TCores { One, All };

// The lines a sort is given: the table's lines in their order, or the ones `order` numbers, read
// in the code page.
class TLinesToSort {
protected:
    TLinesToSort(const TLineTable& table, const std::vector<std::uint32_t>* order, std::string_view codePage)
        : table_(table), order_(order), codePage_(codePage), count_(order ? order->size() : table.Count())
    {
    }
    // The line at place k of the lines to sort, and its number in the table.
    std::uint32_t Number(std::size_t k) const noexcept
    {
        return order_ ? (*order_)[k] : static_cast<std::uint32_t>(k);
    }
    std::string_view LineAt(std::size_t k) const noexcept { return table_.Line(Number(k)); }

    const TLineTable& table_;
    const std::vector<std::uint32_t>* order_;
    std::string_view codePage_;
    std::size_t count_;
};

// The lines in order that a sort's lines are merged into: the table's first `count` lines, in
// the table's order or in `order`'s.
struct TRun {
    const TLineTable* table = nullptr;
    const std::vector<std::uint32_t>* order = nullptr;
    std::size_t count = 0;
    // A bit for each line of the same bytes as the one before it.
    const std::vector<std::uint64_t>* repeats = nullptr;

    std::string_view Line(std::size_t i) const noexcept
    {
        return table->Line(order ? (*order)[i] : static_cast<std::uint32_t>(i));
    }
};

class Sorter : TLinesToSort {
public:
    Sorter(const TLineTable& table, const std::vector<std::uint32_t>* order, std::string_view codePage)
        : TLinesToSort(table, order, codePage)
    {
    }
    // Lines whose bytes `run` holds are not sorted: each goes after the run's last line of the
    // same bytes (InRun), and Run gives the others.
    Sorter(const TLineTable& table, const std::vector<std::uint32_t>* order, std::string_view codePage, const TRun& run)
        : TLinesToSort(table, order, codePage), run_(&run)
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

    // The lines the run holds, each as its place in the run (the run's lines that go before it
    // or with it) above its number, in the order of their places: counted out by their groups'
    // ranks on all cores, as the groups are far fewer than the lines. Lines of one group may
    // trade places, which their equal bytes do not show.
    std::vector<std::uint64_t> InRun() const
    {
        std::vector<std::uint64_t> placed;
        if (inRunLines_.empty())
            return placed;
        const auto eachLine = [&](const auto& f) {
            ForEachPiece(inRunLines_.size(), PieceLines / 64, [&](std::size_t begin, std::size_t end) {
                for (std::size_t w = begin; w < end; ++w)
                    for (std::uint64_t bits = inRunLines_[w]; bits; bits &= bits - 1)
                        f(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            });
        };
        std::vector<std::uint32_t> next(inRunPlaces_.size() + 1, 0);
        eachLine([&](std::size_t k) {
            std::atomic_ref<std::uint32_t>(next[groups_[k] + 1]).fetch_add(1, std::memory_order_relaxed);
        });
        std::partial_sum(next.begin(), next.end(), next.begin());
        ReserveHuge(placed, inRunCount_);
        placed.resize(inRunCount_);
        eachLine([&](std::size_t k) {
            const std::uint32_t at = std::atomic_ref<std::uint32_t>(next[groups_[k]]).fetch_add(1, std::memory_order_relaxed);
            placed[at] = (std::uint64_t{inRunPlaces_[groups_[k]]} << 32) | Number(k);
        });
        return placed;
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
        Work::BeginStage(TWorkStage::Sort, 3 * std::uint64_t{n} + (run_ ? run_->count : 0));
        ReserveHuge(groups_, n);
        groups_.resize(n);
        const std::size_t estimate = EstimateDistinct();
        // At most two thirds full, so that a search ends within a few cells.
        std::size_t capacity = std::bit_ceil(std::max<std::size_t>(64, estimate + estimate / 2));
        std::vector<std::uint64_t> cells;
        for (;;) {
            ReserveHuge(cells, capacity);
            cells.resize(capacity);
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
        const std::size_t mask = cells.size() - 1, count = run_->count, words = (count + 63) / 64;
        const std::vector<std::uint64_t>& repeats = *run_->repeats;
        inRun_.assign(cells.size(), 0);
        heldLines_.assign(words, 0);
        ForEachPiece(words, PieceLines / 64, [&](std::size_t begin, std::size_t end) {
            std::size_t lines[Batch];
            std::uint64_t hashes[Batch];
            std::size_t batch = 0;
            const auto lookUp = [&] {
                for (std::size_t b = 0; b < batch; ++b) {
                    hashes[b] = HashOf(run_->Line(lines[b]));
                    __builtin_prefetch(cells.data() + (hashes[b] & mask));
                }
                for (std::size_t b = 0; b < batch; ++b) {
                    const std::string_view line = run_->Line(lines[b]);
                    for (std::size_t at = static_cast<std::size_t>(hashes[b]) & mask; cells[at]; at = (at + 1) & mask) {
                        const std::uint64_t seen = cells[at];
                        if ((seen & TagBits) == (hashes[b] & TagBits) && LineAt((seen & ~TagBits) - 1) == line) {
                            inRun_[at] = static_cast<std::uint32_t>(lines[b] + 1);
                            // The piece's own word: no other piece writes it.
                            heldLines_[lines[b] / 64] |= std::uint64_t{1} << (lines[b] % 64);
                            break;
                        }
                    }
                }
                batch = 0;
            };
            for (std::size_t w = begin; w < end; ++w) {
                // Line i is the last of its bytes where line i + 1 is no repeat, or there is none.
                const std::uint64_t nextRepeats = repeats[w] >> 1 | (w + 1 < repeats.size() ? repeats[w + 1] << 63 : 0);
                std::uint64_t lasts = ~nextRepeats;
                if (w + 1 == words && count % 64)
                    lasts &= (std::uint64_t{1} << (count % 64)) - 1;
                for (; lasts; lasts &= lasts - 1) {
                    lines[batch++] = w * 64 + static_cast<std::size_t>(std::countr_zero(lasts));
                    if (batch == Batch)
                        lookUp();
                }
            }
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
            // The cells of a batch of lines are fetched together, so that their waits overlap.
            std::uint64_t hashes[Batch];
            for (std::size_t from = begin; from < end; from += Batch) {
                const std::size_t to = std::min(end, from + Batch);
                for (std::size_t k = from; k < to; ++k) {
                    hashes[k - from] = HashOf(LineAt(k));
                    __builtin_prefetch(cells.data() + (hashes[k - from] & mask));
                }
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
                        if ((seen & TagBits) == (mine & TagBits) && LineAt((seen & ~TagBits) - 1) == line) {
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
            for (std::size_t k = begin; k < end; ++k) {
                if (k + Batch < end)
                    __builtin_prefetch(cells.data() + groups_[k + Batch]);
                const std::uint32_t cell = groups_[k];
                groups_[k] = static_cast<std::uint32_t>(cells[cell]);
                if (inRun(cell)) {
                    SetBit(inRunLines_, k);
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
        ResolveTies(recs);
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

    // Lines that tie on the start of their keys go on by later key bytes, or by the order's
    // comparison, which starts from just before the lines' first difference. Where each tie
    // starts is marked first, a bit a record, so that sorting one tie changes nothing another
    // piece reads.
    void ResolveTies(std::span<Rec> recs) const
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
        const auto resolve = [&](std::span<Rec> run, TAnsiCollator& collator, TCores cores) {
            if (KeyEnds(run[0]))
                SortEqualKeys(run, collator);
            else if (!SortByLaterKeys(run, ChunkBytes, collator))
                SortByComparison(run, collator, cores);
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
            Work::AddDone(alone);
        });
        for (const std::span<Rec> run : big) {
            TAnsiCollator own(codePage_);
            resolve(run, own, TCores::All);
        }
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
            ForEachPiece(run.size(), PieceLines, [&](std::size_t begin, std::size_t end) {
                TAnsiCollator own(codePage_);
                if (covered.load(std::memory_order_relaxed) && !key(begin, end, own))
                    covered = false;
            });
            if (!covered)
                return false;
            tbb::parallel_sort(run.begin(), run.end(), ByChunk{});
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

    // Each group's lines take the group's place, in the order they came in. Where counting each
    // group's lines in every chunk of the lines costs under a byte a line, the chunks place
    // their lines side by side; else each line takes the next place of its group as it comes.
    // Only lines of equal bytes can then trade places, which shows in nothing the list holds.
    std::vector<std::uint32_t> Spread(THugeBlock& order)
    {
        const std::size_t n = count_;
        const std::span<const std::uint32_t> sorted = Sorted(order);
        const std::size_t u = sorted.size();
        Work::BeginStage(TWorkStage::Sort, n);
        const auto threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
        const std::size_t chunks = std::min({4 * threads, n / (4 * u), n / PieceLines + 1});
        // Each chunk's next place in each group.
        std::vector<std::uint32_t> next(std::max<std::size_t>(chunks, 1) * u, 0);
        const auto chunkStart = [&](std::size_t c) { return n * c / chunks; };
        const auto eachChunk = [&](const auto& f) {
            ForEachPiece(chunks, 1, [&](std::size_t begin, std::size_t end) {
                for (std::size_t c = begin; c < end; ++c)
                    for (std::size_t at = chunkStart(c); at < chunkStart(c + 1); at += PieceLines) {
                        Work::CheckCancel();
                        f(c, at, std::min(chunkStart(c + 1), at + PieceLines));
                    }
            });
        };
        if (chunks >= 2) {
            eachChunk([&](std::size_t c, std::size_t begin, std::size_t end) {
                std::uint32_t* const mine = next.data() + c * u;
                for (std::size_t k = begin; k < end; ++k)
                    if (!IsInRun(k))
                        ++mine[groups_[k]];
            });
        } else {
            ForEachPiece(n, PieceLines, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k)
                    if (!IsInRun(k))
                        std::atomic_ref<std::uint32_t>(next[groups_[k]]).fetch_add(1, std::memory_order_relaxed);
            });
        }
        const std::size_t columns = std::max<std::size_t>(chunks, 1);
        std::uint32_t place = 0;
        for (const std::uint32_t g : sorted)
            for (std::size_t c = 0; c < columns; ++c)
                place += std::exchange(next[c * u + g], place);
        // The order of the groups is needed no more: its room goes before the lines' takes its own.
        order.Free();
        std::vector<std::uint32_t> out;
        ReserveHuge(out, n - inRunCount_);
        out.resize(n - inRunCount_);
        if (chunks >= 2) {
            eachChunk([&](std::size_t c, std::size_t begin, std::size_t end) {
                std::uint32_t* const mine = next.data() + c * u;
                for (std::size_t k = begin; k < end; ++k)
                    if (!IsInRun(k))
                        out[mine[groups_[k]]++] = Number(k);
                Work::AddDone(end - begin);
            });
        } else {
            ForEachPiece(n, PieceLines, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k) {
                    if (IsInRun(k))
                        continue;
                    if (k + Batch < end)
                        __builtin_prefetch(next.data() + groups_[k + Batch]);
                    out[std::atomic_ref<std::uint32_t>(next[groups_[k]]).fetch_add(1, std::memory_order_relaxed)] = Number(k);
                }
                Work::AddDone(end - begin);
            });
        }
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

// Files sorted again are often in order already, reversed, or in order with new lines at the
// end. Before anything else, one comparison of each line with the next finds how far the lines
// run in order either way; each piece of them stops at its first step against both, so lines in
// no order cost a few comparisons a piece. Lines in order come back as they are and reversed ones
// turned round, where equal lines show no difference. A run in order of at least half the lines
// is kept; the rest is sorted and merged into it, each of its lines finding its place in the run
// with a few comparisons, from where the one before it went. New lines the run holds already,
// found through the rest's hash table, need neither a key nor a comparison: they go right after
// the run's last line of the same bytes.
class Runs : TLinesToSort {
public:
    Runs(const TLineTable& table, const std::vector<std::uint32_t>* order, std::string_view codePage)
        : TLinesToSort(table, order, codePage)
    {
    }

    std::vector<std::uint32_t> Sort()
    {
        const std::size_t n = count_;
        {
            TWorkShare check(0.0, 0.2);
            Find();
        }
        std::vector<std::uint32_t> out;
        if (up_ == n || down_ == n) {
            ReserveHuge(out, n);
            out.resize(n);
            ForEachPiece(n, PieceLines, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k)
                    out[k] = Number(up_ == n ? k : n - 1 - k);
            });
            return out;
        }
        if (up_ < n / 2) {
            TWorkShare sort(0.2, 1.0);
            return Sorter(table_, order_, codePage_).Run();
        }
        std::vector<std::uint32_t> rest(n - up_);
        for (std::size_t k = up_; k < n; ++k)
            rest[k - up_] = Number(k);
        const TRun run{&table_, order_, up_, &repeats_};
        std::vector<std::uint32_t> sorted;
        std::vector<std::uint64_t> inRun;
        {
            TWorkShare sort(0.2, 0.9);
            Sorter sorter(table_, &rest, codePage_, run);
            sorted = sorter.Run();
            inRun = sorter.InRun();
        }
        std::vector<std::uint32_t>().swap(rest);
        TWorkShare merge(0.9, 1.0);
        return Merge(sorted, inRun);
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
            for (std::size_t k = begin + 1; k <= end && !(upEnded && downEnded); ++k) {
                Tick();
                const int c = collator.Compare(LineAt(k - 1), LineAt(k));
                if (c == 0)
                    SetBit(repeats_, k);
                if (c > 0 && !upEnded) {
                    upEnded = true;
                    lower(up, k);
                } else if (c < 0 && !downEnded) {
                    downEnded = true;
                    lower(down, k);
                }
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
    // hold, in order; `inRun` the others, with their places.
    std::vector<std::uint32_t> Merge(const std::vector<std::uint32_t>& sorted, const std::vector<std::uint64_t>& inRun) const
    {
        const std::size_t n = count_;
        Work::BeginStage(TWorkStage::Sort, 2 * (std::uint64_t{sorted.size()} + inRun.size()));
        std::vector<std::uint32_t> placesOfSorted(sorted.size());
        Place(sorted, placesOfSorted);
        // Both by their places; a line the run holds before those that go after its bytes.
        const std::size_t m = sorted.size() + inRun.size();
        std::vector<std::uint32_t> rest(m), places(m);
        for (std::size_t i = 0, j = 0, k = 0; k < m; ++k) {
            if (j < inRun.size() && (i == sorted.size() || (inRun[j] >> 32) <= placesOfSorted[i])) {
                places[k] = static_cast<std::uint32_t>(inRun[j] >> 32);
                rest[k] = static_cast<std::uint32_t>(inRun[j++]);
            } else {
                places[k] = placesOfSorted[i];
                rest[k] = sorted[i++];
            }
        }
        Work::AddDone(inRun.size());
        std::vector<std::uint32_t> out;
        ReserveHuge(out, n);
        out.resize(n);
        ForEachPiece(m, PieceLines, [&](std::size_t begin, std::size_t end) {
            std::size_t k = begin == 0 ? 0 : places[begin - 1];
            for (std::size_t j = begin; j < end; ++j) {
                for (; k < places[j]; ++k)
                    out[k + j] = Number(k);
                out[places[j] + j] = rest[j];
            }
            if (end == m)
                for (; k < up_; ++k)
                    out[k + m] = Number(k);
            Work::AddDone(end - begin);
        });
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
                if (j == begin || line != table_.Line(rest[j - 1]))
                    at = PlaceInRun(line, at, j != begin, collator);
                places[j] = static_cast<std::uint32_t>(at);
            }
            Work::AddDone(end - begin);
        });
    }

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
    return Runs(table, order, codePage).Sort();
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
