#include "lines/LineFile.h"

#include "lines/LineText.h"
#include "platform/core/TFileSaver.h"
#include "platform/core/TFileStream.h"

#include <algorithm>

void ReadLineFile(const std::string& fileName, TStrings& lines)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    TStringsUpdate update(lines);
    // Read in full before the list is touched, so a failed read leaves it as it was; the
    // buffer read then becomes the list's own.
    ReplaceLines(lines, file.ReadToEnd());
}

void WriteLineFile(const std::string& fileName, const TStrings& lines)
{
    TFileSaver file(fileName);
    // The bytes of JoinLines, written a few megabytes at a time: the whole text again would
    // double what a big list costs in memory.
    constexpr std::size_t Piece = 4 << 20;
    std::string piece;
    piece.reserve(Piece);
    const int count = lines.Count();
    // The lines of a sorted list lie all over memory: fetching a few ahead hides the wait.
    constexpr int Ahead = 16;
    for (int i = 0; i < count; ++i) {
        if (i + Ahead < count)
            __builtin_prefetch(lines.Get(i + Ahead).data());
        const std::string_view line = lines.Get(i);
        if (piece.size() + line.size() + 2 > Piece && !piece.empty()) {
            file.WriteBuffer(piece);
            piece.clear();
        }
        // A line longer than a piece goes out as it is: growing the piece could run out of memory
        // half way through the file.
        if (line.size() + 2 > Piece) {
            file.WriteBuffer(line);
            file.WriteBuffer("\r\n");
            continue;
        }
        piece.append(line).append("\r\n");
    }
    if (!piece.empty())
        file.WriteBuffer(piece);
    file.Commit();
}
