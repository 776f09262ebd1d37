// The floor under the page's costs: the web shell's frame loop and drawing
// with no rules at all, showing the same 300 cells on every frame that has a
// step due, as the game's page once did on every step. Whatever the game's
// page spends above this one is the game's own. The drawing is chosen by the
// page's query (?draw=frame, atlas or small), so that the benchmark can
// compare ways of drawing before the game's page is held to the cheapest;
// ?draw=none shows the cells once and then only runs the loop, asking for
// every animation frame and drawing nothing: the least any page that keeps
// its game running can cost, and so the floor of the game while nothing on
// its screen changes. Never part of the site.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/icons.hpp"
#include "web/frame.hpp"
#include "web/screen.hpp"
#include "web/step_clock.hpp"

namespace {

constexpr std::size_t COLUMNS = Frame::COLUMNS;
constexpr std::size_t ROWS = Frame::ROWS;
constexpr std::size_t CELL_COUNT = COLUMNS * ROWS;
constexpr int COLOURS = 8;
constexpr int PATTERN_SIZE = 8;
constexpr int DRAW_ONCE = 3;

// NOLINTBEGIN: the bodies are the page's script, not C++.
// clang-format off

// 0 for the frame composed here and put whole, 1 for the atlas of tinted
// icons drawn cell by cell, 2 for a frame of one pixel per pattern pixel put
// small and scaled up by the canvas, 3 for the first frame only.
EM_JS(int, drawing_method, (), {
    var draw = new URLSearchParams(location.search).get('draw');
    return draw === 'atlas' ? 1 : draw === 'small' ? 2 : draw === 'none' ? 3 : 0;
})

// The atlas: every icon in every colour, 32 x 32 pixels each, icons across and
// colours down, put once onto a canvas of its own.
EM_JS(void, make_atlas, (const unsigned char* bytes, int width, int height), {
    var atlas = document.createElement('canvas');
    atlas.width = width;
    atlas.height = height;
    var context = atlas.getContext('2d');
    context.putImageData(
        new ImageData(new Uint8ClampedArray(HEAPU8.slice(bytes, bytes + width * height * 4).buffer),
                      width, height),
        0, 0);
    Module['pwrScreen'].atlas = atlas;
})

EM_JS(void, draw_from_atlas,
      (const unsigned char* icons, const unsigned char* colours, int count, int columns, int cell),
      {
          var screen = Module['pwrScreen'];
          var context = screen.context;
          var atlas = screen.atlas;
          for (var i = 0; i < count; ++i) {
              var x = (i % columns) * cell;
              var y = Math.floor(i / columns) * cell;
              context.drawImage(atlas, HEAPU8[icons + i] * cell, HEAPU8[colours + i] * cell, cell,
                                cell, x, y, cell, cell);
          }
      })

EM_JS(void, put_small, (const unsigned char* bytes, int width, int height, int scale), {
    var screen = Module['pwrScreen'];
    if (!screen.small) {
        screen.small = document.createElement('canvas');
        screen.small.width = width;
        screen.small.height = height;
        screen.smallContext = screen.small.getContext('2d');
        screen.smallImage = new ImageData(
            new Uint8ClampedArray(HEAPU8.buffer, bytes, width * height * 4), width, height);
        screen.context.imageSmoothingEnabled = false;
    }
    screen.smallContext.putImageData(screen.smallImage, 0, 0);
    screen.context.drawImage(screen.small, 0, 0, width * scale, height * scale);
})

// clang-format on
// NOLINTEND

struct Floor {
    int method = drawing_method();
    StepClock clock;
    Screen screen;
    std::array<std::uint8_t, CELL_COUNT> icons{};
    std::array<std::uint8_t, CELL_COUNT> colours{};
    std::vector<std::uint32_t> small =
        std::vector<std::uint32_t>(COLUMNS * PATTERN_SIZE * ROWS * PATTERN_SIZE);
};

// A fixed picture with every icon and every colour in it.
void fill_cells(Floor& floor) {
    for (std::size_t i = 0; i < CELL_COUNT; ++i) {
        floor.icons[i] = static_cast<std::uint8_t>(i % ICON_COUNT);
        floor.colours[i] = static_cast<std::uint8_t>((i / COLUMNS + i) % COLOURS);
    }
}

void build_atlas() {
    // One Frame is 20 x 15 cells; the atlas needs 48 x 8, drawn in pieces of
    // one frame each and copied into place.
    constexpr int cell = Frame::CELL_PIXELS;
    const int width = ICON_COUNT * cell;
    const int height = COLOURS * cell;
    std::vector<std::uint32_t> atlas(static_cast<std::size_t>(width) * height);
    Frame frame;
    for (int colour = 0; colour < COLOURS; ++colour) {
        for (int icon = 0; icon < ICON_COUNT; ++icon) {
            frame.draw_cell(0, 0, ICON_PATTERNS[static_cast<std::size_t>(icon)],
                            static_cast<std::uint8_t>(colour));
            const auto* source = reinterpret_cast<const std::uint32_t*>(frame.bytes());
            for (int y = 0; y < cell; ++y) {
                for (int x = 0; x < cell; ++x) {
                    atlas[static_cast<std::size_t>((colour * cell + y) * width + icon * cell + x)] =
                        source[static_cast<std::size_t>(y * Frame::WIDTH + x)];
                }
            }
        }
    }
    make_atlas(reinterpret_cast<const unsigned char*>(atlas.data()), width, height);
}

void draw_small(Floor& floor) {
    constexpr std::size_t width = COLUMNS * PATTERN_SIZE;
    for (std::size_t i = 0; i < CELL_COUNT; ++i) {
        const std::uint64_t pattern = ICON_PATTERNS[floor.icons[i]];
        const std::uint32_t lit = Frame::pixel_value(floor.colours[i]);
        const std::uint32_t dark = Frame::pixel_value(0);
        const std::size_t origin =
            (i / COLUMNS) * PATTERN_SIZE * width + (i % COLUMNS) * PATTERN_SIZE;
        for (std::size_t y = 0; y < PATTERN_SIZE; ++y) {
            const auto bits = static_cast<unsigned>((pattern >> (8 * y)) & 0xffu);
            for (std::size_t x = 0; x < PATTERN_SIZE; ++x) {
                floor.small[origin + y * width + x] = ((bits >> (7 - x)) & 1u) != 0 ? lit : dark;
            }
        }
    }
    put_small(reinterpret_cast<const unsigned char*>(floor.small.data()), static_cast<int>(width),
              static_cast<int>(ROWS * PATTERN_SIZE), Frame::CELL_PIXELS / PATTERN_SIZE);
}

void draw(Floor& floor) {
    switch (floor.method) {
        case 1:
            draw_from_atlas(floor.icons.data(), floor.colours.data(), static_cast<int>(CELL_COUNT),
                            static_cast<int>(COLUMNS), Frame::CELL_PIXELS);
            break;
        case 2:
            draw_small(floor);
            break;
        default:
            // Composed and put whole every time, though nothing changed.
            floor.screen.frame.forget_cells();
            for (std::size_t i = 0; i < CELL_COUNT; ++i) {
                floor.screen.frame.draw_cell(i % COLUMNS, i / COLUMNS,
                                             ICON_PATTERNS[floor.icons[i]], floor.colours[i]);
            }
            floor.screen.present();
            break;
    }
}

EM_BOOL on_frame(double time_ms, void* data) {
    Floor& floor = *static_cast<Floor*>(data);
    EmscriptenVisibilityChangeEvent visibility{};
    if (emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS &&
        visibility.hidden) {
        floor.clock.hold();
        return EM_TRUE;
    }
    if (floor.clock.advance(time_ms) > 0 && floor.method != DRAW_ONCE) {
        draw(floor);
    }
    return EM_TRUE;
}

}  // namespace

int main() {
    auto* floor = new Floor;
    fill_cells(*floor);
    if (floor->method == 1) {
        build_atlas();
    }
    draw(*floor);
    emscripten_request_animation_frame_loop(on_frame, floor);
    return 0;
}
