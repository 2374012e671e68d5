#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Server jobs polled through /plmcsa/status/{jobid}. A job holds the final envelope of its
// command and hands it out on the poll numbered `polls`; a hanging job never finishes.
class JobTable {
public:
    struct Poll {
        std::string cname;
        int pollsDone = 0;
        int pollsNeeded = 0;
        // Empty while the job is still running.
        std::optional<std::string> finalEnvelope;
    };

    // Creates a job; `finalEnvelope` gets the new job id and gives the final answer.
    std::string create(const std::string& cname,
                       const std::function<std::string(const std::string&)>& finalEnvelope,
                       int polls, bool hang);
    std::optional<Poll> poll(const std::string& jobId);
    void clear();
    nlohmann::json toJson() const;

private:
    struct Job {
        std::string cname;
        std::string finalEnvelope;
        int pollsNeeded = 1;
        int pollsDone = 0;
        bool hang = false;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Job> jobs_;
    int next_ = 0;
};
