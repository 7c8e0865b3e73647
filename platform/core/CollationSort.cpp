#include "platform/core/CollationSort.h"

#include "platform/core/AnsiCollator.h"
#include "platform/core/HugePages.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Most lines differ within the first few characters, so each line first gets only the start of
// its collation key. Lines that tie on it get the next stretch, and so on; after a few rounds
// the few lines still tied get their whole keys.

namespace {

constexpr std::size_t ChunkBytes = 12;
// Past this depth, whole keys cost less than asking ICU again from the start for each stretch.
constexpr std::size_t WholeKeyDepth = 4 * ChunkBytes;
// A run of ties this long spreads its own work over the cores; shorter ones share them.
constexpr std::size_t ParallelLines = 1 << 15;

// One stretch of a line's key, in the order of the key's bytes, then the line's position: the
// first 8 bytes in `high`, the last 4 above the position in `tail`, so that two integer
// comparisons order records.
struct Rec {
    std::uint64_t high;
    std::uint64_t tail;

    std::uint32_t Low() const noexcept { return static_cast<std::uint32_t>(tail >> 32); }
    std::uint32_t Index() const noexcept { return static_cast<std::uint32_t>(tail); }
    void Set(std::uint64_t h, std::uint32_t low, std::uint32_t index) noexcept
    {
        high = h;
        tail = (std::uint64_t{low} << 32) | index;
    }
};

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

// Runs f(begin, end) over pieces of [0, count) on all cores; a failure in any piece stops the
// rest and is raised here.
template <class F>
void ForEachPiece(std::size_t count, std::size_t piece, const F& f)
{
    if (count <= piece) {
        if (count)
            f(std::size_t{0}, count);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, piece),
                      [&](const tbb::blocked_range<std::size_t>& r) { f(r.begin(), r.end()); });
}

class Sorter {
public:
    Sorter(std::span<TLineRef> lines, const char* text, std::string_view codePage)
        : lines_(lines), text_(text), codePage_(codePage)
    {
    }

    void Run()
    {
        const std::size_t n = lines_.size();
        std::vector<Rec> recs;
        ReserveHuge(recs, n);
        recs.resize(n);
        ForEachPiece(n, 1 << 14, [&](std::size_t begin, std::size_t end) {
            TAnsiCollator collator(codePage_);
            for (std::size_t i = begin; i < end; ++i) {
                recs[i].tail = i;
                Load(recs[i], 0, collator);
            }
        });
        tbb::parallel_sort(recs.begin(), recs.end(), ByChunk{});
        ResolveTies(recs, ChunkBytes);
        Permute(recs);
    }

private:
    std::string_view Line(const Rec& r) const noexcept { return lines_[r.Index()].In(text_); }

    void Load(Rec& r, std::size_t depth, TAnsiCollator& collator) const
    {
        std::uint8_t bytes[ChunkBytes] = {};
        collator.KeyPart(Line(r), depth, bytes, ChunkBytes);
        std::uint64_t high = 0;
        for (std::size_t i = 0; i < 8; ++i)
            high = (high << 8) | bytes[i];
        std::uint32_t low = 0;
        for (std::size_t i = 8; i < ChunkBytes; ++i)
            low = (low << 8) | bytes[i];
        r.Set(high, low, r.Index());
    }

