/*
 * Holds the changeable settings behind one mutex, so that requests can read them while another
 * thread changes them. Getters return copies, apply() takes over a JSON object key by key, and
 * toJson() writes the same keys, so its output can be passed to apply() again. Keys that apply()
 * does not know are ignored.
 */
#include "SimConfig.h"

#include <stdexcept>

// Sharing the defaults with resetDefaults() makes a reset configuration equal to a new one.
SimConfig::SimConfig() {
    resetDefaults();
}

// Also drops local settings that apply() added, since the whole list is assigned anew.
void SimConfig::resetDefaults() {
    std::lock_guard lock(mutex_);
    integrations_ = {"KESTREL", "Creo"};
    lrdOff_.clear();
    localSettings_ = {{"MCADInteg-UseZipInCADFileOperations", "false"},
                      {"MCADInteg-WarnForFileOverwrite", "true"}};
    jobPolls_ = 2;
    ticketExpiryMs_ = 600000;
    ticketSplit_ = 0;
    commitDoJobs_ = false;
    commitHashcode_.clear();
}

// Returns a copy so that the caller can go through the list after the lock is released, even if
// apply() replaces it meanwhile.
std::vector<std::string> SimConfig::integrations() const {
    std::lock_guard lock(mutex_);
    return integrations_;
}

std::vector<std::string> SimConfig::lrdOffIntegrations() const {
    std::lock_guard lock(mutex_);
    return lrdOff_;
}

std::vector<std::pair<std::string, std::string>> SimConfig::localSettings() const {
    std::lock_guard lock(mutex_);
    return localSettings_;
}

int SimConfig::jobPolls() const {
    std::lock_guard lock(mutex_);
    return jobPolls_;
}

std::int64_t SimConfig::ticketExpiryMs() const {
    std::lock_guard lock(mutex_);
    return ticketExpiryMs_;
}

int SimConfig::ticketSplit() const {
    std::lock_guard lock(mutex_);
    return ticketSplit_;
}

std::string SimConfig::commitHashcode() const {
    std::lock_guard lock(mutex_);
    return commitHashcode_;
}

bool SimConfig::commitDoJobs() const {
    std::lock_guard lock(mutex_);
    return commitDoJobs_;
}

// Each key is optional and leaves its setting alone when absent. The lock is held to the end, so
// no getter sees a half-finished change.
void SimConfig::apply(const nlohmann::json& changes) {
    if (!changes.is_object()) {
        throw std::invalid_argument("config must be a JSON object");
    }
    std::lock_guard lock(mutex_);
    if (changes.contains("integrations")) {
        // Replaces the list rather than adding to it. The new vector is complete before it is
        // assigned, so an element that is not text leaves the old list in place.
        integrations_ = changes.at("integrations").get<std::vector<std::string>>();
    }
    if (changes.contains("lrd_off_integrations")) {
        lrdOff_ = changes.at("lrd_off_integrations").get<std::vector<std::string>>();
    }
    if (changes.contains("localconfig")) {
        const auto& settings = changes.at("localconfig");
        if (!settings.is_object()) {
            throw std::invalid_argument("localconfig must be an object of texts");
        }
        // Merges by name: a known name keeps its position and gets the new text, a new name goes
        // to the end. Changing only MCADInteg-WarnForFileOverwrite leaves two entries, while
        // adding an unknown name to the defaults makes three. Nothing here removes an entry.
        for (const auto& [name, value] : settings.items()) {
            // The value must be a JSON text: "true" in quotes is accepted, a bare true throws.
            const std::string text = value.get<std::string>();
            bool replaced = false;
            for (auto& entry : localSettings_) {
                if (entry.first == name) {
                    entry.second = text;
                    replaced = true;
                }
            }
            if (!replaced) {
                localSettings_.emplace_back(name, text);
            }
        }
    }
    if (changes.contains("job_polls")) {
        const int polls = changes.at("job_polls").get<int>();
        // Both ends are allowed: 1 and 1000 pass, 0 and 1001 throw before the setting is touched.
        if (polls < 1 || polls > 1000) {
            throw std::invalid_argument("job_polls must be 1..1000");
        }
        jobPolls_ = polls;
    }
    if (changes.contains("ticket_expiry_ms")) {
        const auto expiry = changes.at("ticket_expiry_ms").get<std::int64_t>();
        // The upper limit is one day, 24 * 60 * 60 * 1000 ms; the default of 600000 is ten
        // minutes. Zero is allowed.
        if (expiry < 0 || expiry > 86400000) {
            throw std::invalid_argument("ticket_expiry_ms must be 0..86400000");
        }
        ticketExpiryMs_ = expiry;
    }
    if (changes.contains("ticket_split")) {
        const int split = changes.at("ticket_split").get<int>();
        // Unlike job_polls, zero is valid here and is the default.
        if (split < 0 || split > 100000) {
            throw std::invalid_argument("ticket_split must be 0..100000");
        }
        ticketSplit_ = split;
    }
    if (changes.contains("commit_do_jobs")) {
        commitDoJobs_ = changes.at("commit_do_jobs").get<bool>();
    }
    if (changes.contains("commit_hashcode")) {
        // Passing empty text switches the override off again.
        commitHashcode_ = changes.at("commit_hashcode").get<std::string>();
    }
}

// The pairs become one JSON object, whose keys nlohmann::json sorts by name, so the order of
// `localSettings_` is not visible here.
nlohmann::json SimConfig::toJson() const {
    std::lock_guard lock(mutex_);
    nlohmann::json settings = nlohmann::json::object();
    for (const auto& [name, value] : localSettings_) {
        settings[name] = value;
    }
    return {{"integrations", integrations_},
            {"lrd_off_integrations", lrdOff_},
            {"localconfig", settings},
            {"job_polls", jobPolls_},
            {"ticket_expiry_ms", ticketExpiryMs_},
            {"ticket_split", ticketSplit_},
            {"commit_do_jobs", commitDoJobs_},
            {"commit_hashcode", commitHashcode_}};
}
