// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lines/LineFile.h"

#include "platform/core/text/LineRules.h"
#include "platform/core/save/TFileSaver.h"
#include "platform/core/TFileStream.h"
#include "platform/core/work/TWork.h"

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <vector>

TListBoxContent ReadLineContent(TFileStream& file, const TListBoxStrings& lines)
{
    TText text;
    {
        TWorkShare read(0.0, 0.3);
        const std::uint64_t total = std::max<std::uint64_t>(file.Size(), 1);
        Work::BeginStage(TWorkStage::Load, total);
        text = file.ReadToEnd();
        // A file that shrank or grew meanwhile still fills its part of the bar.
        Work::SetDone(total);
        Work::CheckCancel();
    }
    TWorkShare split(0.3, 1.0);
    // The buffer read becomes the list's own.
    return lines.Prepare(std::move(text));
}

namespace {

// A run of lines gathered into bytes of its own: those of lines [begin, gathered), with a CR LF
// after each. Lines [gathered, end) did not fit; the writer gathers and writes them itself.
struct TPiece {
    int begin = 0, end = 0, gathered = 0;
    std::string bytes;
};

// What a piece is meant to hold, and the most it may: lines past that are written as they are,
// so that a file of huge lines costs no more memory than one of short ones.
constexpr std::size_t PieceBytes = 256 << 10;
constexpr std::size_t PieceLimit = 2 * PieceBytes;
void Gather(const TStrings& lines, TPiece& piece)
{
    piece.bytes.reserve(std::min(PieceLimit, PieceBytes + PieceBytes / 4));
    piece.gathered = lines.AppendLines(piece.begin, piece.end, piece.bytes, SavedLineEnd, PieceLimit);
}

} // namespace

void WriteLineFile(const std::string& fileName, const TStrings& lines)
{
    TFileSaver file(fileName);
    const int count = lines.Count();
    Work::BeginStage(TWorkStage::Save, static_cast<std::uint64_t>(count));
    // Pieces are gathered on every core, each into its own bytes, and written in their order: the
    // wait for each line's memory, which limits the save, overlaps on all cores at once. Each
    // piece takes as many lines as hold PieceBytes at the length of a sample of them.
    const auto cores = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
    constexpr int Samples = 64;
    std::uint64_t sampled = 0;
    for (int k = 0; k < Samples && count > 0; ++k)
        sampled += lines.Get(static_cast<int>(static_cast<std::int64_t>(count) * k / Samples)).size() + 2;
    const auto perPiece = static_cast<int>(std::clamp<std::uint64_t>(PieceBytes * Samples / std::max<std::uint64_t>(sampled, 1), 16, 1 << 16));
    // The pieces live here, not in the pipeline, which would lose those under way when a cancel
    // or a failure stops it. Each is taken again only after it is written: no more pieces than
    // there are ever under way, and they leave in their order.
    const std::size_t tokens = cores + 2;
    std::vector<TPiece> pieces(tokens);
    std::size_t made = 0;
    int next = 0;
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, TPiece*>(tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& control) -> TPiece* {
                if (next == count) {
                    control.stop();
                    return nullptr;
                }
                TPiece* const piece = &pieces[made++ % tokens];
                piece->bytes.clear();
                piece->begin = next;
                piece->end = next + std::min(perPiece, count - next);
                next = piece->end;
                return piece;
            }) &
            tbb::make_filter<TPiece*, TPiece*>(tbb::filter_mode::parallel,
                [&](TPiece* piece) {
                    Work::CheckCancel();
                    Gather(lines, *piece);
                    return piece;
                }) &
            tbb::make_filter<TPiece*, void>(tbb::filter_mode::serial_in_order,
                [&](TPiece* piece) {
                    Work::CheckCancel();
                    file.WriteBuffer(piece->bytes);
                    // The lines that did not fit, here, in pieces of the same limit. A line longer
                    // than that goes out as it is: growing a piece for it could run out of memory
                    // half way through the file.
                    for (int i = piece->gathered; i < piece->end; i = piece->gathered) {
                        Work::CheckCancel();
                        Work::SetDone(static_cast<std::uint64_t>(i));
                        if (const std::string_view line = lines.Get(i); line.size() + SavedLineEnd.size() > PieceLimit) {
                            file.WriteBuffer(line);
                            file.WriteBuffer(SavedLineEnd);
                            piece->gathered = i + 1;
                            continue;
                        }
                        piece->bytes.clear();
                        piece->begin = i;
                        Gather(lines, *piece);
                        file.WriteBuffer(piece->bytes);
                    }
                    Work::SetDone(static_cast<std::uint64_t>(piece->end));
                }));
    // The last moment a cancel can leave the old file as it was.
    Work::CheckCancel();
    file.Commit();
}
