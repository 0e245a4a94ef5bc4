#pragma once

#include <string>

#include "engine/context/crawl_context.h"
#include "engine/context/crawl_observer.h"
#include "engine/retrieval/body_receive.h"
#include "engine/retrieval/hop.h"
#include "engine/surface/control_surface.h"

// Retrieves one URL in the run's retrieval mode (ModeOf, engine/retrieval/retrieval_mode.h),
// whose default, the crawl's own reading of pages, is this: connects, sends the request, follows
// 302 redirects, and for status 200 stores the body chunk by chunk (ReadBody), cutting an HTML
// body into tags for AnalyzeTag. A
// receive brings up to the run's receive size; the bytes are handed on as successive chunks of
// at most kChunkSize bytes, each with its own stop test, store, status text and tag cutting, as
// if the network had delivered them one by one. Reports through the log and the status fields, and
// tells the observer (when one is given) of each retrieval begun and the body bytes it stored.
// A URL longer than kMaxUrlBytes is logged as discarded and not fetched, and a 302 to one is an
// error status. The time-outs, the pacing and the body limits are those of the run's context;
// where https is switched on, an https URL goes over TLS with the context's TLS client.
void FetchUrl(ControlSurface& window, const std::string& url, unsigned level, CrawlContext& context,
              CrawlObserver* observer = nullptr);

// The same with each request's network steps taken from `hops`: the network in the retrieval's
// turn (the one above), or what was fetched ahead of it. Everything else the retrieval does,
// every status text, check-box read, store, log line and observer call, comes in its turn all
// the same, in the same order.
void FetchUrl(ControlSurface& window, const std::string& url, unsigned level, CrawlContext& context,
              CrawlObserver* observer, HopSource& hops);
