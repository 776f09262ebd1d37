// The game rules of one level, the run's progress record and the level
// messages the craft's trail spells. Depends on game_display.hpp, icons.hpp
// and fatal.hpp; calls no Allegro function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The run's record, kept by the shell for the whole run; only the game rules
// change it.
struct Progress {
    std::uint64_t level = 0;  // index of the current level's message, 0 .. 10
    std::uint64_t score = 0;  // flowers watered since the last game over
    std::uint64_t best = 0;   // highest score recorded at a game over
};

// In a message, '!' to '\'' are colour codes: the code minus 32 (1 .. 7)
// becomes the colour of the following cells of the same pass.
constexpr char FIRST_COLOUR_CODE = '!';
constexpr char LAST_COLOUR_CODE = '\'';

constexpr bool is_colour_code(char c) {
    return c >= FIRST_COLOUR_CODE && c <= LAST_COLOUR_CODE;
}

// A message may hold spaces, A to Z, 0 to 9 and colour codes; it begins with a
// letter (so flying back onto the newest trail cell is always a crash), and a
// colour code is never last nor directly after another (each one colours at
// least one cell).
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

constexpr bool all_messages_valid() {
    for (const std::string_view text : MESSAGES) {
        if (!is_valid_message(text)) {
            return false;
        }
    }
    return true;
}
static_assert(all_messages_valid(), "a level message breaks the message rules");

// The message of a level; a level of 11 or more is a bug and stops the game.
std::string_view level_message(std::uint64_t level);
