#include "engine/links/tag_analysis.h"

#include <algorithm>
#include <string_view>

#include "base/text_util.h"
#include "engine/context/https_retrieval.h"
#include "engine/links/url_split.h"
#include "log/activity_log.h"

int g_nHrefCount = 0;
int g_nImgSrcCount = 0;

const char* const DefaultExtensions[16] = {
    ".gif", ".jpg", ".jpeg", ".avi", ".mid", ".wav", ".au",  ".xbm",
    ".png", ".htm", ".html", ".zip", ".arc", ".z",   ".mov", "",
};

namespace {

constexpr int kTagLogLevel = 2;

enum class LinkKind { None, Object, Page };

// One attribute as the scan finds it: its name (letter case as written, possibly empty) and its
// double-quoted value.
struct Attribute {
  std::string_view name;
  std::string_view value;
};

enum class ScanStep { Found, EndOfTag };

// Takes the next attribute off the front of `remaining`. Only double quotes delimit a value, and
// whatever stands between the '=' and the first double quote is skipped, so an unquoted value
// makes the next double-quoted text of the tag (even a later attribute's) this one's value.
ScanStep NextAttribute(std::string_view& remaining, Attribute& attribute) {
  const std::size_t equals = remaining.find('=');
  if (equals == std::string_view::npos || equals == 0) return ScanStep::EndOfTag;

  // The name is the word that ends at the last non-white character before the '='.
  std::size_t nameEnd = equals;
  while (nameEnd > 0 && IsWhiteSpace(remaining[nameEnd - 1])) --nameEnd;
  std::size_t nameStart = nameEnd;
  while (nameStart > 0 && !IsWhiteSpace(remaining[nameStart - 1])) --nameStart;
  attribute.name = remaining.substr(nameStart, nameEnd - nameStart);

  std::string_view rest = remaining.substr(equals + 1);
  const std::size_t open = rest.find('"');
  if (open == std::string_view::npos) return ScanStep::EndOfTag;
  rest.remove_prefix(open + 1);
  const std::size_t close = rest.find('"');
  if (close == std::string_view::npos) return ScanStep::EndOfTag;
  attribute.value = rest.substr(0, close);
  remaining = rest.substr(close + 1);
  return ScanStep::Found;
}

bool BeginsWithCaseBlind(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
    if (AsciiLower(text[i]) != lowerPrefix[i]) return false;
  return true;
}

// Counts a link attribute and shows the new count; names are told apart by their beginning
// only, so "srcset" counts as a src while "lowsrc" does not count at all.
LinkKind CountLinkAttribute(ControlSurface& window, std::string_view name) {
  // The counters run for the program's whole life; they wrap instead of overflowing.
  auto increment = [](int& counter) {
    counter = static_cast<int>(static_cast<unsigned>(counter) + 1u);
    return counter;
  };
  if (BeginsWithCaseBlind(name, "src")) {
    window.SetControlText(IDC_IMG_COUNT, std::to_string(increment(g_nImgSrcCount)) + " Img Src");
    return LinkKind::Object;
  }
  if (BeginsWithCaseBlind(name, "href")) {
    window.SetControlText(IDC_HREF_COUNT, std::to_string(increment(g_nHrefCount)) + " Href");
    return LinkKind::Page;
  }
  return LinkKind::None;
}

// Substring tests anywhere in the value: any built-in extension makes an object, and an .htm
// or .html anywhere makes a page, which wins.
LinkKind Classify(LinkKind kind, std::string_view lowered) {
  for (int i = 0; DefaultExtensions[i][0] != '\0'; ++i) {
    if (Contains(lowered, DefaultExtensions[i])) {
      kind = LinkKind::Object;
      break;
    }
  }
  if (Contains(lowered, ".htm")) kind = LinkKind::Page;
  return kind;
}

// An object is wanted when the lowered value contains an entry of the extension list exactly
// as stored; an entry with capitals therefore never matches. Entries are read whole.
bool IsWantedObject(ControlSurface& window, std::string_view lowered) {
  const int count = window.ListCount(IDC_EXT_LIST);
  std::string entry;
  for (int i = 0; i < count; ++i) {
    // An entry removed by the user meanwhile reads as -1 and is passed over.
    if (window.ListGetText(IDC_EXT_LIST, i, entry) < 0) continue;
    if (Contains(lowered, entry)) return true;
  }
  return false;
}

// An absolute https value: taken as written, like an "http://" one, while https is switched on.
// The option is read only for a value that could be one.
bool IsHttpsLink(ControlSurface& window, std::string_view lowered) {
  return BeginsWith(lowered, "https://") && HttpsSwitchedOn(window);
}

// `httpsLink`: the "https:" that begins the value does not discard it; one further on still does.
bool IsDiscarded(std::string_view lowered, bool httpsLink) {
  return Contains(lowered, "?") || Contains(lowered, ".exe") || Contains(lowered, "mailto:") ||
         Contains(httpsLink ? lowered.substr(1) : lowered, "https:");
}

std::string_view CutBeforeLastSlash(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : text.substr(0, slash);
}

// The page's local path with '/' separators, made once per tag and only when a relative value
// needs it.
class PageBase {
 public:
  explicit PageBase(const std::string& basePath) : basePath_(basePath) {}

