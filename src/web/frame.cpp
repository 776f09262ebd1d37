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

Frame::Frame() : pixels_(std::size_t{WIDTH} * HEIGHT, pixel_value(0)) {}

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

const std::uint8_t* Frame::bytes() const noexcept {
    // The pixels' own bytes, read as the canvas reads them.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<const std::uint8_t*>(pixels_.data());
}
