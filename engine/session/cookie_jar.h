#pragma once

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/cookie.h"

// The request a cookie is set by or sent with.
struct CookieRequest {
  std::string host;     // lower case
  std::string path;     // from its first '/'
  bool secure = false;  // over https
};

// The cookies of one run (RFC 6265 section 5.3 and 5.4), for every thread of it: the crawl
// thread stores what each response sets in the order of the run, the workers that fetch ahead
// read what their requests send. Every time is the caller's, so the run's clock decides what
// has expired. Domain attributes are judged against the Public Suffix List: a cookie for "com"
// or "co.uk" is refused, one for the host itself kept as the host's alone.
class CookieJar {
 public:
  // The most cookies kept in all and for one domain; past them the oldest goes.
  static constexpr std::size_t kMaxCookies = 3000;
  static constexpr std::size_t kMaxPerDomain = 50;
  // The most bytes of a cookie's name and value together; a larger one is not kept.
  static constexpr std::size_t kMaxCookieBytes = 4096;

  CookieJar() = default;
  CookieJar(const CookieJar& other);
  CookieJar& operator=(const CookieJar&) = delete;

  // Takes the Set-Cookie values of one response to `request`, in the order they came.
  void Store(const std::vector<std::string>& setCookies, const CookieRequest& request,
             std::time_t now);
  // The value of the Cookie line a request sends ("a=1; b=2"): every cookie that belongs to its
  // host and path, the secure ones only over https, none that has expired, those with longer
  // paths first and then the older ones; empty for none.
  std::string CookieLine(const CookieRequest& request, std::time_t now) const;

  // Reads a cookies.txt in the Netscape form wget and curl write (tab-separated domain,
  // subdomains TRUE/FALSE, path, secure TRUE/FALSE, expiry in seconds since 1970 or 0 for a
  // session cookie, name, value; '#' lines are comments, but "#HttpOnly_" before a domain);
  // lines that do not read so are skipped, and so are cookies that have expired. false, with
  // the system's reason in `complaint`, when the file cannot be read.
  bool Load(const std::string& file, std::time_t now, std::string& complaint);
  // Writes the cookies in that form, as wget writes it: those that have not expired, and the
  // session cookies (expiry 0) only with `keepSession`. false with the reason when it cannot.
  bool Save(const std::string& file, bool keepSession, std::time_t now,
            std::string& complaint) const;

  // The text of that form, for the cookies as they are.
  std::string SavedText(bool keepSession, std::time_t now) const;
  // Takes the lines of that form.
  void LoadText(std::string_view text, std::time_t now);

  std::size_t size() const;

 private:
  void Keep(Cookie cookie, std::time_t now);
  void StoreOne(const SetCookie& set, const CookieRequest& request, std::time_t now);
  void DropOverflow(const std::string& domain);

  mutable std::mutex mutex_;
  std::vector<Cookie> cookies_;
  unsigned long long nextOrder_ = 0;
};
