/*
 * Translates fault kinds to and from their wire names through one table, searched in both
 * directions with exact, case-sensitive matches.
 */
#include "FaultKind.h"

#include <array>
#include <utility>

namespace {

// A kind without a row cannot be parsed and is named "unknown". The array size has to grow with
// each new row.
constexpr std::array<std::pair<FaultKind, std::string_view>, 9> kNames{{
    {FaultKind::Http500, "http500"},
    {FaultKind::Malformed, "malformed"},
    {FaultKind::Delay, "delay"},
    {FaultKind::Drop, "drop"},
    {FaultKind::Job, "job"},
    {FaultKind::JobFail, "jobfail"},
    {FaultKind::Hang, "hang"},
    {FaultKind::Cut, "cut"},
    {FaultKind::Corrupt, "corrupt"},
}};

} // namespace

std::optional<FaultKind> parseFaultKind(std::string_view name) {
    for (const auto& [kind, text] : kNames) {
        if (text == name) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string faultKindName(FaultKind kind) {
    for (const auto& [k, text] : kNames) {
        if (k == kind) {
            return std::string(text);
        }
    }
    return "unknown";
}
