/*
 * Maps a job's status to a fixed lower-case word, a string literal that callers must not free.
 */
#include "fcs/TAVPLMCSAFCSJob.h"

const char* TAVPLMCSAFCSJob::StatusName(Status status) {
    switch (status) {
    case Status::Pending:
        return "pending";
    case Status::Running:
        return "running";
    case Status::Succeeded:
        return "succeeded";
    case Status::Failed:
        return "failed";
    case Status::Cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enum's names.
    return "unknown";
}
