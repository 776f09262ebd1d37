// What valgrind's memcheck found in one run, read from its XML report, and
// whose each lost block is: the game's own, or the graphics stack's below it.
// Depends on the standard library only.
//
// A block counts as the game's when the way to its allocation, read outwards
// from the allocator, meets a frame of the game's binary before anything but
// the C and C++ runtimes and Allegro itself (which allocates on the game's
// behalf: a bitmap the game forgets to destroy is lost inside Allegro's calls).
// Any other library on the way (Mesa, GLX, Xlib, xcb), or a frame with no
// library at all (a driver unloaded before the leak check, whose frames show
// only as addresses), makes it the graphics stack's, and so does a stack that
// never reaches the game (a thread of the driver's own). Suppressions cannot
// say that: a driver's frames without symbols match nothing by name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct MemcheckFrame {
    std::string object;    // the file the code lies in; empty when unknown
    std::string function;  // empty when unknown
};

struct MemcheckError {
    std::string kind;                  // such as InvalidRead or Leak_DefinitelyLost
    std::string what;                  // memcheck's one-line description
    std::vector<MemcheckFrame> stack;  // innermost first; for a leak, its allocation

    bool is_leak() const { return kind.starts_with("Leak_"); }
};

namespace memcheck_detail {

// The text between <tag> and </tag> from `from` on, and where it ends.
inline std::string_view element(std::string_view xml, std::string_view tag, std::size_t& from) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t begin = xml.find(open, from);
    if (begin == std::string_view::npos) {
        from = std::string_view::npos;
        return {};
    }
    const std::size_t content = begin + open.size();
    const std::size_t end = xml.find(close, content);
    if (end == std::string_view::npos) {
        from = std::string_view::npos;
        return {};
    }
    from = end + close.size();
    return xml.substr(content, end - content);
}

inline std::string first_element(std::string_view xml, std::string_view tag) {
    std::size_t from = 0;
    return std::string(element(xml, tag, from));
}

// The five entities XML escapes, back to their characters.
inline std::string unescaped(std::string_view text) {
    static constexpr std::string_view ENTITIES[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : ENTITIES) {
            if (text.substr(i).starts_with(entity)) {
                out += character;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

inline std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Code that only hands an allocation through: memcheck's own allocator, the
// C and C++ runtimes, the dynamic loader and Allegro.
inline bool passes_through(std::string_view object) {
    const std::string_view name = file_name(object);
    for (const std::string_view prefix : {"vgpreload_", "libc.so", "libstdc++.so", "libgcc_s.so",
                                          "libm.so", "ld-linux", "liballegro.so"}) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace memcheck_detail

// Every error of a report, leaks included, in the report's order.
inline std::vector<MemcheckError> memcheck_errors(std::string_view xml) {
    using memcheck_detail::element;
    using memcheck_detail::first_element;
    using memcheck_detail::unescaped;
    std::vector<MemcheckError> errors;
    for (std::size_t from = 0;;) {
        const std::string_view body = element(xml, "error", from);
        if (from == std::string_view::npos) {
            return errors;
        }
        MemcheckError error;
        error.kind = first_element(body, "kind");
        error.what = unescaped(first_element(body, "what"));
        if (error.what.empty()) {
            error.what = unescaped(first_element(first_element(body, "xwhat"), "text"));
        }
        const std::string stack = first_element(body, "stack");
        for (std::size_t at = 0;;) {
            const std::string_view frame = element(stack, "frame", at);
            if (at == std::string_view::npos) {
                break;
            }
            error.stack.push_back(
                {first_element(frame, "obj"), unescaped(first_element(frame, "fn"))});
        }
        errors.push_back(std::move(error));
    }
}

// Whether the game made the lost block `leak` (see the top of this file);
// `game_binary` is the game's file as memcheck names it, its full path.
inline bool lost_by_the_game(const MemcheckError& leak, std::string_view game_binary) {
    for (const MemcheckFrame& frame : leak.stack) {
        if (frame.object == game_binary) {
            return true;
        }
        if (frame.object.empty() || !memcheck_detail::passes_through(frame.object)) {
            return false;
        }
    }
    return false;
}

// One error as a few lines for a failure message: what, then its frames.
inline std::string describe(const MemcheckError& error) {
    std::string text = error.kind + ": " + error.what;
    for (const MemcheckFrame& frame : error.stack) {
        text += "\n    " + (frame.function.empty() ? std::string("???") : frame.function) + " (" +
                (frame.object.empty() ? std::string("no object") : frame.object) + ")";
    }
    return text;
}
