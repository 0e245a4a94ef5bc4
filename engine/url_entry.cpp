/*
 * Judges a URL by scheme first and host second, and turns the verdict into the text shown for a
 * refusal.
 */
#include "engine/url_entry.h"

#include <cstdint>

#include "engine/url_split.h"

UrlEntryVerdict CheckUrlEntry(std::string& url) {
  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  if (!SplitUrl(url, kind, host, path, port) || kind != kHttpKind) return UrlEntryVerdict::NotHttp;
  if (host.empty()) return UrlEntryVerdict::NoServer;
  // Appended only after both refusals, so this step never alters a refused entry.
  if (path.empty()) url += '/';
  return UrlEntryVerdict::Accepted;
}

const char* UrlEntryComplaint(UrlEntryVerdict verdict) {
  switch (verdict) {
    case UrlEntryVerdict::NotHttp:
      return "Error: URL's must begin with 'http://'";
    case UrlEntryVerdict::NoServer:
      return "Error: URL's must have a server name";
    case UrlEntryVerdict::Accepted:
      break;
  }
  return "";
}
