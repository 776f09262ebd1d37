#include "web/screen.hpp"

#include <emscripten/emscripten.h>

namespace {

// The image is a view of the frame's own bytes in the module's memory, made
// once and put again every frame: nothing is copied on this side. The memory
// never grows (the link says so), but a view over a replaced buffer would
// show nothing, so it is made afresh should the buffer ever change.
// NOLINTBEGIN: the body is the page's script, not C++.
// clang-format off
EM_JS(void, put_frame, (const unsigned char* bytes, int width, int height), {
    var screen = Module['pwrScreen'];
    if (!screen.image || screen.image.data.buffer !== HEAPU8.buffer) {
        screen.image = new ImageData(
            new Uint8ClampedArray(HEAPU8.buffer, bytes, width * height * 4), width, height);
    }
    screen.context.putImageData(screen.image, 0, 0);
})
// clang-format on
// NOLINTEND

}  // namespace

void Screen::present() const {
    put_frame(frame.bytes(), Frame::WIDTH, Frame::HEIGHT);
}
