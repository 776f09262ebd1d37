/*
 * Joins the source place and the failure text into one message, keeping the offset where the text
 * starts.
 */
#include "fatal.hpp"

#include <string>

FatalError::FatalError(std::string_view what, std::source_location where) {
    message_ = where.file_name();
    message_ += ':';
    message_ += std::to_string(where.line());
    message_ += ':';
    message_ += std::to_string(where.column());
    message_ += ": ";
    // Must precede the append: "a.cpp:3:7: " gives 11, where the failure begins.
    failure_offset_ = message_.size();
    message_ += what;
}

std::string_view FatalError::failure() const noexcept {
    return std::string_view(message_).substr(failure_offset_);
}

void fatal(std::string_view what, std::source_location where) {
    throw FatalError(what, where);
}
