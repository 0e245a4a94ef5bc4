/*
 * Reads the https switch afresh at each call and leaves judging the TLS settings to TlsClient.
 */
#include "engine/context/https_retrieval.h"

#include "net/tls_stream.h"

bool HttpsSwitchedOn(ControlSurface& window) { return window.IsControlTicked(IDM_FETCH_HTTPS); }

bool CheckTlsSettings(const TlsSettings& settings, std::string& error) {
  return TlsClient::CanUse(settings, error);
}
