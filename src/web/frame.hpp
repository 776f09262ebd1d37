// The page's picture of the grid, composed in memory at its blocks' own
// resolution: 160 x 120 pixels of RGBA bytes, a pixel for each pixel of a
// cell's 8 x 8 pattern, in the cell's colour. The window shows each as a
// 4 x 4 block; the page enlarges the picture by whatever whole number of
// screen pixels a block fits the player's screen at. It remembers what
// each cell shows, so that a cell drawn again as it is costs nothing, and
// which cells it composed since the screen last took them, so that only
// those go to the canvas. Standard library only; the screen hands the pixels
// to the canvas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A rectangle of the frame, in pixels.
struct FrameRect {
    int x;
    int y;
    int width;
    int height;

    friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

class Frame {
public:
    static constexpr int WIDTH = 160;
    static constexpr int HEIGHT = 120;
    static constexpr int CELL_PIXELS = 8;
    static constexpr std::size_t COLUMNS = WIDTH / CELL_PIXELS;
    static constexpr std::size_t ROWS = HEIGHT / CELL_PIXELS;

    Frame();  // all black, and none of it taken yet

    // Draws one cell: the pattern's set pixels in the colour (bit 0 red, bit 1
    // green, bit 2 blue, each at full intensity), the rest black. Pattern bit
    // layout as in glyphs.hpp. Column and row must be inside the grid. A cell
    // drawn with the pattern and colour it shows already is left alone.
    void draw_cell(std::size_t column, std::size_t row, std::uint64_t pattern,
                   std::uint8_t colour) noexcept;

    // The cells composed since the last call (for a new frame, all of them:
    // its black was never taken), as rectangles that cover exactly those
    // cells and overlap nowhere; from then on they count as taken. Each run
    // of neighbouring cells in a row is one rectangle, carried down while the
    // rows below have a run over the same columns, so that a whole frame is
    // one rectangle and a cell or two, as most steps change, are a cell's
    // pixels each. Valid until the next call.
    const std::vector<FrameRect>& take_changes();

    // Makes the next draw of every cell compose it, whatever it shows: for
    // measuring what a frame composed whole costs.
    void forget_cells() noexcept;

    // WIDTH * HEIGHT pixels, rows top down, each pixel the bytes R, G, B, A.
    const std::uint8_t* bytes() const noexcept;
    static constexpr std::size_t BYTE_COUNT = std::size_t{WIDTH} * HEIGHT * 4;

    // The 32-bit pixel value of a colour index, as it lies in bytes().
    static std::uint32_t pixel_value(std::uint8_t colour) noexcept;

private:
    static constexpr std::size_t CELL_COUNT = COLUMNS * ROWS;

    // What a cell's pixels show; a forgotten cell matches nothing.
    struct Shown {
        std::uint64_t pattern = 0;
        std::uint8_t colour = 0;
        bool known = true;
    };

    std::vector<std::uint32_t> pixels_;
    std::array<Shown, CELL_COUNT> shown_{};
    std::array<bool, CELL_COUNT> composed_{};
    std::vector<FrameRect> changes_;
};
