#pragma once

#include <cstddef>
#include <string>

#include "engine/control_surface.h"
#include "engine/crawl_observer.h"

// Nested 302 redirects followed for one URL; the next one is treated as an error status.
inline constexpr int kMaxRedirects = 20;

class RunTls;

// A body is handed on in chunks of at most this many bytes, whatever a receive brings.
inline constexpr std::size_t kChunkSize = 1000;
inline constexpr std::size_t kMaxReceiveSize = 65536;

// What whoever starts a run may set about receiving bodies. The defaults change nothing that a
// file, a log line or a status text shows.
struct RetrievalSettings {
  // The most body bytes one receive asks for, 1 to kMaxReceiveSize.
  std::size_t receiveSize = kMaxReceiveSize;
  // A body that goes on past this many bytes is ended there; 0 for no limit.
  long long maxBodyBytes = 0;
};
void SetRetrievalSettings(const RetrievalSettings& settings);
RetrievalSettings GetRetrievalSettings();

// Retrieves one URL: connects, sends the request, follows 302 redirects, and for status 200
// stores the body chunk by chunk, cutting an HTML body into tags for AnalyzeTag. A receive
// brings up to receiveSize bytes; they are handed on as successive chunks of at most
// kChunkSize bytes, each with its own stop test, store, status text and tag cutting, as if the
// network had delivered them one by one. Reports through the log and the status fields, and
// tells the observer (when one is given) of each retrieval begun and the body bytes it stored.
// A URL longer than kMaxUrlBytes is logged as discarded and not fetched, and a 302 to one is an
// error status. Where https is switched on, an https URL goes over TLS with the run's TLS state
// `tls` (one of its own when null).
void FetchUrl(ControlSurface& window, const std::string& url, unsigned level,
              CrawlObserver* observer = nullptr, RunTls* tls = nullptr);
