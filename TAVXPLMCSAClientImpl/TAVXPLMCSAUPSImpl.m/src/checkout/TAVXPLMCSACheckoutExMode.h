// The second base of the check-out mode handlers: turns a server answer into the answer for
// the integration, numbers objects that have no cadid, strips what the integration must not
// see and loads the local-repository and size caches for a later download. Also the one
// place that says where an object's file lives.
#pragma once

#include "checkout/TAVXPLMCSAFileSizeCache.h"
#include "host/TAVPLMCSAFolderBound.h"
#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSACheckoutExMode {
public:
    TAVXPLMCSACheckoutExMode() = default;
    virtual ~TAVXPLMCSACheckoutExMode() = default;
    TAVXPLMCSACheckoutExMode(const TAVXPLMCSACheckoutExMode&) = delete;
    TAVXPLMCSACheckoutExMode& operator=(const TAVXPLMCSACheckoutExMode&) = delete;

    void SetModeClientContext(const TAVIPLMCSAClientContext_var& context) {
        m_modeContext = context;
    }
    const TAVIPLMCSAClientContext_var& GetModeClientContext() const { return m_modeContext; }

    // The object list of a node: the first "cadobjectlist" below its first "info" element,
    // else below the node itself; null when there is none.
    static KORIDOMElement GetObjectList(const KORIDOMElement& node);

    // A new "response" element (result="success") in a new document, with the command node's
    // attributes and deep copies of the element's children; it replaces the element.
    static HRESULT AddCommandNodeToResponse(const KORIDOMElement& command, KORIDOMElement& element);
    // The same answer, byte for byte, built in the element's own document when the element is
    // its document element: the children move under the new "response" root instead of being
    // copied (handles to them stay valid, handles to the old root do not). For a tree the
    // caller owns and nobody reads as it was afterwards; any other element is copied.
    static HRESULT TakeCommandNodeIntoResponse(const KORIDOMElement& command,
                                               KORIDOMElement& element);
    // Removes "authfilesize" and "visufilesize" from the objects of the response.
    static HRESULT FilterAndUpdateAttributesInResponse(const KORIDOMElement& request,
                                                       const KORIDOMElement& response);
    static bool isDownloadOperation(const KORIDOMElement& request);
    // Merges the answer's phid -> record map into "phid_lrd_map" and its phid -> size map
    // into "phid_filesize_map".
    HRESULT prepareCache(const KORIDOMElement& request, const KORIDOMElement& response);
    // Gives every object without a cadid one: the lowest decimal number from 0 up that no
    // object of the list uses yet.
    static HRESULT updateInputXMLWithCadId(const KORIDOMElement& node);

    // phid -> {"authfilesize"} of the objects of a node (those with a phid).
    static HRESULT GetFileSizeMap(const KORIDOMElement& node, TAVXPLMCSAFileSizeMap& sizes);

    // Where an object's file lives: its "dirname", else the working directory (the file
    // locator's rule). With outside set (names from the server), a file that would not lie
    // inside the working directory is refused. E_INVALIDARG
    // with a reason for a refused or empty folder or a file name that is not a plain name.
    // A caller with many objects passes workingDirectory resolved once as inside.
    static HRESULT ResolveLocation(const KORIDOMElement& object,
                                   const KORUnicodeString& workingDirectory, bool outside,
                                   KORUnicodeString& folder, KORUnicodeString& problem,
                                   const TAVPLMCSAFolderBound* inside = nullptr);

    // Parses a byte count ("" or not a number: -1).
    static std::int64_t ParseSize(const KORUnicodeString& text);

protected:
    TAVIPLMCSAClientContext_var m_modeContext;
};
