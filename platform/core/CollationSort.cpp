#include "platform/core/CollationSort.h"

#include "platform/core/AnsiCollator.h"
#include "platform/core/HugePages.h"
#include "platform/core/TWork.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

// Repeated lines are grouped first, by a hash and their bytes, so ICU sees each distinct line
// once. The distinct lines are ordered by the first stretch of their collation keys; lines
// that tie on it get a longer stretch from where the tie ends, and so on, the stretch growing
// each round so that long shared starts cost little more than one pass. Lines whose whole
// keys are equal go by their bytes. The groups then spread back out, in the order they came in.

namespace {

constexpr std::size_t ChunkBytes = 12;
// Lines handled between two looks at the cancel request: a few milliseconds of work.
constexpr std::size_t PieceLines = 1 << 14;
// A tie this big spreads its own work over the cores; smaller ones share them.
constexpr std::size_t ParallelLines = 1 << 15;
constexpr std::size_t MinWindow = 16;
constexpr std::size_t MinWindowBudget = std::size_t{64} << 20;
// Lines still tied this deep into their keys share a long start; ICU compares two such lines
// from just before their first difference, for less than making more of their keys.
constexpr std::size_t CompareDepth = 96;
// ICU makes any stretch of a key from a pass over the line's whole first level: for long lines
// each round costs a pass, where a comparison stops at their first difference.
constexpr std::size_t CompareLength = 4096;
// A few tied lines are sorted by comparisons at once: fewer calls to ICU than another round.
constexpr std::size_t CompareLines = 16;

// One stretch of a line's key, in the order of the key's bytes, then a number: the first 8
// bytes in `high`, the last 4 above the number in `tail`, so that two integer comparisons order
// records.
struct Rec {
    std::uint64_t high;
    std::uint64_t tail;

    std::uint32_t Low() const noexcept { return static_cast<std::uint32_t>(tail >> 32); }
    std::uint32_t Index() const noexcept { return static_cast<std::uint32_t>(tail); }
};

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
        return a.high != b.high ? a.high < b.high : a.tail < b.tail;
    }
};

bool SameChunk(const Rec& a, const Rec& b) noexcept
{
    return a.high == b.high && a.Low() == b.Low();
}

