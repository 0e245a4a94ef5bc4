#pragma once

#include <optional>
#include <string>

#include "engine/retrieval/retrieval_mode.h"

// The crawl's own reading of pages, the default mode of every run: a URL is fetched without its
// fragment; only a 302 whose Location holds more than 6 bytes is followed (FollowedLocation);
// a body goes to the site tree or DOWNLOADS as the check boxes say (BodyWriter) and an HTML body
// is cut into tags for AnalyzeTag as it comes (ReceivePageBody); update mode, --continue and
// --no-clobber ask about the file the body would be stored to (FindEarlierCopy), and a file kept
// (a 304, --no-clobber, a 416) has a page's links read from it. With --spider nothing is stored:
// an HTML body is read for its tags, any other is not read at all.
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
                                   const AnsweredRequest& answered, CrawlContext& context,
                                   KeptBecause why) override;
  // Any body but a page source, whose file has CR LF line ends.
  bool CanContinue(ControlSurface& window, const HopTarget& hop,
                   const std::string& contentType) override;
  BodyOutcome ReceiveBody(ControlSurface& window, ByteStream& stream,
                          const AnsweredRequest& answered, CrawlContext& context,
                          CrawlObserver& observer) override;
  // An HTML body, whose tags are read.
  bool ReadsUnstoredBody(const HopTarget& hop, const std::string& contentType) const override;

  std::optional<std::string> FetchedAhead(const std::string& url) const override;
  std::optional<std::string> FollowedAhead(const HopTarget& hop, int status,
                                           const std::string& location) const override;
  std::optional<EarlierCopy> EarlierCopyAhead(const HopTarget& hop, bool siteTree) const override;
  // The local path in the site tree, or its flat name in DOWNLOADS; a page source as such while
  // its sources are kept, and then in the flat placement under a name its turn makes.
  std::optional<ForeseenStore> ForeseeStore(const HopTarget& hop, const std::string& contentType,
                                            const AheadTicks& ticks,
                                            const CrawlScope* scope) const override;
};
