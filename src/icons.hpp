// The icon catalogue: 48 monochrome 8 x 8 icons drawn at start-up from the
// built-in bit patterns of glyphs.hpp onto one sheet bitmap, and the window's
// own icon drawn from the craft's. Depends on Allegro's core and fatal.hpp.
// Everything else sees icons only as IconHandle values and compares them for
// identity; only the display resolves a handle to its bitmap.
#pragma once

#include <allegro5/allegro.h>

#include <array>
#include <cstdint>
#include <span>

#include "allegro_ptr.hpp"
#include "glyphs.hpp"

constexpr int ICON_SIZE = 8;
constexpr int ICON_COUNT = 48;

// One icon: an 8 x 8 sub-bitmap of the sheet, owned here and destroyed before
// the sheet (it is a member declared after it wherever both live).
struct Icon {
    AllegroPtr<ALLEGRO_BITMAP> bitmap;
};

// A non-owning reference to one icon of an Icons record (or of a test's own
// sheet). Equal exactly when it refers to the same icon; pixels and colours
// never enter into it.
class IconHandle {
public:
    explicit IconHandle(const Icon& icon) noexcept : icon_(&icon) {}

    ALLEGRO_BITMAP* bitmap() const noexcept { return icon_->bitmap.get(); }

    friend bool operator==(IconHandle, IconHandle) noexcept = default;

private:
    const Icon* icon_;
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

// The record of all icons, built once by the shell after the display exists
// (so the sheet is a video bitmap on the display's context). Handles point into
// it, so it can be neither copied nor moved.
class Icons {
public:
    Icons();
    ~Icons() = default;
    Icons(const Icons&) = delete;
    Icons& operator=(const Icons&) = delete;

    // Declared first so it is destroyed last, after every icon cut from it.
    IconSheet sheet;

private:
    Icon blank_, wall_, craft_, crash_small_, crash_large_;
    std::array<Icon, 3> flower_icons_;
    std::array<Icon, 4> bloom_icons_;
    std::array<Icon, 26> letter_icons_;
    std::array<Icon, 10> digit_icons_;

public:
    const IconHandle blank, wall, craft, crash_small, crash_large;
    const std::array<IconHandle, 3> flowers;
    const std::array<IconHandle, 4> blooms;
    const std::array<IconHandle, 26> letters;  // index i is 'A' + i
    const std::array<IconHandle, 10> digits;   // index i is '0' + i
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
