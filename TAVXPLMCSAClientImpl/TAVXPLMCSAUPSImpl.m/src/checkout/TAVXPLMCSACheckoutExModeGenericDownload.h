// "checkoutEx_genericdownload": a download whose objects are named by cadid and whose file
// facts (stored file name, hash, synchronisation status, size) come from the server's stream
// information ("getStreamAttributes"). With those facts on the objects it is the download
// mode's conversation: overwrite and size warnings, answered by the generic follow-ups.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExModeDownload.h"

class TAVXPLMCSACheckoutExModeGenericDownload : public TAVXPLMCSACheckoutExModeDownload {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExModeGenericDownload)
public:
    TAVXPLMCSACheckoutExModeGenericDownload() = default;

    HRESULT ExecuteCommand() override;

    // Completes the request's objects from the stream information (cadid -> facts): an
    // empty "filename" takes the stored name; "hashcode", "issyncwithauth" and
    // "authfilesize" take the server's values. An object without an entry keeps what it
    // has. Sizes of objects with a phid go to sizes; the size of every object with one goes
    // to cadidSizes under its cadid.
    static HRESULT UpdateDownloadRequest(const KORDictionary<KORStringDictionary>& streams,
                                         const KORIDOMElement& request,
                                         TAVXPLMCSAFileSizeMap& sizes,
                                         TAVXPLMCSAFileSizeMap& cadidSizes);

    // The request's "version" as a number; 0 when it is not one.
    static double ProtocolVersion(const KORIDOMElement& request);

private:
    // Asks the server for the stream information of the request's objects.
    HRESULT GetStreamInfo(const KORIDOMElement& request,
                          KORDictionary<KORStringDictionary>& streams, KORUnicodeString& problem);
};
