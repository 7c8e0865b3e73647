#include "platform/core/CollationSort.h"

#include "platform/core/AnsiCollator.h"
#include "platform/core/HugePages.h"
#include "platform/core/TWork.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Repeated lines are grouped first, by a hash and their bytes, so ICU sees each distinct line
// once. The distinct lines are ordered by the first 28 bytes of their collation keys, with
// integer comparisons; lines that tie on them are sorted by ICU's comparison, which starts
// from just before the first difference, so long shared starts cost little. Lines whose whole
// keys are equal go by their bytes. The groups then spread back out, in the order they came in.

namespace {

// The key bytes each distinct line's record holds: 28, enough to tell most lines apart at once,
// for little more than ICU takes to make the first few.
constexpr std::size_t KeyWords = 3;
constexpr std::size_t ChunkBytes = KeyWords * 8 + 4;
// Lines handled between two looks at the cancel request: a few milliseconds of work.
constexpr std::size_t PieceLines = 1 << 14;
// A tie this big spreads its own work over the cores; smaller ones share them.
constexpr std::size_t ParallelLines = 1 << 15;
// Grouping the repeats puts lines in buckets of about this many by their hashes, in at most
// 2^MaxBucketBits buckets, counted in at most MaxChunks pieces of the lines.
constexpr std::size_t BucketLines = 512;
constexpr int MaxBucketBits = 15;
constexpr std::size_t MaxChunks = 64;

// A line's number under a 64-bit value: its hash while the repeats are grouped, its new place
// while the lines spread out.
struct Member {
    std::uint64_t high;
    std::uint64_t tail;

    std::uint32_t Low() const noexcept { return static_cast<std::uint32_t>(tail >> 32); }
    std::uint32_t Index() const noexcept { return static_cast<std::uint32_t>(tail); }
};

// The start of a distinct line's key, in the order of its bytes, then the line's group: the
// first bytes in `words`, the last 4 above the group in `tail`, so that integer comparisons
// order records.
struct Rec {
    std::uint64_t words[KeyWords];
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
    bool operator()(const Member& a, const Member& b) const noexcept
    {
        return a.high != b.high ? a.high < b.high : a.tail < b.tail;
    }
    bool operator()(const Rec& a, const Rec& b) const noexcept
    {
        for (std::size_t i = 0; i < KeyWords; ++i)
            if (a.words[i] != b.words[i])
                return a.words[i] < b.words[i];
        return a.tail < b.tail;
    }
};

bool SameChunk(const Rec& a, const Rec& b) noexcept
{
    return std::equal(a.words, a.words + KeyWords, b.words) && a.Low() == b.Low();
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
        std::vector<Member> members = Group();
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
                Rec& r = recs[g];
                for (std::size_t w = 0; w < KeyWords; ++w) {
                    r.words[w] = 0;
                    for (std::size_t i = 8 * w; i < 8 * w + 8; ++i)
                        r.words[w] = (r.words[w] << 8) | bytes[i];
                }
                std::uint32_t low = 0;
                for (std::size_t i = 8 * KeyWords; i < ChunkBytes; ++i)
                    low = (low << 8) | bytes[i];
                r.tail = (std::uint64_t{low} << 32) | g;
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
        ResolveTies(recs, ties);
        Spread(recs, members);
    }

private:
    // The first line of group g.
    std::string_view Line(std::size_t g) const noexcept { return lines_[heads_[g]].In(text_); }
    std::string_view Line(const Rec& r) const noexcept { return Line(r.Index()); }

