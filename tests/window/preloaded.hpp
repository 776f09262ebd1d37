// What the libraries preloaded into the game to stand in for Allegro
// functions share: finding the real function behind a stand-in, and telling
// whether a call came from the game's own executable or from a shared
// library. Allegro calls some of its exported functions itself, through the
// same symbols, and how many it makes differs from one Allegro release to the
// next. Depends on glibc's dynamic loader only.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

// The library's own definition of `call`, found past the stand-in in the
// lookup order; an abort if there is none, since the game could not have
// linked without it.
template <class Function>
Function real_definition(const char* call) {
    void* const found = dlsym(RTLD_NEXT, call);
    if (found == nullptr) {
        std::fprintf(stderr, "preloaded library: no %s past this one\n", call);
        std::abort();
    }
    return std::bit_cast<Function>(found);
}

namespace preloaded_detail {

// The loader's record of the executable, as an opaque handle to compare.
inline const void* program_record() {
    static const void* const record = [] {
        void* const self = dlopen(nullptr, RTLD_LAZY);
        link_map* map = nullptr;
        if (self == nullptr || dlinfo(self, RTLD_DI_LINKMAP, static_cast<void*>(&map)) != 0 ||
            map == nullptr) {
            std::abort();  // a process always has its executable loaded
        }
        dlclose(self);
        return static_cast<const void*>(map);
    }();
    return record;
}

}  // namespace preloaded_detail

// Whether `return_address`, the replacement's own __builtin_return_address(0),
// lies in the executable. The loader's records are compared rather than file
// names, which differ with how the program was started (a relative path,
// or under valgrind). Must be taken in the replacement itself: from a helper
// it calls, the return address would point into the preloaded library. A
// library's call made as its last act (a tail call) returns straight to
// whoever called the library, and is judged as theirs.
inline bool called_by_program(const void* return_address) {
    Dl_info info{};
    void* caller_record = nullptr;
    return dladdr1(return_address, &info, &caller_record, RTLD_DL_LINKMAP) != 0 &&
           caller_record == preloaded_detail::program_record();
}
