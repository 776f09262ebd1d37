// Tells a call the game made from one Allegro makes of itself, for libraries
// preloaded into the game that stand in for Allegro functions. Allegro calls
// some of its exported functions internally (5.2.10 creates a bitmap inside
// al_create_display), and such a call must reach the real function untouched:
// neither failed, nor counted, nor recorded. Depends on glibc's dladdr and
// getauxval only.
#pragma once

#include <dlfcn.h>
#include <sys/auxv.h>

#include <bit>

// Where the loaded object (executable or shared library) holding `address`
// starts, or nullptr if no object holds it.
inline const void* loaded_object_of(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// Whether `return_address` lies in the game's executable. Pass the stand-in's
// own __builtin_return_address(0), taken in the stand-in itself: taken in a
// helper, it would name the stand-in. The executable is the object holding
// the entry point the kernel gave the process, PIE or not. A library function
// that ends in a tail call to a stand-in would pass as its caller's; Allegro's
// calls seen so far are plain calls.
inline bool called_by_game(const void* return_address) {
    static const void* const game =
        loaded_object_of(std::bit_cast<const void*>(getauxval(AT_ENTRY)));
    return game != nullptr && loaded_object_of(return_address) == game;
}
