#include "lines/LineLists.h"

#include "lines/LineFile.h"
#include "lines/LineText.h"

void TLineLists::LoadOriginal(const std::string& fileName)
{
    ReadLineFile(fileName, original_);
}

void TLineLists::TransferToAlphabetical()
{
    ReplaceLines(alphabetical_, JoinLines(original_));
}

void TLineLists::SaveAlphabetical(const std::string& fileName) const
{
    WriteLineFile(fileName, alphabetical_);
}
