// The texts a level shows: the message its craft's trail spells, one per
// level, and the two banners that end it, with the rules they keep, checked as
// they compile. Depends on fatal.hpp and the standard library only, so any
// module or test may read them without the rest of the rules.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/fatal.hpp"

// In a message, '!' to '\'' are colour codes: the code minus 32 (1 .. 7)
// becomes the colour of the following cells of the same pass.
constexpr char FIRST_COLOUR_CODE = '!';
constexpr char LAST_COLOUR_CODE = '\'';

constexpr bool is_colour_code(char c) {
    return c >= FIRST_COLOUR_CODE && c <= LAST_COLOUR_CODE;
}

// A message may hold spaces, A to Z, 0 to 9 and colour codes; it begins with a
// letter (so the cell the craft has just left is lettered, and turning straight
// back into it is a crash), and a colour code is never last nor directly after
// another (each one colours at least one cell).
constexpr bool is_valid_message(std::string_view text) {
    if (text.empty() || text.front() < 'A' || text.front() > 'Z') {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool shown = c == ' ' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!shown && !is_colour_code(c)) {
            return false;
        }
        if (is_colour_code(c) && (i + 1 == text.size() || is_colour_code(text[i + 1]))) {
            return false;
        }
    }
    return true;
}

// The trail cells a message letters: one per byte, colour codes taking none.
constexpr std::size_t message_cells(std::string_view text) {
    std::size_t cells = 0;
    for (const char c : text) {
        if (!is_colour_code(c)) {
            ++cells;
        }
    }
    return cells;
}

constexpr std::size_t LEVEL_COUNT = 11;

// One message per level, growing longer level by level.
constexpr std::array<std::string_view, LEVEL_COUNT> MESSAGES = {
    "HELLO",
    "ALLEGRO KWAZ 2020",
    "WELCOME TO PETALWINGRUNNER",
    "IN THE ZIRK PROGRAMMING LANGUAGE",
    "FEATURING PROCEDURAL MAZE GENERATION",
    "ONE OF OUR CUTTING EDGE GAMES IN !C\"O#L$O%U&R",
    "BY QUORBLEXTAN         TRY FLYING THROUGH THE GAP",
    "THESE MESSAGES     ARE GETTING LONGER     AND LONGER",
    "I MADE A SMALLER GAME THAN USUAL BECAUSE WE HAVE A DAUGHTER",
    "DID I MENTION YOU ARE SUPPOSED TO WATER AS MANY FLOWERS AS YOU CAN",
    "I MAY SEE YOU NEXT TIME BUT WHO KNOWS BECAUSE OH BY THE WAY PUNCTUATION WHATS THAT",
};

static_assert(std::all_of(MESSAGES.begin(), MESSAGES.end(), is_valid_message),
              "a level message breaks the message rules");

// The message of a level; a level of 11 or more is a bug and stops the game.
inline std::string_view level_message(std::uint64_t level) {
    check(level < LEVEL_COUNT, "level message index of 11 or more");
    // Checked above, so it fits the index type of a 32-bit machine too.
    return MESSAGES[static_cast<std::size_t>(level)];
}

// The two end banners: one space at each end, capitals only, 11 cells wide.
constexpr std::string_view GAME_OVER_BANNER = " GAME OVER ";
constexpr std::string_view WELL_DONE_BANNER = " WELL DONE ";

constexpr bool is_valid_banner(std::string_view text) {
    return text.size() == 11 && std::all_of(text.begin(), text.end(), [](char c) {
               return c == ' ' || (c >= 'A' && c <= 'Z');
           });
}
static_assert(is_valid_banner(GAME_OVER_BANNER) && is_valid_banner(WELL_DONE_BANNER));
