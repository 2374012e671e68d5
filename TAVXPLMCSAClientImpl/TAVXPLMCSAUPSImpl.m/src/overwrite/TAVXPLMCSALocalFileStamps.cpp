/*
 * Notes the state of local files and later tells which have changed since. RememberStamps caches
 * one stamp per cadid, and Changed, which needs that earlier call, computes the stamps afresh and
 * compares the texts. Both sides must therefore be built by Format from the same units.
 */
#include "overwrite/TAVXPLMCSALocalFileStamps.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSASimpleCache.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVXPLMCSACADFileLocator.h"

#include <sys/stat.h>

TAVPLMCSA_TRACE_CHANNELS()

KORUnicodeString TAVXPLMCSALocalFileStamps::Stamp(const KORIDOMElement& object) {
    const TAVXPLMCSACADFileLocator::Location location = TAVXPLMCSACADFileLocator::Locate(object);
    const KORUnicodeString fileName = location.localName.Trim();
    if (fileName.IsEmpty()) {
        return KORUnicodeString();
    }
    const KORUnicodeString path = TAVPLMCSAPath::Join(location.localFolder, fileName);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return KORUnicodeString();
    }
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
    return Format(static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL +
                      info.st_mtim.tv_nsec,
                  static_cast<std::int64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino));
}

// Time 5000000020, size 300 and inode 42 give "5000000020:300:42". The inode reveals a file
// replaced by another of equal time and size.
KORUnicodeString TAVXPLMCSALocalFileStamps::Format(std::int64_t modificationTime, std::int64_t size,
                                                   std::uint64_t inode) {
    return KORUnicodeString::FromInt64(modificationTime) + ":" + KORUnicodeString::FromInt64(size) +
           ":" + KORUnicodeString::FromInt64(static_cast<std::int64_t>(inode));
}

void TAVXPLMCSALocalFileStamps::Remember(const TAVXPLMCSAIdToXmlNodeMap& table) {
    KORStringDictionary stamps(53);
    for (const auto& [cadid, object] : table) {
        stamps.Insert(cadid, Stamp(object));
    }
    RememberStamps(stamps);
}

void TAVXPLMCSALocalFileStamps::RememberStamps(const KORStringDictionary& stamps) {
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::LocalFileStamps,
                             KORBaseUnknown_var(new TAVXPLMCSASimpleCache(stamps)));
}

std::vector<KORUnicodeString>
TAVXPLMCSALocalFileStamps::Changed(const TAVXPLMCSAIdToXmlNodeMap& table) {
    std::vector<KORUnicodeString> changed;
    const TAVXPLMCSASimpleCache_var cached = TAVXPLMCSASimpleCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::LocalFileStamps));
    // Without remembered stamps there is nothing to compare with, so no file is reported as
    // changed.
    if (!cached) {
        return changed;
    }
    const KORStringDictionary stamps = cached->Get();
    for (const auto& [cadid, object] : table) {
        const KORUnicodeString* stamp = stamps.Lookup(cadid);
        // An object without a remembered stamp is passed over. An empty stamp does take part, so a
        // file that has appeared or vanished counts as changed.
        if (stamp && *stamp != Stamp(object)) {
            g_traceDetails.Trace("Local file changed since the warning for :%s", cadid.c_str());
            changed.push_back(cadid);
        }
    }
    return changed;
}
