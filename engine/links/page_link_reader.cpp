/*
 * Feeds a page's chunks to one cutter, kept between calls, and analyzes each tag it reports.
 */
#include "engine/links/page_link_reader.h"

#include "engine/links/tag_analysis.h"

void PageLinkReader::Feed(const char* chunk, std::size_t size) {
  cutter_.Feed(chunk, size, [this](const std::string& tag) {
    AnalyzeTag(window_, tag, page_.host, localPath_, level_, page_.linkPort, page_.https,
               &context_.limits(), context_.scope(), context_.referrers());
  });
}
