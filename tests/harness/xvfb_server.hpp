// A private X server for a test: Xvfb on a free display number, started
// before the test's clients and stopped after them. Depends on POSIX and the
// child-process helpers only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "child_process.hpp"

// A private Xvfb on a free display number, 1024 x 768 at 24 bits, no TCP. It
// never resets: by default the server resets whenever its last client leaves,
// refusing connections meanwhile, and a test's clients come and go.
// Throws if Xvfb is not on PATH or does not accept connections within a few
// seconds; stopped and reaped when destroyed.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Such as ":3", ready to go in DISPLAY.
    const std::string& display_name() const { return display_name_; }

private:
    void stop(int signal) noexcept;

    pid_t pid_;
    int pidfd_;
    int log_fd_;
    std::string display_name_;
    // Xvfb, given -displayfd, makes none of its own.
    std::optional<child_process::DisplayLockFile> lock_file_;
};
