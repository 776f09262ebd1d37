// The desktop icons the build draws, read back and compared with the craft the
// game draws: the SVG by painting its squares in order, the PNG through
// Allegro's own image loader, so a broken encoder fails to load.
#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "desktop/allegro_ptr.hpp"
#include "rules/glyphs.hpp"

namespace {

constexpr int PATTERN_SIZE = 8;

// Rows of text, '#' for a lit pixel and '.' for a dark one, so a failure shows
// both pictures.
using Picture = std::array<std::string, PATTERN_SIZE>;

Picture picture_of(std::uint64_t pattern) {
    Picture picture;
    for (int y = 0; y < PATTERN_SIZE; ++y) {
        for (int x = 0; x < PATTERN_SIZE; ++x) {
            picture[static_cast<std::size_t>(y)] += glyphs::pixel(pattern, x, y) ? '#' : '.';
        }
    }
    return picture;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Paints the SVG's rectangles in document order on an 8 x 8 grid of colours.
// Only what the icon may use is understood: a root element whose viewBox is the
// pattern, and rectangles on whole pattern pixels filled with a colour.
std::optional<Picture> read_svg(const std::string& path) {
    const std::string svg = read_file(path);
    if (!std::regex_search(svg, std::regex(R"(<svg [^>]*viewBox="0 0 8 8")"))) {
        ADD_FAILURE() << "no <svg> element with viewBox \"0 0 8 8\" in " << path;
        return std::nullopt;
    }
    std::array<std::array<std::string, PATTERN_SIZE>, PATTERN_SIZE> fills;
    const std::regex rect(R"(<rect\s([^>]*)/>)");
    const std::regex attribute(R"re((\w+)="([^"]*)")re");
    for (auto r = std::sregex_iterator(svg.begin(), svg.end(), rect); r != std::sregex_iterator();
         ++r) {
        std::map<std::string, std::string> attributes;
        const std::string list = (*r)[1];
        for (auto a = std::sregex_iterator(list.begin(), list.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            attributes[(*a)[1]] = (*a)[2];
        }
        // x and y default to 0 in SVG; a rectangle without a size draws nothing.
        const auto number = [&](const char* name) {
            const auto found = attributes.find(name);
            return found == attributes.end() ? 0 : std::stoi(found->second);
        };
        const int x = number("x");
        const int y = number("y");
        const int width = number("width");
        const int height = number("height");
        if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > PATTERN_SIZE ||
            y + height > PATTERN_SIZE) {
            ADD_FAILURE() << "a rectangle outside the pattern: " << r->str();
            return std::nullopt;
        }
        for (int row = y; row < y + height; ++row) {
            for (int column = x; column < x + width; ++column) {
                fills[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
                    attributes.at("fill");
            }
        }
    }

    Picture picture;
    for (int y = 0; y < PATTERN_SIZE; ++y) {
        for (int x = 0; x < PATTERN_SIZE; ++x) {
            const std::string& fill =
                fills[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (fill != "#ffffff" && fill != "#000000") {
                ADD_FAILURE() << "pixel " << x << ", " << y << " is neither white nor black but '"
                              << fill << "'";
                return std::nullopt;
            }
            picture[static_cast<std::size_t>(y)] += fill == "#ffffff" ? '#' : '.';
        }
    }
    return picture;
}

// Each pattern pixel must come out as a block of one colour, opaque white or
// opaque black, filling the image.
std::optional<Picture> read_png(const std::string& path) {
    const AllegroPtr<ALLEGRO_BITMAP> loaded(al_load_bitmap(path.c_str()));
    if (loaded.get() == nullptr) {
        ADD_FAILURE() << "al_load_bitmap(" << path << ") failed";
        return std::nullopt;
    }
    const int size = al_get_bitmap_width(loaded.get());
    EXPECT_EQ(size, PWR_ICON_PNG_SIZE);
    EXPECT_EQ(al_get_bitmap_height(loaded.get()), size);
    if (size % PATTERN_SIZE != 0 || al_get_bitmap_height(loaded.get()) != size) {
        return std::nullopt;
    }
    const int scale = size / PATTERN_SIZE;

    Picture picture;
    for (int y = 0; y < PATTERN_SIZE; ++y) {
        for (int x = 0; x < PATTERN_SIZE; ++x) {
            std::optional<bool> lit;
            for (int py = y * scale; py < (y + 1) * scale; ++py) {
                for (int px = x * scale; px < (x + 1) * scale; ++px) {
                    unsigned char r = 0;
                    unsigned char g = 0;
                    unsigned char b = 0;
                    unsigned char a = 0;
                    al_unmap_rgba(al_get_pixel(loaded.get(), px, py), &r, &g, &b, &a);
                    const bool white = r == 255 && g == 255 && b == 255 && a == 255;
                    const bool black = r == 0 && g == 0 && b == 0 && a == 255;
                    if ((!white && !black) || (lit && *lit != white)) {
                        ADD_FAILURE() << "pixel " << px << ", " << py << " (" << int{r} << ", "
                                      << int{g} << ", " << int{b} << ", " << int{a}
                                      << ") breaks the block of pattern pixel " << x << ", " << y;
                        return std::nullopt;
                    }
                    lit = white;
                }
            }
            picture[static_cast<std::size_t>(y)] += *lit ? '#' : '.';
        }
    }
    return picture;
}

class DesktopIcon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(al_install_system(ALLEGRO_VERSION_INT, nullptr));
        ASSERT_TRUE(al_init_image_addon());
    }
    static void TearDownTestSuite() { al_uninstall_system(); }
};

TEST_F(DesktopIcon, EveryFormatShowsTheCraftWhiteOnBlack) {
    struct Case {
        const char* name;
        const char* path;
        std::function<std::optional<Picture>(const std::string&)> read;
    };
    const Case cases[] = {
        {"scalable SVG", PWR_ICON_SVG, read_svg},
        {"bitmap PNG", PWR_ICON_PNG, read_png},
    };
    const Picture craft = picture_of(glyphs::CRAFT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Picture> shown = c.read(c.path);
        EXPECT_TRUE(shown);
        if (shown) {
            EXPECT_EQ(*shown, craft);
        }
    }
}

}  // namespace
