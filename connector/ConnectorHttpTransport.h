// The platform transport of the connector: the handler base's requests over the HTTP client,
// with the process-wide cookie store.
#pragma once

#include "framework/TAVIPLMCSATransport.h"

class ConnectorHttpTransport : public TAVIPLMCSATransport {
public:
    HRESULT Send(const TAVPLMCSATransportRequest& request,
                 TAVPLMCSATransportAnswer& answer) override;
    void ForgetSession() override;
};
