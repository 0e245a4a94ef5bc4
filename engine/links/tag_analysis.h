#pragma once

#include <cstdint>
#include <string>

#include "engine/context/link_referrers.h"
#include "engine/context/run_limits.h"
#include "engine/scope/crawl_scope.h"
#include "engine/surface/control_surface.h"

// Running counts of src and href attributes seen, from program start, across all runs.
extern int g_nHrefCount;
extern int g_nImgSrcCount;

// The built-in extensions, in table order, ended by an empty string.
extern const char* const DefaultExtensions[16];

// Examines the attributes of one tag (the text between '<' and '>') and queues every wanted
// src/href value: objects to IDC_TOKEN_LIST, pages to IDC_PAGE_LIST (only while the depth field
// is above `level`), each with the directory that holds it. Relative values resolve against
// basePath, the page's local path; `port` is the page URL's port (0 for none), kept in the URLs
// of relative links so that they stay on the page's server (unless it is the scheme's default,
// 80 or 443, which they leave out), and `httpsPage` gives them the page's https scheme. While
// https is switched on, a value beginning with "https://" is taken as written instead of being
// discarded. With the run's limits given, every entry queued counts against its limit on
// entries (RunLimits::AdmitEntry): past it nothing more is queued. With the run's scope given
// (CrawlScope, the runner's scope options), a URL not yet in its list is queued only when the
// scope admits it: pages and directories as pages, src objects as what the page shows, href
// objects as files. With `referrers` (--spider), every entry queued is told to it as found on
// the page being read.
void AnalyzeTag(ControlSurface& window, const std::string& tagText, const std::string& host,
                const std::string& basePath, unsigned level, std::uint16_t port = 0,
                bool httpsPage = false, RunLimits* limits = nullptr, CrawlScope* scope = nullptr,
                LinkReferrers* referrers = nullptr);

// Queues the directory of an accepted URL as a page, unless it is already in the page list or
// is 8 characters or shorter; counted against the run's limits and judged by its scope when they
// are given, and told to `referrers` as a directory when it is given.
void AddDirectoryHref(ControlSurface& window, const std::string& url, RunLimits* limits = nullptr,
                      CrawlScope* scope = nullptr, LinkReferrers* referrers = nullptr);
