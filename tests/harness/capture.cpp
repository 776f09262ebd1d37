#include "capture.hpp"

#include <array>
#include <cstddef>
#include <fstream>
#include <utility>

#include "child_process.hpp"

using child_process::fail;

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << '(' << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ')';
}

Capture::Capture(int width, int height, std::vector<Rgb> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
    if (pixels_.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
        fail("a capture needs width x height pixels");
    }
}

Rgb Capture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        fail("pixel " + std::to_string(x) + ", " + std::to_string(y) + " is outside the capture");
    }
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

void Capture::save_ppm(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << ' ' << height_ << "\n255\n";
    for (const Rgb& p : pixels_) {
        out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
    }
    if (!out.flush()) {
        fail("cannot write " + path);
    }
}

std::optional<Capture> Capture::read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int depth = 0;
    if (!(in >> magic >> width >> height >> depth) || magic != "P6" || depth != 255 || width <= 0 ||
        height <= 0) {
        return std::nullopt;
    }
    in.get();  // the one blank between the header and the pixels
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (Rgb& pixel : pixels) {
        std::array<char, 3> rgb{};
        if (!in.read(rgb.data(), rgb.size())) {
            return std::nullopt;
        }
        pixel = {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                 static_cast<std::uint8_t>(rgb[2])};
    }
    return Capture(width, height, std::move(pixels));
}
