// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A line's collation key from a table, for the lines most files hold: Latin, Greek
// and Cyrillic letters, digits, spaces and punctuation. Each such character weighs the same
// wherever it stands, so its weights are looked up once and put together as ICU puts them into
// its keys, byte for byte. Lines with any other character are left to ICU, and so is every line
// that is not FCD: only combining marks, which the table leaves out, make one so.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct UCollator;

class TKeyTable {
public:
    // The table for `collator`, made once. None when the collator's settings are not those
    // the table knows, or when its keys differ from ICU's on any character it covers.
    static std::unique_ptr<const TKeyTable> Make(const UCollator* collator);

    // The key bytes the bulk sort asks for at a time: each distinct line's first ones, then
    // each later part of a tie's. The table checks itself against ICU on parts of this size.
    static constexpr std::size_t SortPart = 28;
    // The furthest a part may end: parts past it are ICU's to make.
    static constexpr std::size_t MaxPart = 256;
    // No byte of a key is 0, ICU's terminator (Collation::TERMINATOR_BYTE), so a part filled out
    // with it shows where the key ended.
    static constexpr std::uint8_t TerminatorByte = 0;
    // Marks a line the table does not cover.
    static constexpr std::size_t NotCovered = SIZE_MAX;

    // Bytes [skip, skip + count) of a UTF-8 line's key, as many as there are, and how many; or
    // NotCovered, when ICU has to make them. The bytes before `skip` are made too, so a far
    // part costs as much as the key's whole start; parts that end past MaxPart are ICU's.
    std::size_t KeyPart(std::string_view line, std::size_t skip, std::uint8_t* out, std::size_t count) const noexcept;

    // The collation of two UTF-8 lines, -1, 0 or 1, from the weights of what follows their shared
    // start, level by level as ICU's comparison goes; or NotCompared when either has a character
    // the table does not cover.
    static constexpr int NotCompared = 2;
    int Collate(std::string_view a, std::string_view b) const noexcept;

    // Code points below this may be covered: those of one or two UTF-8 bytes.
    static constexpr char32_t Limit = 0x800;
    bool Covers(char32_t c) const noexcept { return c < Limit && chars_[c].count != Uncovered; }

private:
    static constexpr std::size_t MaxWeights = 3;
    static constexpr std::uint8_t Uncovered = 0xFF;

    // A character's collation elements: primary, secondary and tertiary weights.
    struct Weights {
        std::uint32_t primary[MaxWeights];
        std::uint16_t secondary[MaxWeights];
        std::uint16_t tertiary[MaxWeights];
        std::uint8_t count = Uncovered;
        // For a character of one primary whose lead byte is compressible: that byte, and the
        // bytes it writes within a run of it. Else 0.
        std::uint8_t lead = 0;
        std::uint8_t tailLength = 0;
        std::uint8_t tail[4] = {};
        // For a character whose primaries all have lead bytes that are not compressible: the
        // bytes they write where no run of a compressible lead is open. Else 0.
        std::uint8_t fixedLength = 0;
        std::uint8_t fixed[8] = {};
        // How many common secondary and tertiary weights the character has, where all it has
        // are common; else Mixed.
        std::uint8_t commonSecondaries = Mixed, commonTertiaries = Mixed;
    };
    static constexpr std::uint8_t Mixed = 0xFF;

    TKeyTable() = default;
    bool Fill(const UCollator* collator);
    bool AgreesWithIcu(const UCollator* collator) const;
    // The character that starts at `at`, and where the next one starts; Uncovered's slot for
    // anything not covered.
    const Weights* Next(std::string_view line, std::size_t& at) const noexcept;
    // The next nonzero weight of a level (0 primary, 1 secondary, 2 tertiary) of the rest of a
    // covered line, or 0 at its end.
    struct Cursor {
        std::string_view line;
        std::size_t at = 0;
        const Weights* w = nullptr;
        std::uint8_t i = 0;
        bool covered = true;  // false once it met a character the table does not cover
    };
    std::uint32_t NextWeight(Cursor& c, int level) const noexcept;

    std::array<Weights, Limit> chars_{};
    // Covered characters that go on contractions which begin with one the table does not cover.
    std::bitset<Limit> joinsLater_;
    // Lead bytes ICU writes once for a run of primaries that share them.
    std::array<bool, 256> compressible_{};
};
