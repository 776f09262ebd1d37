// The floor under the page's costs: the web shell's frame loop and drawing
// with no rules at all, showing the same 300 cells on every frame that has a
// step due. The drawing is chosen by the page's query. ?draw=frame composes
// the whole frame and puts it through the page's own screen, enlarged to the
// shown canvas as the game's is, on every step: what the game's page would
// cost while its maze is built were every step to change every cell, at the
// same scale. ?draw=atlas draws the cells one by one straight onto the shown
// canvas from an atlas of the icons enlarged to the page's scale, another way
// of drawing the same picture to weigh against the page's. ?draw=none shows
// the cells once and then only runs the loop, asking for every animation
// frame and drawing nothing: the least any page that keeps its game running
// can cost, and so the floor of the game while nothing on its screen
// changes. A frame put small and enlarged by the canvas is no longer a way
// of its own: it is what the page's screen does for every frame now. Never
// part of the site.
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

// How a floor page draws, chosen once by its query.
enum class Method { FRAME, ATLAS, NONE };

// NOLINTBEGIN: the bodies are the page's script, not C++.
// clang-format off

// 0 for the frame composed here and put whole, 1 for the atlas of tinted
// icons drawn cell by cell, 2 for the first frame only.
EM_JS(int, drawing_method, (), {
    var draw = new URLSearchParams(location.search).get('draw');
    return draw === 'atlas' ? 1 : draw === 'none' ? 2 : 0;
})

// The atlas: every icon in every colour, a pixel to a block, icons across and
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

// Each cell from the atlas enlarged to the shown canvas's scale, so that
// every drawImage copies pixels one to one and the shown canvas holds what
// the page's own screen would put there. The page changes its scale when the
// window changes, so the enlarged atlas is made again whenever the scale it
// was made at is no longer the page's.
EM_JS(void, draw_from_atlas,
      (const unsigned char* icons, const unsigned char* colours, int count, int columns, int cell),
      {
          var screen = Module['pwrScreen'];
          var scale = screen.scale;
          if (!screen.scaledAtlas || screen.scaledAtlasScale !== scale) {
              var atlas = screen.atlas;
              var scaled = document.createElement('canvas');
              scaled.width = atlas.width * scale;
              scaled.height = atlas.height * scale;
              var scaledContext = scaled.getContext('2d');
              scaledContext.imageSmoothingEnabled = false;
              scaledContext.drawImage(atlas, 0, 0, scaled.width, scaled.height);
              screen.scaledAtlas = scaled;
              screen.scaledAtlasScale = scale;
          }
          var context = screen.context;
          var source = screen.scaledAtlas;
          var size = cell * scale;
          for (var i = 0; i < count; ++i) {
              var x = (i % columns) * size;
              var y = Math.floor(i / columns) * size;
              context.drawImage(source, HEAPU8[icons + i] * size, HEAPU8[colours + i] * size, size,
                                size, x, y, size, size);
          }
      })

// clang-format on
// NOLINTEND

Method chosen_method() {
    switch (drawing_method()) {
        case 1:
            return Method::ATLAS;
        case 2:
            return Method::NONE;
        default:
            return Method::FRAME;
    }
}

struct Floor {
    Method method = chosen_method();
    StepClock clock;
    Screen screen;
    std::array<std::uint8_t, CELL_COUNT> icons{};
    std::array<std::uint8_t, CELL_COUNT> colours{};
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

void draw(Floor& floor) {
    if (floor.method == Method::ATLAS) {
        draw_from_atlas(floor.icons.data(), floor.colours.data(), static_cast<int>(CELL_COUNT),
                        static_cast<int>(COLUMNS), Frame::CELL_PIXELS);
        return;
    }
    // Composed and put whole every time, though nothing changed.
    floor.screen.frame.forget_cells();
    for (std::size_t i = 0; i < CELL_COUNT; ++i) {
        floor.screen.frame.draw_cell(i % COLUMNS, i / COLUMNS, ICON_PATTERNS[floor.icons[i]],
                                     floor.colours[i]);
    }
    floor.screen.present();
}

EM_BOOL on_frame(double time_ms, void* data) {
    Floor& floor = *static_cast<Floor*>(data);
    EmscriptenVisibilityChangeEvent visibility{};
    if (emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS &&
        visibility.hidden) {
        floor.clock.hold();
        return EM_TRUE;
    }
    if (floor.clock.advance(time_ms) > 0 && floor.method != Method::NONE) {
        draw(floor);
    }
    return EM_TRUE;
}

}  // namespace

int main() {
    auto* floor = new Floor;
    fill_cells(*floor);
    if (floor->method == Method::ATLAS) {
        build_atlas();
    }
    draw(*floor);
    emscripten_request_animation_frame_loop(on_frame, floor);
    return 0;
}