  std::string_view Directory() {
    if (!made_) {
      slashed_ = basePath_;
      for (char& c : slashed_)
        if (c == '\\') c = '/';
      made_ = true;
    }
    return CutBeforeLastSlash(slashed_);
  }

 private:
  const std::string& basePath_;
  std::string slashed_;
  bool made_ = false;
};

enum class Resolution { Resolved, EndOfTag };

// The port goes into the URL unless it is the scheme's own: a page fetched as
// http://a.b:80/p.html gives its relative links as http://a.b/..., the same entries as the links
// of http://a.b/p.html.
void AppendHostAndPort(std::string& url, std::string_view host, std::uint16_t port, bool https) {
  url += host;
  if (port != 0 && port != (https ? kDefaultHttpsPort : kDefaultHttpPort)) {
    url += ':';
    url += std::to_string(port);
  }
}

// Makes the absolute URL of a value. An "http://" value (any letter case), or an https link, is
// taken as written, a port it names too; any other value is joined to the page's directory,
// keeping the page's scheme and port (unless that is the scheme's default) so that relative
// links stay on the page's server.
Resolution Resolve(std::string_view value, std::string_view lowered, bool httpsLink,
                   const std::string& host, std::uint16_t port, bool httpsPage, PageBase& page,
                   std::string& url) {
  if (BeginsWith(lowered, "http://") || httpsLink) {
    url.assign(value);
    return Resolution::Resolved;
  }

  std::string_view base = page.Directory();
  while (BeginsWith(value, "../")) {
    value.remove_prefix(3);
    if (base.find('/') == std::string_view::npos) return Resolution::EndOfTag;  // above the host
    base = CutBeforeLastSlash(base);
  }
  if (base.empty()) return Resolution::EndOfTag;

  url.assign(httpsPage ? "https://" : "http://");
  if (BeginsWith(value, "/")) {
    AppendHostAndPort(url, host, port, httpsPage);
    url += value;
    return Resolution::Resolved;
  }
  // The base begins with the host name; the port goes right after it.
  const std::size_t hostEnd = std::min(base.find('/'), base.size());
  AppendHostAndPort(url, base.substr(0, hostEnd), port, httpsPage);
  url += base.substr(hostEnd);
  if (base.back() != '/') url += '/';
  url += value;
  return Resolution::Resolved;
}

void ShowItemCount(ControlSurface& window, ControlId list, ControlId label, const char* suffix) {
  window.SetControlText(label, std::to_string(window.ListCount(list)) + suffix);
}

bool DepthAllowsDeeper(ControlSurface& window, unsigned level) {
  return window.GetControlUnsigned(IDC_DEPTH) > level;
}

// A new entry is queued only while the run's limit on entries (when it has one) allows it.
bool Admitted(RunLimits* limits) { return !limits || limits->AdmitEntry(); }
bool QueueClosed(const RunLimits* limits) { return limits && limits->QueueClosed(); }
// Without a scope every link is in it.
bool InScope(CrawlScope* scope, const std::string& url, ScopeRole role) {
  return !scope || scope->Admit(url, role);
}

// What links are queued against besides the lists: the run's limit on entries, its scope and,
// with --spider, where it keeps the page each entry was found on; each may be missing.
struct Queueing {
  RunLimits* limits;
  CrawlScope* scope;
  LinkReferrers* referrers;
};

// Where the run keeps the page each entry was found on (--spider), the entry queued is told.
void TellQueued(LinkReferrers* referrers, const std::string& url, bool directory = false) {
  if (referrers) referrers->Queued(url, directory);
}

// Objects are queued at every level; only the directory step depends on the depth. `role`: a
// src value is what the page shows, an href one a file it links to.
void QueueObject(ControlSurface& window, const std::string& url, unsigned level,
                 const Queueing& queueing, ScopeRole role) {
  if (window.ListFindExact(IDC_TOKEN_LIST, url) == -1 && InScope(queueing.scope, url, role) &&
      Admitted(queueing.limits)) {
    window.ListAdd(IDC_TOKEN_LIST, url);
    TellQueued(queueing.referrers, url);
    ShowItemCount(window, IDC_TOKEN_LIST, IDC_TOKEN_LABEL, " SRC Items");
    LogMessage("SRC Added " + LogSafeText(url), kTagLogLevel);
  }
  if (DepthAllowsDeeper(window, level))
    AddDirectoryHref(window, url, queueing.limits, queueing.scope, queueing.referrers);
}

// Pages are queued only while the crawl may go a level deeper. Every page the crawl fetches has
// its links read, for its objects at the last level too, so none is a leaf to the scope.
void QueuePage(ControlSurface& window, const std::string& url, unsigned level,
               const Queueing& queueing) {
  if (!DepthAllowsDeeper(window, level)) return;
  if (window.ListFindExact(IDC_PAGE_LIST, url) == -1 &&
      InScope(queueing.scope, url, ScopeRole::Page) && Admitted(queueing.limits)) {
    window.ListAdd(IDC_PAGE_LIST, url);
    TellQueued(queueing.referrers, url);
    ShowItemCount(window, IDC_PAGE_LIST, IDC_PAGE_LABEL, " HREF Items");
    LogMessage("HREF Added " + LogSafeText(url), kTagLogLevel);
  }
  AddDirectoryHref(window, url, queueing.limits, queueing.scope, queueing.referrers);
}

}  // namespace

