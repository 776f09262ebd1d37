#include "web/screen.hpp"

#include <emscripten/emscripten.h>

namespace {

// The image is a view of the frame's own bytes in the module's memory, made
// once and put again, a rectangle at a time, by the page: nothing is copied
// on this side, and the browser reads only the rectangle. The memory never
// grows (the link says so), but a view over a replaced buffer would show
// nothing, so it is made afresh should the buffer ever change. The page puts
// the whole frame back by itself whenever its canvas is blank again (a lost
// context given back, a new size): what the frame holds is exactly what had
// been put, since composing and putting happen in one animation frame.
// NOLINTBEGIN: the body is the page's script, not C++.
// clang-format off
EM_JS(void, put_region,
      (const unsigned char* bytes, int width, int height, int x, int y, int region_width,
       int region_height),
      {
          var screen = Module['pwrScreen'];
          if (!screen.image || screen.image.data.buffer !== HEAPU8.buffer) {
              screen.image = new ImageData(
                  new Uint8ClampedArray(HEAPU8.buffer, bytes, width * height * 4), width, height);
          }
          screen.put(x, y, region_width, region_height);
      })
// clang-format on
// NOLINTEND

}  // namespace

void Screen::present() {
    for (const FrameRect& region : frame.take_changes()) {
        put_region(frame.bytes(), Frame::WIDTH, Frame::HEIGHT, region.x, region.y, region.width,
                   region.height);
    }
}
