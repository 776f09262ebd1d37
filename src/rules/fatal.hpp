// The one way the game fails: a failed start-up step or a broken internal
// invariant. Depends on the standard library only, so every module may use it.
// The failure travels as a FatalError up to the game thread's top level, which
// prints it; unwinding on the way releases whatever had been created.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#if __has_include(<source_location>)
#include <source_location>
#endif

// Where a fatal check sits in the source: std::source_location where the
// standard library has it. Emscripten 3.1.6's does not (the web build's); its
// compiler's builtins, as default arguments, give the caller's place just the
// same.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
public:
    static constexpr SourceLocation current(
        const char* file = __builtin_FILE(), std::uint_least32_t line = __builtin_LINE(),
        std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        return SourceLocation(file, line, column);
    }

    constexpr const char* file_name() const noexcept { return file_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    constexpr SourceLocation(const char* file, std::uint_least32_t line,
                             std::uint_least32_t column) noexcept
        : file_(file), line_(line), column_(column) {}

    const char* file_;
    std::uint_least32_t line_;
    std::uint_least32_t column_;
};
#endif

class FatalError final : public std::exception {
public:
    FatalError(std::string_view what, SourceLocation where);

    // The whole line as it goes to stderr: "file:line:column: what".
    const char* what() const noexcept override { return message_.c_str(); }
    // Just the failure, without its place in the source.
    std::string_view failure() const noexcept;

private:
    std::string message_;
    std::size_t failure_offset_;
};

[[noreturn]] void fatal(std::string_view what, SourceLocation where = SourceLocation::current());

// Always on, unlike assert: the game must stop rather than run on bad state.
inline void check(bool condition, std::string_view what,
                  SourceLocation where = SourceLocation::current()) {
    if (!condition) {
        fatal(what, where);
    }
}