    // Sorts the lines' numbers by a hash of each line; numbers are kept in each record's tail
    // and its group in `high`. The hash's top bits first place each line in its bucket, which
    // is small enough to sort in the cache; the hash is made twice, to count and to place, for
    // less than a second array of all the lines.
    std::vector<Member> Group()
    {
        const std::size_t n = lines_.size();
        std::vector<Member> members;
        ReserveHuge(members, n);
        members.resize(n);
        const int bits = std::min(static_cast<int>(std::bit_width(n / BucketLines)), MaxBucketBits);
        const std::size_t buckets = std::size_t{1} << bits;
        const auto bucketOf = [&](std::uint64_t hash) { return bits ? static_cast<std::size_t>(hash >> (64 - bits)) : 0; };
        const auto hashOf = [&](std::size_t i) { return std::hash<std::string_view>{}(lines_[i].In(text_)); };
        const std::size_t chunks = std::min(MaxChunks, n / PieceLines + 1);
        const auto chunkStart = [&](std::size_t c) { return n * c / chunks; };
        // Where each chunk's lines of each bucket go: counted, then summed bucket by bucket.
        std::vector<std::size_t> at(chunks * buckets, 0);
        ForEachPiece(chunks, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c)
                for (std::size_t i = chunkStart(c); i < chunkStart(c + 1); ++i)
                    ++at[c * buckets + bucketOf(hashOf(i))];
        });
        std::vector<std::size_t> bucketStart(buckets + 1, 0);
        for (std::size_t b = 0, sum = 0; b < buckets; ++b) {
            bucketStart[b] = sum;
            for (std::size_t c = 0; c < chunks; ++c)
                sum += std::exchange(at[c * buckets + b], sum);
        }
        bucketStart[buckets] = n;
        ForEachPiece(chunks, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c)
                for (std::size_t i = chunkStart(c); i < chunkStart(c + 1); ++i) {
                    const std::uint64_t hash = hashOf(i);
                    members[at[c * buckets + bucketOf(hash)]++] = {hash, i};
                }
        });
        std::vector<std::size_t>().swap(at);
        ForEachPiece(buckets, std::max<std::size_t>(1, buckets / 64), [&](std::size_t begin, std::size_t end) {
            std::sort(members.begin() + static_cast<std::ptrdiff_t>(bucketStart[begin]),
                      members.begin() + static_cast<std::ptrdiff_t>(bucketStart[end]), ByChunk{});
        });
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

    // Lines that tie on the start of their keys are sorted by comparisons, which ICU makes from
    // just before the lines' first difference: cheaper than making more of their keys.
    void ResolveTies(std::span<Rec> recs, const std::vector<Tie>& ties) const
    {
        const auto resolve = [&](const Tie& t, TAnsiCollator* c) {
            const std::span<Rec> run = recs.subspan(t.begin, t.end - t.begin);
            if (t.ended)
                SortEqualKeys(run);
            else
                SortByComparison(run, c);
        };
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

    // The order's own comparison, then the order the lines came in.
    void SortByComparison(std::span<Rec> run, TAnsiCollator* collator) const
    {
        const auto less = [](const Placed& a, const Placed& b, TAnsiCollator& c) {
            Tick();
            if (const int r = c.Compare(a.line, b.line); r != 0)
                return r < 0;
            return a.rec.Index() < b.rec.Index();
        };
        SortPlaced(run, [&](std::vector<Placed>& items) {
            if (collator) {
                std::sort(items.begin(), items.end(), [&](const Placed& a, const Placed& b) { return less(a, b, *collator); });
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

    // Lines whose whole keys are equal: by their bytes, then the order they came in.
    void SortEqualKeys(std::span<Rec> run) const
    {
        SortPlaced(run, [](std::vector<Placed>& items) {
            std::sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
                Tick();
                if (const int c = a.line.compare(b.line); c != 0)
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
        Work::AddDone(run.size());
    }

    // Each group's lines, in the order they came in, take the group's place. The records first
    // take their line and its new place, then the lines go there: no second copy of the lines,
    // and nothing in `lines_` changes before the last step, which cannot fail.
    void Spread(std::vector<Rec>& recs, std::vector<Member>& members)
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
};

} // namespace

void SortLines(std::span<TLineRef> lines, const char* text, std::string_view codePage)
{
    if (lines.size() < 2)
        return;
    Sorter(lines, text, codePage).Run();
}
