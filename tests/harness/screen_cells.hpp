// The game's grid read back from a capture of its window, cell by cell: each
// cell's icon recognised by the shape its lit pixels make and by their colour,
// the way a player tells a wall from a flower. Depends on capture.hpp for
// the capture and on the game's icon patterns and grid constants, nothing else
// of the game.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture.hpp"
#include "rules/game_display.hpp"
#include "rules/icons.hpp"

inline constexpr int COLUMNS = static_cast<int>(GRID_WIDTH);
inline constexpr int ROWS = static_cast<int>(GRID_HEIGHT);
inline constexpr int PLAYFIELD_COLUMNS = static_cast<int>(PLAYFIELD_WIDTH);
inline constexpr int STATUS_X = static_cast<int>(STATUS_COLUMN);
inline constexpr std::size_t PLAYFIELD_CELLS = PLAYFIELD_WIDTH * GRID_HEIGHT;

// A pattern as rows of text, '#' for a lit pixel and '.' for a dark one, so
// that a failure shows both pictures.
inline std::vector<std::string> pattern_rows(std::uint64_t pattern) {
    std::vector<std::string> rows;
    for (int y = 0; y < 8; ++y) {
        std::string row;
        for (int x = 0; x < 8; ++x) {
            row += glyphs::pixel(pattern, x, y) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// The palette as it reaches the screen: every colour at full intensity.
inline constexpr Rgb RED{255, 0, 0};
inline constexpr Rgb GREEN{0, 255, 0};
inline constexpr Rgb YELLOW{255, 255, 0};
inline constexpr Rgb BLUE{0, 0, 255};
inline constexpr Rgb MAGENTA{255, 0, 255};
inline constexpr Rgb CYAN{0, 255, 255};
inline constexpr Rgb WHITE{255, 255, 255};

// A colour index of the game's as it reaches the screen: bit 0 full red,
// bit 1 full green, bit 2 full blue.
inline constexpr Rgb palette_colour(std::uint8_t index) {
    const auto channel = [index](int bit) {
        return static_cast<std::uint8_t>(((index >> bit) & 1) != 0 ? 255 : 0);
    };
    return {channel(0), channel(1), channel(2)};
}

// A cell of the grid by column and row.
struct Spot {
    int column;
    int row;

    friend bool operator==(const Spot&, const Spot&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Spot& spot) {
        return out << "cell " << spot.column << ", " << spot.row;
    }
};

inline bool in_playfield(Spot spot) {
    return spot.column >= 0 && spot.column < PLAYFIELD_COLUMNS && spot.row >= 0 && spot.row < ROWS;
}

// Row by row, for tables of the playfield's cells; `spot` must lie in it.
inline std::size_t playfield_index(Spot spot) {
    return static_cast<std::size_t>(spot.row) * PLAYFIELD_WIDTH +
           static_cast<std::size_t>(spot.column);
}

// The outer wall of the playfield, where the start and the goal lie.
inline bool on_border(Spot spot) {
    return in_playfield(spot) && (spot.column == 0 || spot.row == 0 ||
                                  spot.column == PLAYFIELD_COLUMNS - 1 || spot.row == ROWS - 1);
}

// Pillars stand where both column and row are even, whatever the maze.
inline bool is_pillar(Spot spot) {
    return spot.column % 2 == 0 && spot.row % 2 == 0;
}

// One cell as it looks: the shape its lit pixels make and their colour.
struct SeenCell {
    std::uint64_t pattern = 0;  // bit layout of the icon patterns
    Rgb colour = BLACK;         // of the lit pixels; black when none are lit
    bool uniform = true;        // every lit pixel had the same colour

    bool shows(std::uint64_t icon, Rgb tint) const {
        return uniform && pattern == icon && (icon == 0 || colour == tint);
    }
};

// Each icon pixel covers 4 x 4 screen pixels; one sample from the middle of
// each is enough to read the icon back.
inline SeenCell read_cell(const Capture& capture, int column, int row) {
    SeenCell seen;
    bool first = true;
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            const Rgb pixel =
                capture.pixel(column * CELL_PIXELS + 4 * x + 2, row * CELL_PIXELS + 4 * y + 2);
            if (pixel == BLACK) {
                continue;
            }
            seen.pattern |= std::uint64_t{1} << (8 * y + 7 - x);
            if (first) {
                seen.colour = pixel;
                first = false;
            } else if (pixel != seen.colour) {
                seen.uniform = false;
            }
        }
    }
    return seen;
}

inline SeenCell read_cell(const Capture& capture, Spot spot) {
    return read_cell(capture, spot.column, spot.row);
}

inline bool is_blank(const SeenCell& cell) {
    return cell.shows(glyphs::BLANK, BLACK);
}
inline bool is_flower(const SeenCell& cell) {
    return std::ranges::any_of(glyphs::FLOWERS,
                               [&](std::uint64_t flower) { return cell.shows(flower, GREEN); });
}
inline bool is_wall(const SeenCell& cell) {
    return cell.shows(glyphs::WALL, GREEN);
}
// Where the craft may fly without crashing on a finished maze.
inline bool is_open(const SeenCell& cell) {
    return is_blank(cell) || is_flower(cell);
}
inline bool is_craft(const SeenCell& cell) {
    return cell.shows(glyphs::CRAFT, WHITE);
}

// The letter or digit a cell shows in the colour given for its kind, ' ' for a
// blank cell, '?' for anything else.
inline char shown_char(const SeenCell& cell, Rgb letter_colour, Rgb digit_colour) {
    if (is_blank(cell)) {
        return ' ';
    }
    for (std::size_t i = 0; i < glyphs::LETTERS.size(); ++i) {
        if (cell.shows(glyphs::LETTERS[i], letter_colour)) {
            return static_cast<char>('A' + i);
        }
    }
    for (std::size_t i = 0; i < glyphs::DIGITS.size(); ++i) {
        if (cell.shows(glyphs::DIGITS[i], digit_colour)) {
            return static_cast<char>('0' + i);
        }
    }
    return '?';
}

// `count` cells of a row from `first_column` as text in one colour.
inline std::string text_at(const Capture& capture, int row, int first_column, int count,
                           Rgb colour) {
    std::string text;
    for (int column = first_column; column < first_column + count; ++column) {
        text += shown_char(read_cell(capture, column, row), colour, colour);
    }
    return text;
}

// The status column as text ('?' for anything unexpected), judged with the
// colours it settles in: yellow labels, cyan digits, a black gap.
inline std::string status_text(const Capture& capture) {
    std::string text;
    for (int row = 0; row < ROWS; ++row) {
        text += shown_char(read_cell(capture, STATUS_X, row), YELLOW, CYAN);
    }
    return text;
}

// What the status column reads with `score` and `best`, once settled.
inline std::string status_with(int score, int best) {
    char text[16];
    std::snprintf(text, sizeof text, "SC%05d HI%05d", score, best);
    return text;
}

// The first cell, over the whole screen, where two captures differ, if any.
inline std::optional<Spot> first_changed_cell(const Capture& before, const Capture& after) {
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            const SeenCell a = read_cell(before, column, row);
            const SeenCell b = read_cell(after, column, row);
            if (a.pattern != b.pattern || a.colour != b.colour || a.uniform != b.uniform) {
                return Spot{column, row};
            }
        }
    }
    return std::nullopt;
}

