// The names under which the commands of one check-out conversation hand their state to each
// other in the process-wide cache, and the texts of the check-out requests and answers.
#pragma once

#include "host/TAVPLMCSAHost.h"

#include <vector>

struct TAVXPLMCSACheckoutExKeys {
    static constexpr const char* DownloadCommand = "download_command";
    static constexpr const char* ExpandResponseOldOpen = "expandResponseOldOpen";
    static constexpr const char* MaxSizeLimitOldOpen = "maxSizeLimitOldOpen";
    static constexpr const char* PhidFileSizeMap = "phid_filesize_map";
    static constexpr const char* CadidFileSizeMap = "cadid_filesize_map";
    static constexpr const char* PhidLRDMap = "phid_lrd_map";
    static constexpr const char* CadidLRDMap = "cadid_lrd_map";
    static constexpr const char* CheckoutDataTable = "checkoutDataTable";
    static constexpr const char* UserSkippedCadidList = "userSkippedCadidList";
    static constexpr const char* FileNotPresentTable = "fileNotPresentTable";
    static constexpr const char* OverwriteDataTable = "overwriteDataTable";
    static constexpr const char* FCSCheckoutError = "FCS_CHECKOUT_ERROR";
    // cadid -> the state of the local file when the user was warned about it.
    static constexpr const char* LocalFileStamps = "localFileStamps";
    // cadid -> why an object of the request is not fetched (refused by its name or folder),
    // kept for the answer to a warning.
    static constexpr const char* RefusedObjects = "refusedObjects";
    // Present once the user answered "OK" to the size warning of the conversation.
    static constexpr const char* SizeAccepted = "sizeAccepted";

    // Entry of the size maps' inner map.
    static constexpr const char* AuthFileSize = "authfilesize";
    static constexpr const char* StateSuccessful = "StateSuccessful";

    // Every key a check-out conversation owns; a new conversation and the end of one remove
    // exactly these, never the entries of other commands ("FCS_CHECKIN_ERROR" and so on).
    static std::vector<KORUnicodeString> ConversationKeys() {
        return {DownloadCommand,     ExpandResponseOldOpen, MaxSizeLimitOldOpen,
                PhidFileSizeMap,     CadidFileSizeMap,      PhidLRDMap,
                CadidLRDMap,         CheckoutDataTable,     UserSkippedCadidList,
                FileNotPresentTable, OverwriteDataTable,    FCSCheckoutError,
                LocalFileStamps,     RefusedObjects,        SizeAccepted};
    }
    static void RemoveConversation() { TAVPLMCSACache::RemoveKeys(ConversationKeys()); }
    // True when any key of a conversation is cached.
    static bool IsConversationPresent() {
        for (const KORUnicodeString& key : ConversationKeys()) {
            if (TAVPLMCSACache::IsKeyPresentInCache(key)) {
                return true;
            }
        }
        return false;
    }
};
