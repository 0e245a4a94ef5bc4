#pragma once

#include <string>

#include "engine/body_receive.h"
#include "engine/control_surface.h"
#include "engine/crawl_context.h"
#include "engine/crawl_observer.h"

// Nested 302 redirects followed for one URL; the next one is treated as an error status.
inline constexpr int kMaxRedirects = 20;

// Retrieves one URL: connects, sends the request, follows 302 redirects, and for status 200
// stores the body chunk by chunk (ReadBody), cutting an HTML body into tags for AnalyzeTag. A
// receive brings up to the run's receive size; the bytes are handed on as successive chunks of
// at most kChunkSize bytes, each with its own stop test, store, status text and tag cutting, as
// if the network had delivered them one by one. Reports through the log and the status fields, and
// tells the observer (when one is given) of each retrieval begun and the body bytes it stored.
// A URL longer than kMaxUrlBytes is logged as discarded and not fetched, and a 302 to one is an
// error status. The time-outs, the pacing and the body limits are those of the run's context;
// where https is switched on, an https URL goes over TLS with the context's TLS client.
void FetchUrl(ControlSurface& window, const std::string& url, unsigned level, CrawlContext& context,
              CrawlObserver* observer = nullptr);
