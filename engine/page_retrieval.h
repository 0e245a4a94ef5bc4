#pragma once

#include <string>

#include "engine/control_surface.h"
#include "engine/crawl_observer.h"

// Nested 302 redirects followed for one URL; the next one is treated as an error status.
inline constexpr int kMaxRedirects = 20;

class RunTls;

// Retrieves one URL: connects, sends the request, follows 302 redirects, and for status 200
// stores the body chunk by chunk (at most 1,000 bytes a receive), cutting an HTML body into tags
// for AnalyzeTag. Reports through the log and the status fields, and tells the observer (when
// one is given) of each retrieval begun and the body bytes it stored. A URL longer than
// kMaxUrlBytes is logged as discarded and not fetched, and a 302 to one is an error status.
// Where https is switched on, an https URL goes over TLS with the run's TLS state `tls` (one of
// its own when null).
void FetchUrl(ControlSurface& window, const std::string& url, unsigned level,
              CrawlObserver* observer = nullptr, RunTls* tls = nullptr);
