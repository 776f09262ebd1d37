#include "rules/game_logic.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "rules/fatal.hpp"
#include "rules/level_messages.hpp"
#include "rules/overloaded.hpp"

namespace {

// The icon a message or banner character shows: blank for a space, else its
// letter or digit. Anything else has no glyph, which the constant texts rule
// out; reaching it means the texts were broken.
IconHandle glyph(const Icons& icons, char c) {
    if (c == ' ') {
        return icons.blank;
    }
    if (c >= 'A' && c <= 'Z') {
        return icons.letters[static_cast<std::size_t>(c - 'A')];
    }
    if (c >= '0' && c <= '9') {
        return icons.digits[static_cast<std::size_t>(c - '0')];
    }
    fatal("a message character without a glyph");
}

char take_first(std::string_view& text) {
    const char c = text.front();
    text.remove_prefix(1);
    return c;
}

bool is_one_of(IconHandle icon, std::span<const IconHandle> icons) {
    return std::find(icons.begin(), icons.end(), icon) != icons.end();
}

// Where the banner's 3 x 11 cells sit: rows 6 .. 8, columns 4 .. 14.
constexpr std::size_t BANNER_TOP = 6;
constexpr std::size_t BANNER_LEFT = 4;
constexpr std::size_t BANNER_ROWS = 3;
constexpr std::size_t BANNER_COLUMNS = 11;

}  // namespace

GameLogic::GameLogic(GameDisplay& display, const Icons& icons, CellPos start, CellPos goal,
                     std::uint64_t level)
    : x_(start.x),
      y_(start.y),
      goal_x_(goal.x),
      goal_y_(goal.y),
      message_(level_message(level)),
      state_(
          Flying{.letter_colour = colour::WHITE, .cursor = 0, .keep_from = 0, .text = message_}) {
    // The craft must never start in the status column, which is not its to
    // write; the grid's own check would let column 19 through.
    check(start.x < PLAYFIELD_WIDTH && start.y < GRID_HEIGHT, "start cell outside the playfield");
    display.at(x_, y_) = Cell{icons.craft, colour::WHITE};
}

bool GameLogic::key(GameDisplay& display, const Icons& icons, std::uint32_t keycode,
                    Progress& progress, Random& random) {
    return std::visit(Overloaded{
                          [&](const Flying&) {
                              fly(display, icons, keycode, progress, random);
                              return false;
                          },
                          [](const Crashing&) { return false; },
                          [&](const Finished&) {
                              if (keycode != keys::ENTER && keycode != keys::SPACE) {
                                  return false;
                              }
                              if (crashed_) {
                                  progress.best = std::max(progress.best, progress.score);
                                  progress.score = 0;
                                  progress.level = 0;
                              } else {
                                  progress.level = (progress.level + 1) % LEVEL_COUNT;
                              }
                              return true;
                          },
                      },
                      state_);
}

void GameLogic::fly(GameDisplay& display, const Icons& icons, std::uint32_t keycode,
                    Progress& progress, Random& random) {
    // After a crash or on the goal the craft stays put while the level ends.
    if (crashed_ || on_goal()) {
        return;
    }
    // A key that would leave the playfield does nothing; it is no crash.
    switch (keycode) {
        case keys::LEFT:
            if (x_ > 0) {
                move_player(display, icons, x_ - 1, y_, progress, random);
            }
            break;
        case keys::RIGHT:
            if (x_ + 1 < PLAYFIELD_WIDTH) {
                move_player(display, icons, x_ + 1, y_, progress, random);
            }
            break;
        case keys::UP:
            if (y_ > 0) {
                move_player(display, icons, x_, y_ - 1, progress, random);
            }
            break;
        case keys::DOWN:
            if (y_ + 1 < GRID_HEIGHT) {
                move_player(display, icons, x_, y_ + 1, progress, random);
            }
            break;
        default:
            break;
    }
}

