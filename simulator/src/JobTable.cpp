/*
 * Keeps jobs in a map behind one mutex, with each final answer already built at creation. Polling
 * only counts up and copies the answer out once the count is high enough, so no caller holds a
 * pointer into the map.
 */
#include "JobTable.h"

#include <algorithm>

std::string JobTable::create(const std::string& cname,
                             const std::function<std::string(const std::string&)>& finalEnvelope,
                             int polls, bool hang) {
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = "JOB-" + std::to_string(++next_);
    }
    // The callback runs without the lock, so it may call this table without deadlocking. A poll
    // count below 1 is raised to 1.
    Job job{cname, finalEnvelope(id), std::max(1, polls), 0, hang};
    std::lock_guard lock(mutex_);
    jobs_[id] = std::move(job);
    return id;
}

std::optional<JobTable::Poll> JobTable::poll(const std::string& jobId) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end()) {
        return std::nullopt;
    }
    Job& job = it->second;
    ++job.pollsDone;
    Poll out{job.cname, job.pollsDone, job.pollsNeeded, std::nullopt};
    // With pollsNeeded at 3, polls 1 and 2 give no envelope; the third and later ones do, because
    // a finished job stays in the map.
    if (!job.hang && job.pollsDone >= job.pollsNeeded) {
        out.finalEnvelope = job.finalEnvelope;
    }
    return out;
}

void JobTable::clear() {
    std::lock_guard lock(mutex_);
    // next_ keeps counting, so ids from before a clear are not handed out again.
    jobs_.clear();
}

nlohmann::json JobTable::toJson() const {
    std::lock_guard lock(mutex_);
    auto out = nlohmann::json::array();
    for (const auto& [id, job] : jobs_) {
        out.push_back({{"jobid", id},
                       {"cname", job.cname},
                       {"polls", job.pollsDone},
                       {"final_poll", job.pollsNeeded},
                       {"hang", job.hang},
                       {"finished", !job.hang && job.pollsDone >= job.pollsNeeded}});
    }
    return out;
}
