// Reading pixels back from bitmaps in tests.
#pragma once

#include <allegro5/allegro.h>

#include <cstdint>
#include <ostream>

struct Rgba {
    unsigned char r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Rgba& c) {
        // Without the casts each channel would print as a character, 65 as A rather than as a
        // number.
        return out << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a)
                   << ')';
    }
};

inline Rgba read_pixel(ALLEGRO_BITMAP* bitmap, int x, int y) {
    Rgba c{};
    // Allegro keeps colour channels as floats from 0 to 1; unmapping scales them to bytes, so 1.0
    // reads back as 255.
    al_unmap_rgba(al_get_pixel(bitmap, x, y), &c.r, &c.g, &c.b, &c.a);
    return c;
}

constexpr Rgba OPAQUE_BLACK{0, 0, 0, 255};
constexpr Rgba OPAQUE_WHITE{255, 255, 255, 255};