// A key has no zero bytes, so a zero in the stretch's last byte means the key ended inside it.
bool KeyEnds(const Rec& r) noexcept
{
    return (r.Low() & 0xFFu) == 0;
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

// A stretch of tied lines, and whether their keys ended inside it (then they are equal).
struct Tie {
    std::size_t begin, end;
    bool ended;
};

class Sorter {
public:
    Sorter(std::span<TLineRef> lines, const char* text, std::string_view codePage)
        : lines_(lines), text_(text), codePage_(codePage)
    {
    }

    void Run()
    {
        const std::size_t n = lines_.size();
        Work::BeginStage(TWorkStage::Sort, 4 * n);
        std::vector<Rec> members = Group();
        const std::size_t u = heads_.size();
        Work::BeginStage(TWorkStage::Sort, 2 * n + 2 * u);
        Work::SetDone(n);

        std::vector<Rec> recs;
        ReserveHuge(recs, u);
        recs.resize(u);
        ForEachPiece(u, PieceLines, [&](std::size_t begin, std::size_t end) {
            TAnsiCollator collator(codePage_);
            for (std::size_t g = begin; g < end; ++g) {
                std::uint8_t bytes[ChunkBytes] = {};
                collator.KeyPart(Line(g), 0, bytes, ChunkBytes);
                std::uint64_t high = 0;
                for (std::size_t i = 0; i < 8; ++i)
                    high = (high << 8) | bytes[i];
                std::uint32_t low = 0;
                for (std::size_t i = 8; i < ChunkBytes; ++i)
                    low = (low << 8) | bytes[i];
                recs[g] = {high, (std::uint64_t{low} << 32) | g};
            }
            Work::AddDone(end - begin);
        });
        tbb::parallel_sort(recs.begin(), recs.end(), ByChunk{});
        std::vector<Tie> ties;
        for (std::size_t b = 0; b < u;) {
            std::size_t e = b + 1;
            while (e < u && SameChunk(recs[e], recs[b]))
                ++e;
            if (e - b > 1)
                ties.push_back({b, e, KeyEnds(recs[b])});
            else
                Work::AddDone(1);
            b = e;
        }
        ResolveTies(recs, ties, ChunkBytes, nullptr);
        Spread(recs, members);
    }

private:
    // The first line of group g.
    std::string_view Line(std::size_t g) const noexcept { return lines_[heads_[g]].In(text_); }
    std::string_view Line(const Rec& r) const noexcept { return Line(r.Index()); }

    // Sorts the lines' numbers by a hash of each line; numbers are kept in each record's tail
    // and its group in `high`.
    std::vector<Rec> Group()
    {
        const std::size_t n = lines_.size();
        std::vector<Rec> members;
        ReserveHuge(members, n);
        members.resize(n);
        std::atomic<std::size_t> textEnd{0};
        ForEachPiece(n, PieceLines, [&](std::size_t begin, std::size_t end) {
            std::size_t last = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const std::string_view line = lines_[i].In(text_);
                members[i] = {std::hash<std::string_view>{}(line), i};
                last = std::max(last, lines_[i].Offset() + line.size());
            }
            for (std::size_t seen = textEnd.load(); seen < last && !textEnd.compare_exchange_weak(seen, last);) {
            }
        });
        windowBudget_ = std::max(MinWindowBudget, textEnd.load() / 4);
        tbb::parallel_sort(members.begin(), members.end(), ByChunk{});
        const auto lineOf = [&](std::size_t i) { return lines_[members[i].Index()].In(text_); };
        // A group starts where the hash or the bytes change; repeats of one line whose hash some
        // other line shares may form more than one group, each in the order the lines came in.
        std::vector<std::uint8_t> starts(n);
        ForEachPiece(n, PieceLines, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                starts[i] = i == 0 || members[i].high != members[i - 1].high || lineOf(i) != lineOf(i - 1);
            Work::AddDone(end - begin);
        });
        // Groups are numbered in the order their first lines came, so that reading them one
        // after another walks the text from its start to its end.
        std::vector<std::uint32_t> rank(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (starts[i])
                rank[members[i].Index()] = 1;
        std::uint32_t groups = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t head = rank[i];
            rank[i] = groups;
            groups += head;
        }
        heads_.resize(groups);
        firsts_.resize(groups);
        counts_.assign(groups, 0);
        std::uint32_t g = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (starts[i]) {
                g = rank[members[i].Index()];
                heads_[g] = members[i].Index();
                firsts_[g] = static_cast<std::uint32_t>(i);
            }
            members[i].high = g;
            ++counts_[g];
        }
        return members;
    }

    void ResolveTies(std::span<Rec> recs, const std::vector<Tie>& ties, std::size_t depth, TAnsiCollator* collator) const
    {
        const auto resolve = [&](const Tie& t, TAnsiCollator* c) {
            const std::span<Rec> run = recs.subspan(t.begin, t.end - t.begin);
            if (t.ended)
                SortEqualKeys(run);
            else
                ResolveWindows(run, depth, c);
        };
        if (collator) {
            for (const Tie& t : ties)
                resolve(t, collator);
            return;
        }
        std::vector<Tie> small;
        for (const Tie& t : ties) {
            if (t.end - t.begin >= ParallelLines)
                resolve(t, nullptr);
            else
                small.push_back(t);
        }
        ForEachPiece(small.size(), std::max<std::size_t>(16, small.size() / 64 + 1), [&](std::size_t begin, std::size_t end) {
            TAnsiCollator own(codePage_);
            for (std::size_t i = begin; i < end; ++i)
                resolve(small[i], &own);
        });
    }

    // The lines of `run` share the first `depth` bytes of their keys, and no key ends there.
    // Without a collator the run is big enough to spread over the cores itself.
    void ResolveWindows(std::span<Rec> run, std::size_t depth, TAnsiCollator* collator) const
    {
        if (run.size() <= CompareLines || depth >= CompareDepth || Line(run.front()).size() >= CompareLength) {
            SortByComparison(run, collator);
            return;
        }
        const std::size_t m = run.size();
        const std::size_t w = std::clamp(windowBudget_ / m, MinWindow, std::max(MinWindow, 2 * depth));
        std::vector<std::uint8_t> windows(m * w);
        std::vector<std::uint32_t> lengths(m);
        const auto load = [&](std::size_t begin, std::size_t end, TAnsiCollator& c) {
            for (std::size_t i = begin; i < end; ++i)
                lengths[i] = static_cast<std::uint32_t>(c.KeyPart(Line(run[i]), depth, &windows[i * w], w));
        };
        const auto less = [&](std::uint32_t a, std::uint32_t b) {
            Tick();
            const int c = std::memcmp(&windows[a * w], &windows[b * w], std::min(lengths[a], lengths[b]));
            return c != 0 ? c < 0 : lengths[a] < lengths[b];
        };
        std::vector<std::uint32_t> order(m);
        std::iota(order.begin(), order.end(), 0u);
        if (collator) {
            Work::CheckCancel();
            load(0, m, *collator);
            std::sort(order.begin(), order.end(), less);
        } else {
            ForEachPiece(m, PieceLines, [&](std::size_t begin, std::size_t end) {
                TAnsiCollator own(codePage_);
                load(begin, end, own);
            });
            tbb::parallel_sort(order.begin(), order.end(), less);
        }
        std::vector<Tie> ties;
        for (std::size_t b = 0; b < m;) {
            std::size_t e = b + 1;
            while (e < m && !less(order[b], order[e]))
                ++e;
            if (e - b > 1)
                ties.push_back({b, e, lengths[order[b]] < w});
            else
                Work::AddDone(1);
            b = e;
        }
        std::vector<Rec> sorted(m);
        for (std::size_t i = 0; i < m; ++i)
            sorted[i] = run[order[i]];
        std::copy(sorted.begin(), sorted.end(), run.begin());
        // Free before going deeper.
        std::vector<std::uint8_t>().swap(windows);
        std::vector<std::uint32_t>().swap(order);
        std::vector<Rec>().swap(sorted);
        ResolveTies(run, ties, depth + w, collator);
    }

    // The order's own comparison, then the order the lines came in.
    void SortByComparison(std::span<Rec> run, TAnsiCollator* collator) const
    {
        const auto less = [&](const Rec& a, const Rec& b, TAnsiCollator& c) {
            Tick();
            if (const int r = c.Compare(Line(a), Line(b)); r != 0)
                return r < 0;
            return heads_[a.Index()] < heads_[b.Index()];
        };
        if (collator) {
            std::sort(run.begin(), run.end(), [&](const Rec& a, const Rec& b) { return less(a, b, *collator); });
        } else {
            tbb::enumerable_thread_specific<std::unique_ptr<TAnsiCollator>> collators;
            tbb::parallel_sort(run.begin(), run.end(), [&](const Rec& a, const Rec& b) {
                auto& own = collators.local();
                if (!own)
                    own = std::make_unique<TAnsiCollator>(codePage_);
                return less(a, b, *own);
            });
        }
        Work::AddDone(run.size());
    }

    // Lines whose whole keys are equal: by their bytes, then the order they came in.
    void SortEqualKeys(std::span<Rec> run) const
    {
        std::sort(run.begin(), run.end(), [&](const Rec& a, const Rec& b) {
            Tick();
            if (const int c = Line(a).compare(Line(b)); c != 0)
                return c < 0;
            return heads_[a.Index()] < heads_[b.Index()];
        });
        Work::AddDone(run.size());
    }

    // Each group's lines, in the order they came in, take the group's place. The records first
    // take their line and its new place, then the lines go there: no second copy of the lines,
    // and nothing in `lines_` changes before the last step, which cannot fail.
    void Spread(std::vector<Rec>& recs, std::vector<Rec>& members)
    {
        std::vector<std::uint32_t> place(recs.size());
        std::uint32_t next = 0;
        for (const Rec& r : recs) {
            const std::uint32_t g = r.Index();
            place[g] = next;
            next += counts_[g];
        }
        std::vector<Rec>().swap(recs);
        ForEachPiece(members.size(), PieceLines * 4, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const auto g = static_cast<std::size_t>(members[i].high);
                const std::uint64_t to = place[g] + (i - firsts_[g]);
                const TLineRef line = lines_[members[i].Index()];
                members[i] = {line.Offset(), (std::uint64_t{line.length} << 32) | to};
            }
        });
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, members.size(), PieceLines * 4),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin(); i < r.end(); ++i)
                                  lines_[members[i].Index()] = TLineRef::At(static_cast<std::size_t>(members[i].high), members[i].Low());
                          });
        Work::AddDone(members.size());
    }

    std::span<TLineRef> lines_;
    const char* text_;
    std::string_view codePage_;
    // For each group: its first line, where its lines start among the members, how many.
    std::vector<std::uint32_t> heads_, firsts_, counts_;
    std::size_t windowBudget_ = MinWindowBudget;
};

} // namespace

void SortLines(std::span<TLineRef> lines, const char* text, std::string_view codePage)
{
    if (lines.size() < 2)
        return;
    Sorter(lines, text, codePage).Run();
}