void GameLogic::move_player(GameDisplay& display, const Icons& icons, std::size_t nx,
                            std::size_t ny, Progress& progress, Random& random) {
    if (bloom_pending_) {
        // The flower or bloom just left blooms afresh; the trail skips it and
        // a running pass goes on. Colour first, then shape.
        bloom_pending_ = false;
        const std::uint8_t bloom_colour = random.pick<std::uint8_t>(BLOOM_COLOURS);
        const IconHandle bloom = random.pick<IconHandle>(icons.blooms);
        display.at(x_, y_) = Cell{bloom, bloom_colour};
    } else {
        // The cell keeps showing the craft until the new pass letters it on
        // the next tick.
        trail_.push_back(CellPos{x_, y_});
        state_ = Flying{.letter_colour = colour::WHITE,
                        .cursor = trail_.size(),
                        .keep_from = trail_.size(),
                        .text = message_};
    }

    x_ = nx;
    y_ = ny;
    Cell& cell = display.at(x_, y_);
    if (cell.icon == icons.blank) {
        // Open: nothing more.
    } else if (is_one_of(cell.icon, icons.flowers)) {
        bloom_pending_ = true;
        ++progress.score;
    } else if (is_one_of(cell.icon, icons.blooms)) {
        bloom_pending_ = true;
    } else {
        crashed_ = true;
    }
    cell = Cell{icons.craft, colour::WHITE};
}

void GameLogic::step(GameDisplay& display, const Icons& icons) {
    std::optional<State> next =
        std::visit(Overloaded{
                       [&](Flying& flying) -> std::optional<State> {
                           if (flying.cursor > 0) {
                               letter_next(flying, display, icons);
                               return std::nullopt;
                           }
                           end_pass(flying);
                           if (crashed_) {
                               display.at(x_, y_) = Cell{icons.crash_small, colour::YELLOW};
                               return Crashing{};
                           }
                           if (on_goal()) {
                               return Finished{};
                           }
                           return std::nullopt;
                       },
                       [&](Crashing& crashing) -> std::optional<State> {
                           if (--crashing.countdown > 0) {
                               return std::nullopt;
                           }
                           display.at(x_, y_) = Cell{icons.crash_large, colour::RED};
                           return Finished{};
                       },
                       [&](Finished& finished) -> std::optional<State> {
                           write_banner_cell(finished, display, icons);
                           return std::nullopt;
                       },
                   },
                   state_);
    if (next) {
        state_ = *next;
    }
}

void GameLogic::letter_next(Flying& flying, GameDisplay& display, const Icons& icons) {
    --flying.cursor;
    // Past the message's end the cell is blanked; it goes at the trim.
    IconHandle icon = icons.blank;
    if (!flying.text.empty()) {
        flying.keep_from = flying.cursor;
        char c = take_first(flying.text);
        if (is_colour_code(c)) {
            flying.letter_colour = static_cast<std::uint8_t>(c - ' ');
            check(!flying.text.empty() && !is_colour_code(flying.text.front()),
                  "a colour code that colours no cell");
            c = take_first(flying.text);
        }
        icon = glyph(icons, c);
    }
    // Written whatever the cell shows, the craft included when it stands on
    // an older entry of its own trail.
    const CellPos at = trail_[flying.cursor];
    display.at(at.x, at.y) = Cell{icon, flying.letter_colour};
}

void GameLogic::end_pass(Flying& flying) {
    // The entries below keep_from were blanked by the pass just completed: the
    // message no longer reaches them, so they are open again. One block move.
    if (flying.keep_from > 0) {
        trail_.erase(trail_.begin(),
                     trail_.begin() + static_cast<std::ptrdiff_t>(flying.keep_from));
        flying.keep_from = 0;
    }
}

void GameLogic::write_banner_cell(Finished& finished, GameDisplay& display,
                                  const Icons& icons) const {
    if (finished.row >= BANNER_ROWS) {
        return;  // the banner stands
    }
    const IconHandle icon =
        finished.text.empty() ? icons.blank : glyph(icons, take_first(finished.text));
    display.at(finished.column + BANNER_LEFT, finished.row + BANNER_TOP) =
        Cell{icon, colour::MAGENTA};
    if (++finished.column < BANNER_COLUMNS) {
        return;
    }
    finished.column = 0;
    // Blank above, the text in the middle row, blank below.
    const bool top_row_done = finished.row == 0;
    ++finished.row;
    const std::string_view banner = crashed_ ? GAME_OVER_BANNER : WELL_DONE_BANNER;
    finished.text = top_row_done ? banner : std::string_view{};
}
