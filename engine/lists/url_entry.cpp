/*
 * Judges what a user types before it enters a list: a URL by splitting it into its parts, an
 * extension by its first character and a look-up in the extension list. The checks give a verdict
 * and separate functions turn that into text, so a caller can act on the one without showing the
 * other.
 */
#include "engine/lists/url_entry.h"

#include <cstdint>

#include "engine/links/url_split.h"

UrlEntryVerdict CheckUrlEntry(std::string& url, bool httpsAllowed) {
  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  if (!SplitUrl(url, kind, host, path, port, httpsAllowed) ||
      (kind != kHttpKind && kind != kHttpsKind))
    return UrlEntryVerdict::NotHttp;
  // A host in brackets must be an IPv6 address: "[::1]", never "[::1" or "[www.site]".
  if (host.empty() || (host.front() == '[' && !IsBracketedIpv6Address(host)))
    return UrlEntryVerdict::NoServer;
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

ExtensionEntryVerdict CheckExtensionEntry(ControlSurface& window, const std::string& extension) {
  if (extension.empty()) return ExtensionEntryVerdict::Empty;
  if (extension[0] != '.') return ExtensionEntryVerdict::NoDot;
  // Index 0 is a match like any other, so only -1 means that the extension is new.
  if (window.ListFindExact(IDC_EXT_LIST, extension) != -1) return ExtensionEntryVerdict::Duplicate;
  return ExtensionEntryVerdict::Accepted;
}

const char* ExtensionEntryComplaint(ExtensionEntryVerdict verdict) {
  switch (verdict) {
    case ExtensionEntryVerdict::NoDot:
      return kExtensionDotComplaint;
    case ExtensionEntryVerdict::Duplicate:
      return kDuplicateExtensionComplaint;
    case ExtensionEntryVerdict::Accepted:
    case ExtensionEntryVerdict::Empty:
      break;
  }
  return "";
}
