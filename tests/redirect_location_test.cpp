// The URL a Location names, read against the URL that was fetched.
#include "engine/links/redirect_location.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Rows pair a Location value with the URL it must become. A scheme is put in lower case when it is
// http, https or shttp; host and path keep their case, and a scheme that merely starts the same,
// such as HTTPX, is left alone.
TEST(ResolveLocationTest, ReadsTheValueAgainstTheFetchedUrl) {
  // clang-format off
  const struct {
    const char* name;
    const char* location;
    const char* followed;
  } cases[] = {
      {"absolute, as sent",             "http://Other:81/New/P.html", "http://Other:81/New/P.html"},
      {"scheme in capitals",            "HTTP://Other/New/P.html",    "http://Other/New/P.html"},
      {"https and shttp in any case",   "HtTpS://o/X",                "https://o/X"},
      {"shttp in capitals",             "SHTTP://o/X",                "shttp://o/X"},
      {"another scheme as sent",        "FTP://o/X",                  "FTP://o/X"},
      {"a scheme that only begins so",  "HTTPX://o/X",                "HTTPX://o/X"},
      {"another host, this scheme",     "//o:82/X",                   "http://o:82/X"},
      {"from the root",                 "/X/y.html",                  "http://h.b:8080/X/y.html"},
      {"beside the page",               "Y.html",                     "http://h.b:8080/d/e/Y.html"},
      {"white space around it",         " \t/X \r\n",                 "http://h.b:8080/X"},
      {"a colon in a relative path",    "/a:b",                       "http://h.b:8080/a:b"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "Y.html" takes the place of what follows the last slash in /d/e/p.html, giving /d/e/Y.html.
    // Port 8080 stays unless the value names a host of its own.
    EXPECT_EQ(ResolveLocation("http://h.b:8080/d/e/p.html", "/d/e/p.html", c.location), c.followed);
  }
}

}  // namespace
