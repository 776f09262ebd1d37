#include "desktop/icons.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "rules/fatal.hpp"

namespace {

constexpr int SHEET_HEIGHT = ICON_SIZE * ICON_COUNT;

template <std::size_t... I>
std::array<Icon, ICON_COUNT> make_icons(IconSheet& sheet,
                                        const std::array<std::uint64_t, ICON_COUNT>& patterns,
                                        std::index_sequence<I...>) {
    // A braced list is evaluated left to right, so the icons take their
    // slots in list order.
    return {{sheet.make_icon(patterns[I])...}};
}

// Draws `pattern` onto `target`, each pattern pixel a `scale` x `scale`
// block, white on black; `target` is 8 * scale pixels square. Leaves the
// calling thread with no target bitmap.
void draw_pattern(ALLEGRO_BITMAP* target, std::uint64_t pattern, int scale) {
    al_set_target_bitmap(target);
    // One lock per bitmap instead of one per pixel; every pixel of the region
    // is written, which write-only locking requires.
    const bool locked =
        al_lock_bitmap(target, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_WRITEONLY) != nullptr;
    const ALLEGRO_COLOR set = al_map_rgba_f(1.0f, 1.0f, 1.0f, 1.0f);
    const ALLEGRO_COLOR clear = al_map_rgba_f(0.0f, 0.0f, 0.0f, 1.0f);
    const int size = ICON_SIZE * scale;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            al_put_pixel(x, y, glyphs::pixel(pattern, x / scale, y / scale) ? set : clear);
        }
    }
    if (locked) {
        al_unlock_bitmap(target);
    }
    al_set_target_bitmap(nullptr);
}

AllegroPtr<ALLEGRO_BITMAP> make_window_icon(int size) {
    AllegroPtr<ALLEGRO_BITMAP> bitmap(al_create_bitmap(size, size));
    check(bitmap != nullptr, "al_create_bitmap(" + std::to_string(size) + ", " +
                                 std::to_string(size) + ") for the window icon failed");
    draw_pattern(bitmap.get(), glyphs::CRAFT, size / ICON_SIZE);
    return bitmap;
}

template <std::size_t... I>
WindowIcons window_icons_in_order(std::index_sequence<I...>) {
    // In list order, smallest first, as with the sheet's icons.
    return {{make_window_icon(WINDOW_ICON_SIZES[I])...}};
}

}  // namespace

static_assert(std::ranges::all_of(WINDOW_ICON_SIZES,
                                  [](int size) { return size > 0 && size % ICON_SIZE == 0; }),
              "each window icon size holds whole pattern pixels");

IconSheet::IconSheet() : sheet_(al_create_bitmap(ICON_SIZE, SHEET_HEIGHT)) {
    check(sheet_ != nullptr, "al_create_bitmap(8, 384) for the icon sheet failed");
}

Icon IconSheet::make_icon(std::uint64_t pattern) {
    check(next_icon_y_ < al_get_bitmap_height(sheet_.get()),
          "assertion failed: next_icon_y < parent.get_height()");
    Icon icon{AllegroPtr<ALLEGRO_BITMAP>(
        al_create_sub_bitmap(sheet_.get(), 0, next_icon_y_, ICON_SIZE, ICON_SIZE))};
    check(icon.bitmap != nullptr, "al_create_sub_bitmap for an icon failed");
    next_icon_y_ += ICON_SIZE;
    draw_pattern(icon.bitmap.get(), pattern, 1);
    return icon;
}

IconBitmaps::IconBitmaps(const std::array<std::uint64_t, ICON_COUNT>& patterns)
    : icons_(make_icons(sheet, patterns, std::make_index_sequence<ICON_COUNT>{})) {}

WindowIcons make_window_icons() {
    return window_icons_in_order(std::make_index_sequence<WINDOW_ICON_SIZES.size()>{});
}
