#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "rules/fatal.hpp"
#include "rules/level_messages.hpp"

namespace {

TEST(LevelMessages, FillTheirCellCounts) {
    struct Case {
        std::size_t level;
        std::size_t bytes, cells;
    };
    // Only level 5 has more bytes than cells: its 6 colour codes are stored but fill no cell, and
    // 45 - 6 = 39.
    const Case cases[] = {{0, 5, 5},   {1, 17, 17}, {2, 26, 26}, {3, 32, 32},
                          {4, 36, 36}, {5, 45, 39}, {6, 49, 49}, {7, 52, 52},
                          {8, 59, 59}, {9, 66, 66}, {10, 82, 82}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(level_message(c.level).size(), c.bytes);
        EXPECT_EQ(message_cells(level_message(c.level)), c.cells);
    }
}

TEST(LevelMessages, ColourCodesOfMessageFiveColourItsLastSixLetters) {
    const std::string_view text = level_message(5);
    EXPECT_EQ(text.substr(0, 33), "ONE OF OUR CUTTING EDGE GAMES IN ");
    // Six pairs of code and letter follow, 33 + 12 = 45 bytes. Each escape has a literal of its
    // own because a hex escape swallows the hex digits after it, as the C here would be.
    EXPECT_EQ(text.substr(33),
              "\x21"
              "C"
              "\x22"
              "O"
              "\x23"
              "L"
              "\x24"
              "O"
              "\x25"
              "U"
              "\x26"
              "R");
}

TEST(LevelMessages, KeepTheirRunsOfSpaces) {
    EXPECT_NE(level_message(6).find("QUORBLEXTAN         TRY"), std::string_view::npos);
    EXPECT_NE(level_message(7).find("MESSAGES     ARE GETTING LONGER     AND"),
              std::string_view::npos);
    // The begin and the end come from two calls, so both must give views of the same characters.
    EXPECT_EQ(std::count(level_message(6).begin(), level_message(6).end(), ' '), 9 + 5);
}

TEST(LevelMessages, LevelElevenOrMoreIsRefused) {
    EXPECT_NO_THROW(level_message(10));
    EXPECT_THROW(level_message(11), FatalError);
    EXPECT_THROW(level_message(UINT64_MAX), FatalError);
}

TEST(MessageRules, AcceptOnlyWellFormedMessages) {
    struct Case {
        const char* name;
        std::string_view text;
        bool valid;
    };
    // A colour code needs a character after it that is not itself a code. The zero byte case
    // states its length, as a view of the bare literal would end after the A and be valid.
    const Case cases[] = {
        {"letters, digits, spaces", "AB 09 Z", true},
        {"begins with the last letter", "ZA", true},
        {"colour code before a letter", "A!B", true},
        {"colour code before a space", "A' B", true},
        {"empty", "", false},
        {"begins with a digit", "1A", false},
        {"begins with a space", " A", false},
        {"begins with a colour code", "!A", false},
        {"just before the letters", "A@B", false},
        {"just past the letters", "A[B", false},
        {"just before the digits", "A/B", false},
        {"just past the digits", "A:B", false},
        {"lower case", "HELLo", false},
        {"punctuation", "HI.", false},
        {"just past the colour codes", "A(B", false},
        {"colour code last", "AB!", false},
        {"two colour codes in a row", "A!\"B", false},
        {"a zero byte", std::string_view("A\0B", 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_message(c.text), c.valid);
    }
}

TEST(BannerRules, AcceptOnlyElevenCellsOfCapitalsAndSpaces) {
    struct Case {
        const char* name;
        std::string_view text;
        bool valid;
    };
    // Apart from the two length cases, the refused banners are eleven cells long, so only a
    // character can be the reason.
    const Case cases[] = {
        {"game over", GAME_OVER_BANNER, true},
        {"the first and last letters", " AZAZ ZAZA ", true},
        {"ten cells", " GAME OVER", false},
        {"twelve cells", " GAME OVER  ", false},
        {"just before the letters", " GAME @VER ", false},
        {"just past the letters", " GAME [VER ", false},
        {"a digit", " GAME 0VER ", false},
        {"lower case", " game over ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_banner(c.text), c.valid);
    }
}

}  // namespace
