#pragma once
// The sorted list's bulk placement: puts lines into exactly the order that placing them one by
// one would give (TAnsiCollator::Compare, then the order they came in), in O(n log n) and on
// every core.
#include "platform/core/LineRef.h"

#include <span>
#include <string_view>

// Reorders `lines`, which point into `text`. Reports its progress as the sort stage of the
// running work and stops with EAbort when asked to. On any failure `lines` is unchanged.
void SortLines(std::span<TLineRef> lines, const char* text, std::string_view codePage);
