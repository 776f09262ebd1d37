// Draws the desktop icon from the craft's 8 x 8 pattern, white on black as the
// game shows it: a scalable SVG with one square per pattern pixel, and a PNG
// with each pattern pixel blown up to a square block. Run by the build, so the
// icon can never drift from what the player flies. Depends on glyphs.hpp and
// the standard library only. The PNG has two colours, one bit a pixel, and
// stores its image data uncompressed: that needs no zlib, and even the web
// app's 512 pixel icon stays at 33 KiB.
//
// Usage: make_icon SVG_PATH PNG_PATH PNG_SIZE   (the desktop's icon)
//        make_icon --png PNG_PATH PNG_SIZE      (the web page's, a PNG alone)
//        make_icon --maskable PNG_PATH PNG_SIZE (the web app's maskable icon)
//
// A maskable icon may be cut to any shape that holds the circle of 40 % of
// its size around its middle, so there the craft is drawn smaller, centred,
// wholly inside that circle, on black.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rules/glyphs.hpp"

namespace {

constexpr int PATTERN_SIZE = 8;
constexpr std::uint64_t PATTERN = glyphs::CRAFT;
// Large enough for any icon a launcher asks for; small enough that the
// arithmetic on sizes cannot overflow.
constexpr int MAX_SIZE = 1024;

using Bytes = std::vector<std::uint8_t>;

// The SVG's coordinates are pattern pixels; width and height make it open at
// 8 pixels per pattern pixel in viewers that ask for a size.
std::string svg_icon() {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
        "viewBox=\"0 0 8 8\" shape-rendering=\"crispEdges\">\n"
        "  <rect x=\"0\" y=\"0\" width=\"8\" height=\"8\" fill=\"#000000\"/>\n";
    for (int y = 0; y < PATTERN_SIZE; ++y) {
        for (int x = 0; x < PATTERN_SIZE; ++x) {
            if (glyphs::pixel(PATTERN, x, y)) {
                svg += "  <rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                       "\" width=\"1\" height=\"1\" fill=\"#ffffff\"/>\n";
            }
        }
    }
    svg += "</svg>\n";
    return svg;
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
        }
    }
    return crc ^ 0xffffffffu;
}

std::uint32_t adler32(const Bytes& bytes) {
    constexpr std::uint32_t MODULUS = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % MODULUS;
        b = (b + a) % MODULUS;
    }
    return (b << 16) | a;
}

// A PNG chunk: length, type, data, and the CRC over type and data.
void put_chunk(Bytes& png, std::string_view type, const Bytes& data) {
    put_u32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t crc_from = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    put_u32(png, crc32(png, crc_from));
}

// A zlib stream of deflate's stored blocks, each at most 65535 bytes long.
Bytes zlib_stored(const Bytes& raw) {
    constexpr std::size_t MAX_BLOCK = 65535;
    Bytes out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(MAX_BLOCK, raw.size() - at);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        const auto len = static_cast<std::uint16_t>(length);
        const auto nlen = static_cast<std::uint16_t>(~len);
        for (const std::uint16_t half : {len, nlen}) {
            out.push_back(static_cast<std::uint8_t>(half & 0xffu));
            out.push_back(static_cast<std::uint8_t>(half >> 8));
        }
        const auto first = raw.begin() + static_cast<std::ptrdiff_t>(at);
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(length));
        at += length;
    } while (at < raw.size());
    put_u32(out, adler32(raw));
    return out;
}

// Where each pattern pixel goes: blocks of `scale` pixels from `offset` on,
// both ways.
struct Placement {
    int scale;
    int offset;
};

Placement placement(int size, bool maskable) {
    if (!maskable) {
        return {size / PATTERN_SIZE, 0};
    }
    // The pattern's corners lie within the safe circle's radius 0.4 * size
    // when half its diagonal does: 4 * scale * sqrt(2) <= 0.4 * size, that is
    // 200 * scale^2 <= size^2.
    int scale = 1;
    while (200 * (scale + 1) * (scale + 1) <= size * size) {
        ++scale;
    }
    return {scale, (size - PATTERN_SIZE * scale) / 2};
}

// A PNG of `size` x `size` pixels with a palette of black and white, one bit
// a pixel.
Bytes png_icon(int size, bool maskable) {
    const Placement place = placement(size, maskable);
    const auto lit = [&](int x, int y) {
        const int px = x - place.offset;
        const int py = y - place.offset;
        const int span = PATTERN_SIZE * place.scale;
        return px >= 0 && py >= 0 && px < span && py < span &&
               glyphs::pixel(PATTERN, px / place.scale, py / place.scale);
    };
    Bytes rows;
    for (int y = 0; y < size; ++y) {
        rows.push_back(0);  // filter type None
        for (int x = 0; x < size; x += 8) {
            std::uint8_t packed = 0;
            for (int bit = 0; bit < 8 && x + bit < size; ++bit) {
                if (lit(x + bit, y)) {
                    packed |= static_cast<std::uint8_t>(0x80u >> bit);
                }
            }
            rows.push_back(packed);
        }
    }

    Bytes header;
    put_u32(header, static_cast<std::uint32_t>(size));
    put_u32(header, static_cast<std::uint32_t>(size));
    // Bit depth 1, colour type 3 (palette), deflate, adaptive filtering, no
    // interlace.
    header.insert(header.end(), {1, 3, 0, 0, 0});

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put_chunk(png, "IHDR", header);
    put_chunk(png, "PLTE", {0x00, 0x00, 0x00, 0xff, 0xff, 0xff});
    put_chunk(png, "IDAT", zlib_stored(rows));
    put_chunk(png, "IEND", {});
    return png;
}

bool write_file(const std::string& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    if (!out) {
        std::cerr << "make_icon: cannot write " << path << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 4 ? std::string_view(argv[1]) : std::string_view();
    const bool png_only = mode == "--png" || mode == "--maskable";
    if (argc != 4) {
        std::cerr << "usage: make_icon SVG_PATH PNG_PATH PNG_SIZE\n"
                     "       make_icon --png PNG_PATH PNG_SIZE\n"
                     "       make_icon --maskable PNG_PATH PNG_SIZE\n";
        return EXIT_FAILURE;
    }
    const std::string_view size_text = argv[3];
    int size = 0;
    const auto [end, error] = std::from_chars(size_text.begin(), size_text.end(), size);
    if (error != std::errc{} || end != size_text.end() || size <= 0 || size % PATTERN_SIZE != 0 ||
        size > MAX_SIZE) {
        std::cerr << "make_icon: PNG_SIZE must be a multiple of 8 from 8 to " << MAX_SIZE
                  << ", not " << size_text << '\n';
        return EXIT_FAILURE;
    }

    const Bytes png = png_icon(size, mode == "--maskable");
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the file is written as chars
    const std::string_view png_bytes(reinterpret_cast<const char*>(png.data()), png.size());
    const bool svg_written = png_only || write_file(argv[1], svg_icon());
    return svg_written && write_file(argv[2], png_bytes) ? EXIT_SUCCESS : EXIT_FAILURE;
}
