// What the local files of a check-out looked like when the user was warned: a file changed
// (or created) between the warning and the user's answer is not overwritten on that answer.
#pragma once

#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"
#include "host/TAVPLMCSAHost.h"

#include <cstdint>
#include <vector>

class TAVXPLMCSALocalFileStamps {
public:
    // The state of the file at its object's "dirname" and "filename": modification time and
    // size, "" when there is no file.
    static KORUnicodeString Stamp(const KORIDOMElement& object);
    // Stamp's text for what one stat of the file said.
    static KORUnicodeString Format(std::int64_t modificationTime, std::int64_t size,
                                   std::uint64_t inode);
    // Caches the stamps of the table's objects for the conversation.
    static void Remember(const TAVXPLMCSAIdToXmlNodeMap& table);
    // Caches stamps (by cadid) the caller took as Stamp takes them, for the conversation.
    static void RememberStamps(const KORStringDictionary& stamps);
    // The cadids of the table whose file is no longer as remembered (none when nothing is
    // remembered).
    static std::vector<KORUnicodeString> Changed(const TAVXPLMCSAIdToXmlNodeMap& table);
};
