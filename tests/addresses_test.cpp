// Whole runs against a test server on ::1: an IPv6 literal in the start page, in links and in a
// Location, in the crawl's own reading of pages, the offline copy and with jobs fetched ahead;
// the Host line, the files' names and the log. And -4/-6 as a run refuses what they leave out.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/crawl_run.h"
#include "tests/support/engine_scope.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& line) {
  for (const std::string& each : lines)
    if (each == line) return true;
  return false;
}

class Ipv6RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestHttpServer::Ipv6LoopbackWorks()) GTEST_SKIP() << "this machine has no ::1";
    server_.emplace(Loopback::Inet6);
    surface_.ListAdd(IDC_EXT_LIST, ".gif");
  }

  // A page that links a page relatively and an image by its whole URL, and a redirect to it.
  void ServeSite() {
    server_->Serve("/", Response::Redirect(server_->Url("/start.html")));
    server_->Serve("/start.html", Response::Ok("text/html", "<a href=\"p.html\">p</a><img src=\"" +
                                                                server_->Url("/i.gif") + "\">"));
    server_->Serve("/p.html", Response::Ok("text/html", "page"));
    server_->Serve("/i.gif", Response::Ok("image/gif", "GIF89a"));
  }

  unsigned Run(const std::string& start, bool offlineCopy, const CrawlSettings& settings) {
    surface_.SetTicked(IDM_OFFLINE_COPY, offlineCopy);
    surface_.ListAdd(IDC_PAGE_LIST, start);
    surface_.SetControlText(IDC_DEPTH, "2");
    return CrawlThreadProc(&surface_, settings);
  }

  std::string Port() const { return std::to_string(server_->port()); }

  EngineTestScope engine_;
  ScopedTempDir dir_;
  std::optional<TestHttpServer> server_;
  RecordingSurface surface_;
};

TEST_F(Ipv6RunTest, AnIpv6LiteralIsFetchedNamedAndLoggedInEveryWayOfReadingPages) {
  CrawlSettings plain = TestSettings();
  CrawlSettings jobs = TestSettings();
  jobs.fetch.jobs = 3;
  const struct {
    const char* name;
    bool offlineCopy;
    const CrawlSettings* settings;
    bool http11;         // the Host line names the port
    const char* folder;  // the host's directory: "[::1]" as the URL writes the host
  } cases[] = {
      {"plain", false, &plain, false, "[::1]"},
      {"jobs", false, &jobs, true, "[::1]"},
      {"offline copy", true, &plain, true, "[::1]+http+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    server_.emplace(Loopback::Inet6);
    ServeSite();
    surface_.ListReset(IDC_PAGE_LIST);
    surface_.ListReset(IDC_TOKEN_LIST);
    Run(server_->Url("/"), c.offlineCopy, *c.settings);

    Lines paths;
    for (const RecordedRequest& request : server_->Requests()) {
      if (request.path == "/robots.txt") continue;
      paths.push_back(request.path);
      const std::string host = c.http11 ? "[::1]:" + Port() : "[::1]";
      EXPECT_NE(request.raw.find("\r\nHost: " + host + "\r\n"), std::string::npos) << request.raw;
    }
    // Jobs fetched ahead may ask in another order.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (Lines{"/", "/i.gif", "/p.html", "/start.html"}));

    const std::string folder = c.offlineCopy ? std::string(c.folder) + Port() : c.folder;
    if (c.offlineCopy) {
      EXPECT_EQ(ListTree("."), folder + "/\n" + folder + "/i.gif\n" + folder + "/p.html\n" +
                                   folder + "/start.html\nqr.log\n");
      EXPECT_EQ(ReadLocalFile(folder + "\\start.html"),
                "<a href=\"p.html\">p</a><img src=\"i.gif\">");
    } else {
      EXPECT_EQ(ListTree("."), "DOWNLOADS/\n" + folder + "/\n" + folder + "/i.gif\n" + folder +
                                   "/p.html\n" + folder + "/start.html\nqr.log\n");
    }
    const Lines messages = LogMessagesAt(1);
    EXPECT_TRUE(Contains(messages, "Processing " + server_->Url("/") + " ")) << messages.size();
    EXPECT_TRUE(Contains(messages, "Processing " + server_->Url("/p.html") + " "));
  }
}

// Over IPv4 alone an IPv6 literal fails as a lookup fails, and over IPv6 alone a dotted host; with
// neither option both are reached.
TEST_F(Ipv6RunTest, OneFamilyAloneRefusesTheOthersLiteralsAsFailedLookups) {
  TestHttpServer inet4;
  inet4.Serve("/", Response::Ok("text/plain", "four"));
  server_->Serve("/", Response::Ok("text/plain", "six"));
  const struct {
    AddressFamilies families;
    const char* refused;  // the host of the lookup line; nullptr: none refused
  } cases[] = {
      {AddressFamilies::Both, nullptr},
      {AddressFamilies::Inet4Only, "[::1]"},
      {AddressFamilies::Inet6Only, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    surface_.ListReset(IDC_PAGE_LIST);
    surface_.ListAdd(IDC_PAGE_LIST, inet4.Url("/"));
    CrawlSettings settings = TestSettings();
    settings.address.families = c.families;
    Run(server_->Url("/"), false, settings);
    const Lines failures = LogMessagesAt(0);
    bool refusedLine = false;
    for (const std::string& line : failures)
      refusedLine = refusedLine ||
                    (c.refused && line.find("Unable to resolve IP address for '" +
                                            std::string(c.refused) + "'.") != std::string::npos);
    EXPECT_EQ(refusedLine, c.refused != nullptr);
    EXPECT_EQ(Contains(failures, "filladdr() failed"), c.refused != nullptr);
    EXPECT_EQ(ReadLocalFile("127.0.0.1\\index.html") == "four",
              c.families != AddressFamilies::Inet6Only);
    EXPECT_EQ(ReadLocalFile("[::1]\\index.html") == "six",
              c.families != AddressFamilies::Inet4Only);
  }
}

}  // namespace