    // `recs` is sorted by its stretch; every run of equal stretches still needs ordering.
    void ResolveTies(std::span<Rec> recs, std::size_t depth) const
    {
        // Four bytes a line at most, however the ties fall.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> small;
        for (std::size_t b = 0; b < recs.size();) {
            std::size_t e = b + 1;
            while (e < recs.size() && SameChunk(recs[e], recs[b]))
                ++e;
            if (e - b >= ParallelLines)
                Resolve(recs.subspan(b, e - b), depth, nullptr);
            else if (e - b > 1)
                small.emplace_back(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e));
            b = e;
        }
        ForEachPiece(small.size(), std::max<std::size_t>(64, small.size() / 64 + 1),
                     [&](std::size_t begin, std::size_t end) {
                         TAnsiCollator collator(codePage_);
                         for (std::size_t i = begin; i < end; ++i)
                             Resolve(recs.subspan(small[i].first, small[i].second - small[i].first), depth,
                                     &collator);
                     });
    }

    // The lines of `run` share the first `depth` bytes of their keys. Without a collator the run
    // is big enough to spread over the cores itself.
    void Resolve(std::span<Rec> run, std::size_t depth, TAnsiCollator* collator) const
    {
        const std::string_view first = Line(run.front());
        // Identical lines are already in the order they came in.
        if (std::all_of(run.begin() + 1, run.end(), [&](const Rec& r) { return Line(r) == first; }))
            return;
        if (KeyEnds(run.front())) {
            SortByBytes(run);
            return;
        }
        if (depth >= WholeKeyDepth) {
            SortByWholeKeys(run, collator);
            return;
        }
        if (collator) {
            GroupRepeats(run, 0, run.size());
            std::sort(run.begin(), run.end(), ByChunk{});
            for (std::size_t i = 0; i < run.size(); ++i)
                LoadOnce(run, i, i > 0, depth, *collator);
            std::sort(run.begin(), run.end(), ByChunk{});
            for (std::size_t b = 0; b < run.size();) {
                std::size_t e = b + 1;
                while (e < run.size() && SameChunk(run[e], run[b]))
                    ++e;
                if (e - b > 1)
                    Resolve(run.subspan(b, e - b), depth + ChunkBytes, collator);
                b = e;
            }
            return;
        }
        ForEachPiece(run.size(), 1 << 14, [&](std::size_t begin, std::size_t end) { GroupRepeats(run, begin, end); });
        tbb::parallel_sort(run.begin(), run.end(), ByChunk{});
        ForEachPiece(run.size(), 1 << 14, [&](std::size_t begin, std::size_t end) {
            TAnsiCollator own(codePage_);
            for (std::size_t i = begin; i < end; ++i)
                LoadOnce(run, i, i > begin, depth, own);
        });
        tbb::parallel_sort(run.begin(), run.end(), ByChunk{});
        ResolveTies(run, depth + ChunkBytes);
    }

    bool ByBytes(const Rec& a, const Rec& b) const noexcept
    {
        if (const int c = Line(a).compare(Line(b)); c != 0)
            return c < 0;
        return a.Index() < b.Index();
    }

    void SortByBytes(std::span<Rec> run) const
    {
        std::sort(run.begin(), run.end(), [&](const Rec& a, const Rec& b) { return ByBytes(a, b); });
    }

    // Repeated lines tie to the end, so ICU need be asked only once for each distinct line. The
    // stretch is about to be replaced: it holds a hash of the line meanwhile, so that sorting by
    // it brings repeats together cheaply.
    void GroupRepeats(std::span<Rec> run, std::size_t begin, std::size_t end) const noexcept
    {
        for (std::size_t i = begin; i < end; ++i) {
            // Length, first and last eight bytes: cheap, and equal for repeats. Lines that merely
            // share them are told apart when the stretch is copied.
            const std::string_view line = Line(run[i]);
            std::uint64_t head = 0, last = 0;
            const std::size_t n = std::min<std::size_t>(line.size(), 8);
            std::memcpy(&head, line.data(), n);
            std::memcpy(&last, line.data() + line.size() - n, n);
            run[i].Set(head ^ (last * 0x9E3779B97F4A7C15u), static_cast<std::uint32_t>(line.size()), run[i].Index());
        }
    }

    // After GroupRepeats and a sort, a line equal to the one before takes its stretch; `copy`
    // says whether run[i - 1] may be copied from.
    void LoadOnce(std::span<Rec> run, std::size_t i, bool copy, std::size_t depth, TAnsiCollator& collator) const
    {
        if (copy && Line(run[i]) == Line(run[i - 1])) {
            run[i].Set(run[i - 1].high, run[i - 1].Low(), run[i].Index());
            return;
        }
        Load(run[i], depth, collator);
    }

    // Lines that tie for long: group the identical ones, then order the groups by whole key.
    void SortByWholeKeys(std::span<Rec> run, TAnsiCollator* collator) const
    {
        SortByBytes(run);
        struct Group {
            std::size_t keyOffset, keyLength, begin, end;
        };
        std::unique_ptr<TAnsiCollator> own;
        if (!collator) {
            own = std::make_unique<TAnsiCollator>(codePage_);
            collator = own.get();
        }
        std::string keys;
        std::vector<Group> groups;
        for (std::size_t b = 0; b < run.size();) {
            std::size_t e = b + 1;
            while (e < run.size() && Line(run[e]) == Line(run[b]))
                ++e;
            const std::size_t start = keys.size();
            collator->AppendSortKey(Line(run[b]), keys);
            groups.push_back({start, keys.size() - start, b, e});
            b = e;
        }
        // Stable: groups with equal keys stay in the order of their bytes.
        std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
            return std::string_view(keys.data() + a.keyOffset, a.keyLength) <
                   std::string_view(keys.data() + b.keyOffset, b.keyLength);
        });
        std::vector<Rec> ordered;
        ordered.reserve(run.size());
        for (const Group& g : groups)
            ordered.insert(ordered.end(), run.begin() + static_cast<std::ptrdiff_t>(g.begin),
                           run.begin() + static_cast<std::ptrdiff_t>(g.end));
        std::copy(ordered.begin(), ordered.end(), run.begin());
    }

    // lines[i] = old lines[recs[i].Index()]. The stretches are no longer needed, so each record
    // first takes its line's place, then the places go back in order: no second copy of the
    // lines, and both passes run on all cores.
    void Permute(std::vector<Rec>& recs) const
    {
        ForEachPiece(recs.size(), 1 << 16, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const TLineRef line = lines_[recs[i].Index()];
                recs[i].high = line.Offset();
                recs[i].tail = line.length;
            }
        });
        ForEachPiece(recs.size(), 1 << 16, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                lines_[i] = TLineRef::At(static_cast<std::size_t>(recs[i].high), static_cast<std::uint32_t>(recs[i].tail));
        });
    }

    std::span<TLineRef> lines_;
    const char* text_;
    std::string_view codePage_;
};

} // namespace

void SortLines(std::span<TLineRef> lines, const char* text, std::string_view codePage)
{
    if (lines.size() < 2)
        return;
    Sorter(lines, text, codePage).Run();
}
