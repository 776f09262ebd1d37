/*
 * Returns a level's message, throwing FatalError for an index outside the table.
 */
#include "game_logic.hpp"

#include "fatal.hpp"

std::string_view level_message(std::uint64_t level) {
    check(level < LEVEL_COUNT, "level message index of 11 or more");
    return MESSAGES[level];
}
