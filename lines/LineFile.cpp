#include "lines/LineFile.h"

#include "lines/LineText.h"
#include "platform/core/TFileSaver.h"
#include "platform/core/TFileStream.h"
#include "platform/core/TWork.h"

#include <algorithm>

void ReadLineFile(const std::string& fileName, TListBoxStrings& lines)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    TListBoxContent content = ReadLineContent(file, lines);
    lines.Adopt(content);
}

TListBoxContent ReadLineContent(TFileStream& file, const TListBoxStrings& lines)
{
    std::string text;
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

void WriteLineFile(const std::string& fileName, const TStrings& lines)
{
    TFileSaver file(fileName);
    // The bytes of JoinLines, written a few megabytes at a time: the whole text again would
    // double what a big list costs in memory.
    constexpr std::size_t Piece = 4 << 20;
    std::string piece;
    piece.reserve(Piece);
    const int count = lines.Count();
    Work::BeginStage(TWorkStage::Save, static_cast<std::uint64_t>(count));
    const auto write = [&](int done) {
        Work::CheckCancel();
        file.WriteBuffer(piece);
        piece.clear();
        Work::SetDone(static_cast<std::uint64_t>(done));
    };
    // The lines of a sorted list lie all over memory: fetching a few ahead hides the wait.
    constexpr int Ahead = 16;
    for (int i = 0; i < count; ++i) {
        if (i < count - Ahead)
            lines.ReadAhead(i + Ahead);
        const std::string_view line = lines.Get(i);
        if (piece.size() + line.size() + 2 > Piece && !piece.empty())
            write(i);
        // A line longer than a piece goes out as it is: growing the piece could run out of memory
        // half way through the file.
        if (line.size() + 2 > Piece) {
            Work::CheckCancel();
            file.WriteBuffer(line);
            file.WriteBuffer("\r\n");
            Work::SetDone(static_cast<std::uint64_t>(i) + 1);
            continue;
        }
        piece.append(line).append("\r\n");
    }
    if (!piece.empty())
        write(count);
    // The last moment a cancel can leave the old file as it was.
    Work::CheckCancel();
    file.Commit();
}
