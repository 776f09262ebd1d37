#include "web/frame.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr int PATTERN_SIZE = 8;
constexpr int SCALE = Frame::CELL_PIXELS / PATTERN_SIZE;
static_assert(SCALE * PATTERN_SIZE == Frame::CELL_PIXELS);

}  // namespace

// Black is what any pattern shows in colour 0, so the record starts as the
// blank pattern in it; every cell is still to be taken, since the canvas has
// not had any of this black yet.
Frame::Frame() : pixels_(std::size_t{WIDTH} * HEIGHT, pixel_value(0)) {
    composed_.fill(true);
    // At most one rectangle for every other cell of a row.
    changes_.reserve(CELL_COUNT / 2);
}

std::uint32_t Frame::pixel_value(std::uint8_t colour) noexcept {
    const auto channel = [colour](unsigned bit) -> std::uint32_t {
        return ((static_cast<unsigned>(colour) >> bit) & 1u) != 0 ? 0xffu : 0u;
    };
    // Bytes R, G, B, A in memory order; the opaque alpha is the top byte on a
    // little-endian machine, which WebAssembly always is.
    static_assert(std::endian::native == std::endian::little);
    return channel(0) | channel(1) << 8 | channel(2) << 16 | 0xff000000u;
}

void Frame::draw_cell(std::size_t column, std::size_t row, std::uint64_t pattern,
                      std::uint8_t colour) noexcept {
    Shown& shown = shown_[(row * COLUMNS) + column];
    if (shown.known && shown.pattern == pattern && shown.colour == colour) {
        return;
    }
    shown = Shown{.pattern = pattern, .colour = colour, .known = true};
    composed_[(row * COLUMNS) + column] = true;
    const std::uint32_t lit = pixel_value(colour);
    const std::uint32_t dark = pixel_value(0);
    std::uint32_t* const cell_origin =
        pixels_.data() + (row * CELL_PIXELS * std::size_t{WIDTH}) + (column * CELL_PIXELS);
    for (int y = 0; y < PATTERN_SIZE; ++y) {
        // Row y of the pattern is byte y from the least significant end; in
        // it, column x is bit 7 - x.
        const auto bits = static_cast<unsigned>((pattern >> (8 * y)) & 0xffu);
        std::array<std::uint32_t, CELL_PIXELS> line{};
        for (int x = 0; x < PATTERN_SIZE; ++x) {
            const std::uint32_t value = ((bits >> (7 - x)) & 1u) != 0 ? lit : dark;
            std::fill_n(line.begin() + (std::ptrdiff_t{x} * SCALE), SCALE, value);
        }
        std::uint32_t* const first_line =
            cell_origin + (static_cast<std::size_t>(y * SCALE) * std::size_t{WIDTH});
        for (int copy = 0; copy < SCALE; ++copy) {
            std::memcpy(first_line + (static_cast<std::size_t>(copy) * std::size_t{WIDTH}),
                        line.data(), sizeof line);
        }
    }
}

const std::vector<FrameRect>& Frame::take_changes() {
    changes_.clear();
    // The rectangles that end on the row above, by their index in changes_,
    // left to right; a run of this row over the same columns lengthens one.
    std::array<std::size_t, COLUMNS> above{};
    std::size_t above_count = 0;
    std::array<std::size_t, COLUMNS> here{};
    for (std::size_t row = 0; row < ROWS; ++row) {
        std::size_t here_count = 0;
        std::size_t next_above = 0;
        for (std::size_t column = 0; column < COLUMNS;) {
            if (!composed_[(row * COLUMNS) + column]) {
                ++column;
                continue;
            }
            const std::size_t first = column;
            while (column < COLUMNS && composed_[(row * COLUMNS) + column]) {
                composed_[(row * COLUMNS) + column] = false;
                ++column;
            }
            const int x = static_cast<int>(first) * CELL_PIXELS;
            const int width = static_cast<int>(column - first) * CELL_PIXELS;
            // Both rows' runs go left to right: those above that start
            // further left can match no run from here on.
            while (next_above < above_count && changes_[above[next_above]].x < x) {
                ++next_above;
            }
            if (next_above < above_count && changes_[above[next_above]].x == x &&
                changes_[above[next_above]].width == width) {
                changes_[above[next_above]].height += CELL_PIXELS;
                here[here_count++] = above[next_above++];
            } else {
                here[here_count++] = changes_.size();
                changes_.push_back(FrameRect{.x = x,
                                             .y = static_cast<int>(row) * CELL_PIXELS,
                                             .width = width,
                                             .height = CELL_PIXELS});
            }
        }
        above = here;
        above_count = here_count;
    }
    return changes_;
}

void Frame::forget_cells() noexcept {
    for (Shown& shown : shown_) {
        shown.known = false;
    }
}

const std::uint8_t* Frame::bytes() const noexcept {
    // The pixels' own bytes, read as the canvas reads them.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<const std::uint8_t*>(pixels_.data());
}
