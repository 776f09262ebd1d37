// The one way the game fails: a failed start-up step or a broken internal
// invariant. Depends on the standard library only, so every module may use it.
// The failure travels as a FatalError up to the game thread's top level, which
// prints it; unwinding on the way releases whatever had been created.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

class FatalError final : public std::exception {
public:
    FatalError(std::string_view what, std::source_location where);

    // The whole line as it goes to stderr: "file:line:column: what".
    const char* what() const noexcept override { return message_.c_str(); }
    // Just the failure, without its place in the source.
    std::string_view failure() const noexcept;

private:
    std::string message_;
    std::size_t failure_offset_;
};

[[noreturn]] void fatal(std::string_view what,
                        std::source_location where = std::source_location::current());

// Always on, unlike assert: the game must stop rather than run on bad state.
inline void check(bool condition, std::string_view what,
                  std::source_location where = std::source_location::current()) {
    if (!condition) {
        fatal(what, where);
    }
}
