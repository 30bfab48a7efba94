// What the widget tells its user when it cannot go on: Korean first, the technical text after.
#pragma once

#include <string>
#include <string_view>

#include "webshell/error.hpp"

namespace tovarin {

// Before the technical text on standard error.
inline constexpr std::string_view kStartFailure = "파듬 위젯 실행 실패: ";

// The line standard error gets: the prefix, then the failure's technical text.
std::string fatal_log_line(const webshell::Error& failure);

// The message box of a fatal failure.
struct FatalNotice {
    // What happened and what to do, by the failure's kind; a blank line; then
    // "자세한 정보: " and the technical text.
    std::string text;
    // Not empty: the box asks (Yes/No) whether to open this address, where the missing
    // part is to be had; empty: the box only tells (OK).
    std::string open_on_yes;
};

FatalNotice fatal_notice(const webshell::Error& failure);

}  // namespace tovarin
