#pragma once
#include "platform/core/TStrings.h"

#include <initializer_list>
#include <string>
#include <vector>

inline std::vector<std::string> Items(const TStrings& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i)
        items.emplace_back(list.Get(i));
    return items;
}

inline void Fill(TStrings& list, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        list.Add(line);
}

using Lines = std::vector<std::string>;
