// The value of the "FCS_CHECKIN_ERROR" / "FCS_CHECKOUT_ERROR" entries of the process-wide
// cache: why a file transfer failed. The cause names files and HTTP statuses, never a ticket,
// receipt or URL query.
#pragma once

#include "core/KORComponent.h"
#include "core/KORResult.h"
#include "core/KORVar.h"

class TAVPLMCSAFCSError : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVPLMCSAFCSError)
public:
    static constexpr const char* CheckinKey = "FCS_CHECKIN_ERROR";
    static constexpr const char* CheckoutKey = "FCS_CHECKOUT_ERROR";

    void SetCause(const KORUnicodeString& cause) { m_cause = cause; }
    const KORUnicodeString& GetCause() const { return m_cause; }
    void SetResult(HRESULT result) { m_result = result; }
    HRESULT GetResult() const { return m_result; }

    // Puts an entry with this cause under the key (replacing any older one).
    static HRESULT Record(const char* key, const KORUnicodeString& cause, HRESULT result);
    // The cause of the entry under the key, or empty when there is none.
    static KORUnicodeString GetRecordedCause(const char* key);

private:
    KORUnicodeString m_cause;
    HRESULT m_result = E_FAIL;
};

using TAVPLMCSAFCSError_var = KORVar<TAVPLMCSAFCSError>;
