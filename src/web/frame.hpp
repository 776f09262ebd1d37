// The page's picture of the grid, composed in memory: 640 x 480 pixels of
// RGBA bytes, each cell's 8 x 8 pattern drawn with every pattern pixel a
// 4 x 4 block of the cell's colour, as the window draws it. Standard library
// only; the screen hands the pixels to the canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Frame {
public:
    static constexpr int WIDTH = 640;
    static constexpr int HEIGHT = 480;
    static constexpr int CELL_PIXELS = 32;
    static constexpr std::size_t COLUMNS = WIDTH / CELL_PIXELS;
    static constexpr std::size_t ROWS = HEIGHT / CELL_PIXELS;

    Frame();  // all black

    // Draws one cell: the pattern's set pixels in the colour (bit 0 red, bit 1
    // green, bit 2 blue, each at full intensity), the rest black. Pattern bit
    // layout as in glyphs.hpp. Column and row must be inside the grid.
    void draw_cell(std::size_t column, std::size_t row, std::uint64_t pattern,
                   std::uint8_t colour) noexcept;

    // WIDTH * HEIGHT pixels, rows top down, each pixel the bytes R, G, B, A.
    const std::uint8_t* bytes() const noexcept;
    static constexpr std::size_t BYTE_COUNT = std::size_t{WIDTH} * HEIGHT * 4;

    // The 32-bit pixel value of a colour index, as it lies in bytes().
    static std::uint32_t pixel_value(std::uint8_t colour) noexcept;

private:
    std::vector<std::uint32_t> pixels_;
};
