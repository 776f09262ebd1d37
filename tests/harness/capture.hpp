// A picture of a window or a page as it was at one moment, pixel by pixel,
// and the colour type its pixels are given in; what the screen reader
// (screen_cells.hpp) reads, wherever the pixels came from. Depends on the
// C++ library alone.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Rgb& c);
};

constexpr Rgb BLACK{0, 0, 0};

// A window's pixels as they were at one moment, row by row from the top left.
class Capture {
public:
    Capture(int width, int height, std::vector<Rgb> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb pixel(int x, int y) const;
    // A binary PPM, which any image viewer opens; throws if it cannot be written.
    void save_ppm(const std::string& path) const;
    // A binary PPM as save_ppm writes it, or nothing if there is none at
    // `path` or it is not such a file.
    static std::optional<Capture> read_ppm(const std::string& path);

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};
