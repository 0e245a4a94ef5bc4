#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/context/crawl_context.h"
#include "engine/links/tag_cutter.h"
#include "engine/surface/control_surface.h"

// The page a body belongs to, as its links are read against it: the host and path fetched, the
// port its relative links keep (0 for none) and whether it came over https.
struct BodyPage {
  std::string host;
  std::string path;
  std::uint16_t linkPort = 0;
  bool https = false;
};

// The links of a page, read from its bytes chunk by chunk as they come: each chunk is cut into
// tags (TagCutter), and each tag is handed to AnalyzeTag with the page's host, local path, level,
// port and scheme, its new entries counted against the run's limit and judged by its scope.
class PageLinkReader {
 public:
  PageLinkReader(ControlSurface& window, const BodyPage& page, const std::string& localPath,
                 unsigned level, CrawlContext& context)
      : window_(window), page_(page), localPath_(localPath), level_(level), context_(context) {}

  void Feed(const char* chunk, std::size_t size);

 private:
  ControlSurface& window_;
  const BodyPage& page_;
  const std::string& localPath_;
  const unsigned level_;
  CrawlContext& context_;
  TagCutter cutter_;
};
