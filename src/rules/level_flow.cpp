#include "rules/level_flow.hpp"

#include <optional>

#include "rules/overloaded.hpp"

void GamePhase::step(GameDisplay& grid, const Icons& icons, Progress& progress, Random& random) {
    std::optional<State> next =
        std::visit(Overloaded{
                       [&](Generating& generating) -> std::optional<State> {
                           const auto endpoints = generating.generator.get_endpoints_if_done();
                           if (!endpoints) {
                               generating.generator.step(grid, icons, random);
                               return std::nullopt;
                           }
                           const auto [start, goal] = *endpoints;
                           return Playing{GameLogic(grid, icons, start, goal, progress.level)};
                       },
                       [&](Playing& playing) -> std::optional<State> {
                           playing.logic.step(grid, icons);
                           return std::nullopt;
                       },
                   },
                   state_);
    if (next) {
        state_ = std::move(*next);
    }
}

void GamePhase::key(std::uint32_t keycode, GameDisplay& grid, const Icons& icons,
                    Progress& progress, Random& random) {
    const bool next_maze =
        std::visit(Overloaded{
                       // Keys typed while a maze is being built are dropped, not kept.
                       [](Generating&) { return false; },
                       [&](Playing& playing) {
                           return playing.logic.key(grid, icons, keycode, progress, random);
                       },
                   },
                   state_);
    if (next_maze) {
        // Releases the level; its first builder step comes with the next tick.
        state_ = Generating{};
    }
}
