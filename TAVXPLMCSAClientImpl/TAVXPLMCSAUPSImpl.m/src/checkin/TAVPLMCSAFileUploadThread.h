// Uploads the files of a check-in's tickets on a worker thread, through the FCS client, while
// the server creates the metadata. The outcome reaches the check-in through the named-cache
// entry "FCS_CHECKIN_ERROR" only.
#pragma once

#include "host/KORThreads.h"
#include "host/TAVXPLMCSATicketInfo.h"

class TAVPLMCSAFileUploadThread : public KORThreads {
public:
    // Only a thread named "FileUpload" (letter case ignored) keeps the ticket information and
    // the zip flag. The thread holds its own reference to the ticket information.
    TAVPLMCSAFileUploadThread(bool zip, const KORUnicodeString& name,
                              const TAVXPLMCSATicketInfo_var& ticketInfo);
    ~TAVPLMCSAFileUploadThread() override;

protected:
    int Begin() override;

private:
    TAVXPLMCSATicketInfo_var m_ticketInfo;
    bool m_zip = false;
};
