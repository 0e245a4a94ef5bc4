#pragma once

#include <optional>
#include <string>

#include "engine/retrieval/retrieval_mode.h"

// The crawl's own reading of pages, the default mode of every run: a URL is fetched without its
// fragment; only a 302 whose Location holds more than 6 bytes is followed (FollowedLocation);
// a body goes to the site tree or DOWNLOADS as the check boxes say (BodyWriter) and an HTML body
// is cut into tags for AnalyzeTag as it comes (ReceivePageBody); update mode asks about the file
// the body would be stored to (FindEarlierCopy) and a 304 reads a kept page's links from the file.
// It keeps no state: one instance serves every run.
class PlainRetrieval final : public RetrievalMode {
 public:
  std::optional<RetrievalOutcome> BeforeFetch(ControlSurface&, const std::string&,
                                              const FetchNow&) override {
    return std::nullopt;
  }
  std::string FetchedForm(const std::string& url) const override;
  std::optional<std::string> RedirectTarget(const HopTarget& hop, int status,
                                            const std::string& location) override;
  std::optional<EarlierCopy> EarlierCopyFor(ControlSurface& window, const HopTarget& hop) override;
  RetrievalOutcome KeepEarlierCopy(ControlSurface& window, const EarlierCopy& earlier,
                                   const AnsweredRequest& answered, CrawlContext& context) override;
  BodyOutcome ReceiveBody(ControlSurface& window, ByteStream& stream,
                          const AnsweredRequest& answered, CrawlContext& context,
                          CrawlObserver& observer) override;

  std::optional<std::string> FetchedAhead(const std::string& url) const override;
  std::optional<std::string> FollowedAhead(const HopTarget& hop, int status,
                                           const std::string& location) const override;
  std::string IfModifiedSinceAhead(const HopTarget& hop, bool siteTree) const override;
};