void AnalyzeTag(ControlSurface& window, const std::string& tagText, const std::string& host,
                const std::string& basePath, unsigned level, std::uint16_t port, bool httpsPage,
                RunLimits* limits, CrawlScope* scope, LinkReferrers* referrers) {
  const Queueing queueing{limits, scope, referrers};
  std::string_view remaining = TrimWhiteSpace(tagText);
  PageBase page(basePath);
  std::string lowered;
  std::string url;
  Attribute attribute;

  while (remaining.size() > 1) {
    if (NextAttribute(remaining, attribute) == ScanStep::EndOfTag) return;
    if (attribute.value.empty() || attribute.value.front() == '#') continue;  // not counted
    // p.html#a, p.html#b and p.html name one document, so they make one entry.
    const std::string_view value = WithoutFragment(attribute.value);

    LinkKind kind = CountLinkAttribute(window, attribute.name);
    if (kind == LinkKind::None) continue;
    const ScopeRole objectRole = kind == LinkKind::Object ? ScopeRole::Requisite : ScopeRole::File;

    lowered.assign(value);
    for (char& c : lowered) c = AsciiLower(c);
    kind = Classify(kind, lowered);

    // For objects the extension filter comes before the discard rule.
    if (kind == LinkKind::Object && !IsWantedObject(window, lowered)) {
      LogMessage("**Undesired Extention " + LogSafeText(value), kTagLogLevel);
      continue;
    }
    const bool httpsLink = IsHttpsLink(window, lowered);
    if (IsDiscarded(lowered, httpsLink)) {
      LogMessage("**Discarding " + LogSafeText(value), kTagLogLevel);
      continue;
    }

    if (Resolve(value, lowered, httpsLink, host, port, httpsPage, page, url) ==
        Resolution::EndOfTag)
      return;
    if (IsUrlTooLong(url)) {
      LogMessage("**Discarding " + LogSafeText(value), kTagLogLevel);
      continue;
    }
    // Past the run's limit on entries a link changes nothing: no list is searched for it.
    if (QueueClosed(limits)) continue;
    if (kind == LinkKind::Object)
      QueueObject(window, url, level, queueing, objectRole);
    else
      QueuePage(window, url, level, queueing);
  }
}

void AddDirectoryHref(ControlSurface& window, const std::string& url, RunLimits* limits,
                      CrawlScope* scope, LinkReferrers* referrers) {
  if (url.empty() || url.back() == '/' || QueueClosed(limits)) return;
  const std::size_t slash = url.rfind('/');
  if (slash == std::string::npos) return;

  // A last part without a dot is taken for a directory of its own.
  const bool lastPartIsFile = url.find('.', slash + 1) != std::string::npos;
  std::string candidate = lastPartIsFile ? url.substr(0, slash + 1) : url + '/';

  // "http://" alone (the directory of a bare dotted host name) is never queued, and neither is
  // a directory that the added '/' makes one byte too long.
  if (candidate.size() <= 8 || IsUrlTooLong(candidate)) return;
  if (window.ListFindExact(IDC_PAGE_LIST, candidate) != -1 ||
      !InScope(scope, candidate, ScopeRole::Page) || !Admitted(limits))
    return;
  window.ListAdd(IDC_PAGE_LIST, candidate);
  TellQueued(referrers, candidate, /*directory=*/true);
  ShowItemCount(window, IDC_PAGE_LIST, IDC_PAGE_LABEL, " HREF Items");
  LogMessage("DIR HREF Added " + LogSafeText(candidate), kTagLogLevel);
}
