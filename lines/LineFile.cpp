#include "lines/LineFile.h"

#include "lines/LineText.h"
#include "platform/core/TFileStream.h"

void ReadLineFile(const std::string& fileName, TStrings& lines)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    TStringsUpdate update(lines);
    // Read in full before the list is touched, so a failed read leaves it as it was.
    const std::string text = file.ReadToEnd();
    ReplaceLines(lines, text);
}

void WriteLineFile(const std::string& fileName, const TStrings& lines)
{
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(JoinLines(lines));
    file.Commit();
}