// Every playfield cell of one capture, read once.
class SeenPlayfield {
public:
    explicit SeenPlayfield(const Capture& capture) {
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
                cells_[playfield_index({column, row})] = read_cell(capture, column, row);
            }
        }
    }

    // `spot` must lie in the playfield.
    const SeenCell& at(Spot spot) const { return cells_[playfield_index(spot)]; }

private:
    std::array<SeenCell, PLAYFIELD_CELLS> cells_;
};

// A finished maze as the player first sees it.
struct FinishedMaze {
    SeenPlayfield field;
    std::optional<Spot> craft;  // on the start, from the tick after the build
};

// A finished maze: every playfield cell is a green wall, a black open cell or
// a green flower, no building colour is left, and the pillars stand (which
// tells it from the black screen before the build). The craft may stand on
// one border cell, which it covers: the start, one tick after the build ends.
inline std::optional<FinishedMaze> read_finished_maze(const Capture& capture) {
    FinishedMaze maze{SeenPlayfield(capture), std::nullopt};
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            const Spot spot{column, row};
            const SeenCell& cell = maze.field.at(spot);
            if (is_craft(cell) && on_border(spot) && !is_pillar(spot) && !maze.craft) {
                maze.craft = spot;
                continue;
            }
            if (is_pillar(spot) ? !is_wall(cell) : !is_wall(cell) && !is_open(cell)) {
                return std::nullopt;
            }
        }
    }
    return maze;
}

// The playfield as rows of text for failure messages: '#' wall, ' ' blank,
// 'f' flower, '^' craft, letters and digits in any colour, '?' the rest.
inline std::string playfield_picture(const Capture& capture) {
    std::string picture;
    for (int row = 0; row < ROWS; ++row) {
        picture += "\n|";
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            const SeenCell cell = read_cell(capture, column, row);
            char shown = shown_char(cell, cell.colour, cell.colour);
            if (is_wall(cell)) {
                shown = '#';
            } else if (is_flower(cell)) {
                shown = 'f';
            } else if (is_craft(cell)) {
                shown = '^';
            }
            picture += shown;
        }
        picture += '|';
    }
    return picture;
}
