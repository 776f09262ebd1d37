/*
 * Formats the source place first and appends the failure text, so one string serves both the full
 * line and the bare failure.
 */
#include "rules/fatal.hpp"

#include <string>

namespace {

// "file:line:column: ", the prefix of every fatal message.
std::string place(SourceLocation where) {
    return std::string(where.file_name()) + ':' + std::to_string(where.line()) + ':' +
           std::to_string(where.column()) + ": ";
}

}  // namespace

// The offset reads message_, which works because message_ is declared, and so initialised, first.
FatalError::FatalError(std::string_view what, SourceLocation where)
    : message_(place(where)), failure_offset_(message_.size()) {
    message_ += what;
}

std::string_view FatalError::failure() const noexcept {
    return std::string_view(message_).substr(failure_offset_);
}

void fatal(std::string_view what, SourceLocation where) {
    throw FatalError(what, where);
}
