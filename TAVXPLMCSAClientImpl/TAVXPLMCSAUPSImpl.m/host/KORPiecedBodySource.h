// Offered to the plug-in by the host platform.
#pragma once

#include "net/KORPiecedBodySource.h"
