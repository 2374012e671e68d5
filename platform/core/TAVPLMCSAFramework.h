// Names shared by the host framework.
#pragma once

// Framework (component group) of the host's own classes.
#define TAVPLMCSA_HOST_FRAMEWORK "TAVPLMCSAClientFramework"

// Response states.
#define TAVPLMCSA_STATE_SUCCESSFUL "StateSuccessful"
#define TAVPLMCSA_STATE_INTERMEDIATE "StateSuccessfulIntermediate"
#define TAVPLMCSA_STATE_FAILED "StateFailed"

// Version of the host interfaces a plug-in is built against; the connector refuses others.
#define TAVPLMCSA_PLUGIN_INTERFACE_VERSION 1
