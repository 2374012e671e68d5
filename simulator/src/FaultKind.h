#pragma once

#include <optional>
#include <string>
#include <string_view>

// How an injected fault hits its target. The names are the wire names of /sim/faults.
enum class FaultKind {
    Http500,   // HTTP 500, text body; the command does not run
    Malformed, // HTTP 200 with a page that is neither an envelope nor JSON
    Delay,     // waits, then answers normally
    Drop,      // the answer is cut in the middle of its body
    Job,       // commands only: answered as a job
    JobFail,   // commands only: a job whose final answer is a failure; the command does not run
    Hang,      // commands only: a job that never finishes; the command does not run
    Cut,       // fcs-download: the file's bytes stop half way and the connection closes
    Corrupt,   // fcs-download: the file's bytes arrive complete but one of them is changed
};

// The kind named `name`, or nothing for a name that is no kind.
std::optional<FaultKind> parseFaultKind(std::string_view name);
// The wire name of `kind`.
std::string faultKindName(FaultKind kind);
