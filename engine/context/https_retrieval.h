#pragma once

#include <string>

#include "engine/surface/control_surface.h"
#include "net/tls_settings.h"

// Whether https:// URLs are fetched: the window's menu item "Fetch https:// Pages" or the
// runner's --https, read like a check box at the moment it is needed.
bool HttpsSwitchedOn(ControlSurface& window);

// False, with the reason in `error`, when the settings cannot be used (a CA file that cannot be
// read). A run's TLS client, with its sessions, is its context's (engine/context/crawl_context.h).
bool CheckTlsSettings(const TlsSettings& settings, std::string& error);
