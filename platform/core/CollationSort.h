#pragma once
// The sorted list's bulk placement: puts lines into exactly the order that placing them one by
// one would give (collation key, then bytes, then the order they came in), in O(n log n) and
// with both cores.
#include "platform/core/LineRef.h"

#include <span>
#include <string_view>

// Reorders `lines`, which point into `text`. On a failure (memory, ICU) `lines` is unchanged.
void SortLines(std::span<TLineRef> lines, const char* text, std::string_view codePage);
