// "launchatrium": opens the platform's web dashboard (Atrium) in the user's browser, already
// authenticated through the CAS re-authentication URL, optionally with one dashboard
// application and a piece of content ("#app:<appid>/content:<key>=<value>"). Only a URL on a
// host of the platform's services is handed to the browser.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVPLMCSALaunchURLCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVPLMCSALaunchURLCmdHdlr)
public:
    TAVPLMCSALaunchURLCmdHdlr() = default;
    ~TAVPLMCSALaunchURLCmdHdlr() override = default;

    HRESULT ExecuteCommand() override;
    // Hands the URL to the browser; the launcher's failure is returned.
    virtual HRESULT LaunchURL(const KORUnicodeString& url);

    // The dashboard's base URL: the services information's "ATRIUM" service for the tenant
    // when a registry URL is set, else the first dashboard of the Concourse's environment list.
    HRESULT GetAtriumURL(KORUnicodeString& atriumUrl);
    HRESULT GetAtriumURLFromJsonResponse(const KORUnicodeString& json, KORUnicodeString& atriumUrl);
    // The request root's "appid" attribute (letters, digits, '_', '.', '-'); may be empty.
    HRESULT GetAppId(KORUnicodeString& appId);
    // The CDATA section of the first "content" element; may be empty.
    HRESULT GetContent(KORUnicodeString& content);
    HRESULT LaunchURLInBrowser(const KORUnicodeString& url);
    HRESULT CreateResponseContent(const KORUnicodeString& message, bool success);

private:
    // True for an http(s) URL on a host of the platform's services, or on the dashboard's own
    // origin.
    bool IsPlatformURL(const KORUnicodeString& url, const KORUnicodeString& atriumUrl) const;
    // Publishes "Failed to launch the Atrium." and hands result back.
    HRESULT FailLaunch(HRESULT result);
};
