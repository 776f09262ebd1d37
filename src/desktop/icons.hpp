// The icons as the window shows them: the catalogue's 48 patterns drawn at
// start-up onto one sheet bitmap, each icon an 8 x 8 sub-bitmap of it, and the
// window's own icon drawn from the craft's. Depends on Allegro's core, fatal.hpp
// and the rules' icons.hpp; the display resolves a cell's handle here.
#pragma once

#include <allegro5/allegro.h>

#include <array>
#include <cstdint>

#include "desktop/allegro_ptr.hpp"
#include "rules/icons.hpp"

// One icon: an 8 x 8 sub-bitmap of the sheet, owned here and destroyed before
// the sheet (it is a member declared after it wherever both live).
struct Icon {
    AllegroPtr<ALLEGRO_BITMAP> bitmap;
};

// The sheet and the row where the next icon goes. make_icon leaves the calling
// thread with no target bitmap.
class IconSheet {
public:
    IconSheet();  // 8 x 384 pixels, room for exactly ICON_COUNT icons

    Icon make_icon(std::uint64_t pattern);

    int next_icon_y() const noexcept { return next_icon_y_; }
    ALLEGRO_BITMAP* bitmap() const noexcept { return sheet_.get(); }

private:
    AllegroPtr<ALLEGRO_BITMAP> sheet_;
    int next_icon_y_ = 0;
};

// Every icon of the catalogue cut from one sheet, slot by slot, built once by
// the shell after the display exists (so the sheet is a video bitmap on the
// display's context). Resolves a handle to its sub-bitmap, which it owns.
class IconBitmaps {
public:
    // The game's own patterns unless a test gives others, one per slot.
    explicit IconBitmaps(const std::array<std::uint64_t, ICON_COUNT>& patterns = ICON_PATTERNS);

    ALLEGRO_BITMAP* bitmap(IconHandle icon) const noexcept {
        return icons_[icon.slot()].bitmap.get();
    }

    // Declared first so it is destroyed last, after every icon cut from it.
    IconSheet sheet;

private:
    std::array<Icon, ICON_COUNT> icons_;
};

// The sizes of the window's icon, in pixels, smallest first: those desktops
// ask for most, each a whole multiple of the pattern so that none of them has
// to be scaled (and blurred) by the desktop.
constexpr std::array<int, 3> WINDOW_ICON_SIZES = {16, 32, 64};

using WindowIcons = std::array<AllegroPtr<ALLEGRO_BITMAP>, WINDOW_ICON_SIZES.size()>;

// The window's icon at each of WINDOW_ICON_SIZES, in that order: the picture
// the desktop's menu shows, the craft's pattern white on black with each
// pattern pixel a square block. Made after the display exists, so they are
// video bitmaps like the sheet. Leaves the calling thread with no target
// bitmap.
WindowIcons make_window_icons();
