#!/usr/bin/env python3
"""Opens a site, or an offline copy of it, in headless Chromium and walks it as a reader clicks.

    scripts/check_offline_copy.py [options] START

START is the site's start URL (http://...) or the copy's start page on disk (the file that the
"Offline Copy Start Page" line of qr.log names). From there every link of an <a> or <area> that
stays in the site (its origin is one of --site, by default START's) or, from a copy, in the copy
(a file below --root) is followed, once each, and every document reached is loaded in Chromium.
For each one the checker notes, through the DevTools protocol (Network and Log domains, and
exceptions from Runtime):

  failed      requests that failed (net::ERR_..., blocked) or answered 400 or more
  errors      console errors and uncaught exceptions
  dangling    links to a file of the copy that does not exist
  web links   links from the copy to the web that lead into the site (--site), although the copy
              should hold their target; with --online, the report of the same checker on the
              site online, only links to what a reader reached there count (the others, to
              what the site itself lacks, are listed apart), and the pages reached online whose
              title no page of the copy has are listed as missing (a directory URL and its
              index.html count as one page)

With --menu SELECTOR (Doxygen's "#main-menu"), the start page's menu is also tried as a reader
points at it: each submenu (a list item of the menu with a list of its own), pointed at through
the items it sits in, must show; those that do not are counted as

  menus shut  submenus that stay hidden under the pointer

and prints a summary (pages, other files, the counts) and, with --verbose, every finding.
--json FILE writes everything found. The exit status is 0 when nothing was found, 1 otherwise.

Chromium runs with a fresh profile and the usual flags for a quiet headless browser; it is driven
over --remote-debugging-pipe, so nothing but the standard library is needed. To check a copy with
the network off, run the checker under `unshare -n` (as root, or `unshare -r -n`): Chromium then
needs --no-sandbox, which the checker adds when it runs as root.
"""

import argparse
import json
import select
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

LINKS_SCRIPT = """JSON.stringify({
  type: document.contentType,
  title: document.title,
  links: Array.from(document.querySelectorAll('a[href], area[href]'), a => a.href)
})"""

PAGE_TYPES = ("text/html", "application/xhtml+xml")


class Browser:
    """Headless Chromium over --remote-debugging-pipe: fd 3 takes commands, fd 4 gives answers."""

    def __init__(self, chromium, extra_flags):
        self.profile = tempfile.mkdtemp(prefix="check-offline-copy-")
        command_read, self._command_write = os.pipe()
        self._answer_read, answer_write = os.pipe()
        flags = [
            "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-extensions", "--mute-audio", "--user-data-dir=" + self.profile,
            "--remote-debugging-pipe",
        ]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def child():
            # Above every number the two must end on, then onto fd 3 and 4 (dup2 clears
            # close-on-exec).
            high_read = os.dup2(command_read, 100)
            high_write = os.dup2(answer_write, 101)
            os.dup2(high_read, 3)
            os.dup2(high_write, 4)

        self.process = subprocess.Popen(
            [chromium] + flags + extra_flags + ["about:blank"], preexec_fn=child,
            close_fds=False, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(command_read)
        os.close(answer_write)
        self._buffer = b""
        self._next_id = 0
        self._events = []
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        for domain in ("Page", "Network", "Log", "Runtime"):
            self.call(domain + ".enable", session=self.session)
        self.call("Network.setCacheDisabled", session=self.session, cacheDisabled=True)

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._command_write)
        os.close(self._answer_read)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            ready, _, _ = select.select([self._answer_read], [], [], remaining)
            if not ready:
                return None
            chunk = os.read(self._answer_read, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium closed the DevTools pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=None, timeout=30, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._command_write, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer is None:
                raise RuntimeError(method + " got no answer")
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + answer["error"].get("message", "?"))
                return answer.get("result", {})
            if "method" in answer:
                self._events.append(answer)

    def events_until(self, done, timeout):
        """Takes events until done(event) is true or the time is up; gives every event taken."""
        taken, self._events = self._events, []
        deadline = time.monotonic() + timeout
        if any(done(event) for event in taken):
            return taken
        while True:
            event = self._read_message(deadline)
            if event is None:
                return taken
            if "method" in event:
                taken.append(event)
                if done(event):
                    return taken

    def load(self, url, settle=0.2, timeout=15):
        """Loads url; gives the events of the load, up to a quiet spell after its load event."""
        self._events.clear()
        result = self.call("Page.navigate", session=self.session, url=url)
        events = []
        if result.get("errorText"):
            return events, result["errorText"]
        self.document_request = result.get("loaderId")
        events += self.events_until(lambda e: e["method"] == "Page.loadEventFired", timeout)
        # Whatever scripts and late style sheets start right after the load event: taken until
        # a quiet spell. (A request a page is refused, such as a file: URL from an http page,
        # may never end, so open requests are not waited for.)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            more = self.events_until(lambda e: True, min(settle, deadline - time.monotonic()))
            if not more:
                break
            events += more
        return events, None

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=self.session, expression=expression,
                           returnByValue=True)
        return result.get("result", {}).get("value")


def without_fragment(url):
    return urllib.parse.urldefrag(url)[0]


def origin_of(url):
    parts = urllib.parse.urlsplit(url)
    port = parts.port
    default = {"http": 80, "https": 443}.get(parts.scheme)
    host = parts.hostname or ""
    return "%s://%s%s" % (parts.scheme, host, "" if port in (None, default) else ":%d" % port)


def file_of(url):
    return urllib.parse.unquote(urllib.parse.urlsplit(url).path)


def document_status(events, request_id):
    """The status of the document's own response; 0 when there was none (a file)."""
    for event in events:
        params = event.get("params", {})
        if event["method"] == "Network.responseReceived" and params.get("requestId") == request_id:
            return params["response"].get("status", 0)
    return 0


def findings_of(events, document_url):
    """Failed requests, and console errors and exceptions, among the events of one load."""
    urls, failed, errors, own = {}, [], [], set()
    for event in events:
        method, params = event["method"], event.get("params", {})
        if method == "Network.requestWillBeSent":
            urls[params["requestId"]] = params["request"]["url"]
            # The icon a browser asks a server for by itself, which no page names.
            if params.get("type") == "Other" and \
                    urllib.parse.urlsplit(params["request"]["url"]).path == "/favicon.ico":
                own.add(params["requestId"])
        elif params.get("requestId") in own:
            continue
        elif method == "Network.loadingFailed" and not params.get("canceled"):
            why = params.get("blockedReason") or params.get("errorText", "failed")
            failed.append("%s (%s)" % (urls.get(params["requestId"], "?"), why))
        elif method == "Network.responseReceived":
            status = params["response"].get("status", 0)
            if status >= 400:
                failed.append("%s (status %d)" % (params["response"]["url"], status))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            entry = params["entry"]
            # A failed request shows as a log entry too; it is counted once, as a request.
            if entry.get("source") != "network":
                errors.append(entry.get("text", "?"))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text", "?")
            errors.append(text.splitlines()[0])
    return failed, errors


# The submenus of the menu SELECTOR: list items of it with a list of their own.
SUBMENUS = """Array.from(document.querySelectorAll(%s + ' li'))
  .filter((li) => Array.from(li.children).some((c) => c.tagName === 'UL'))"""
# The anchors of the submenu INDEX and of the items it sits in, outermost first, as indexes into
# the menu's anchors.
MENU_PATH = """((menu, index) => {
  const li = (%s)[index];
  const anchors = Array.from(document.querySelectorAll(menu + ' a'));
  const chain = [];
  for (let at = li; at && !at.matches(menu); at = at.parentElement)
    if (at.tagName === 'LI') chain.unshift(at);
  return chain.map((item) => anchors.indexOf(Array.from(item.children).find((c) => c.tagName === 'A')));
})(%s, %d)"""
# The middle of the menu's anchor INDEX, where it shows; null where it does not.
ANCHOR_POINT = """((menu, index) => {
  const a = document.querySelectorAll(menu + ' a')[index];
  if (!a || !a.offsetParent) return null;
  const r = a.getBoundingClientRect();
  return [r.x + r.width / 2, r.y + r.height / 2];
})(%s, %d)"""
# Whether the list of the submenu INDEX shows.
SUBMENU_SHOWN = """((index) => {
  const list = Array.from((%s)[index].children).find((c) => c.tagName === 'UL');
  return getComputedStyle(list).display !== 'none' && list.offsetHeight > 0;
})(%d)"""


def shut_menus(browser, url, menu):
    """The submenus of `menu` on the page that stay hidden when pointed at; and how many."""
    browser.load(url)
    quoted = json.dumps(menu)
    submenus = SUBMENUS % quoted
    count = browser.evaluate(submenus + ".length") or 0
    shut = []
    for index in range(count):
        # The pointer away from the menu first, until what it opened has closed (Doxygen's
        # menu waits 500 ms).
        browser.call("Input.dispatchMouseEvent", session=browser.session, type="mouseMoved",
                     x=1, y=400)
        browser.events_until(lambda e: False, 0.7)
        for anchor in browser.evaluate(MENU_PATH % (submenus, quoted, index)) or []:
            point = browser.evaluate(ANCHOR_POINT % (quoted, anchor))
            if not point:
                break
            # Two small moves, as a hand makes: scripts tell a mouse from a touch so (SmartMenus,
            # which Doxygen's menu is, opens nothing under one jump of the pointer).
            for dx in (2, 0):
                browser.call("Input.dispatchMouseEvent", session=browser.session,
                             type="mouseMoved", x=point[0] - dx, y=point[1])
            # A script's menu may open after a delay of its own (Doxygen's, 250 ms).
            browser.events_until(lambda e: False, 0.5)
        if not browser.evaluate(SUBMENU_SHOWN % (submenus, index)):
            shut.append(browser.evaluate("(%s)[%d].textContent.trim().slice(0, 40)" %
                                         (submenus, index)))
    return shut, count


def check(args):
    start = args.start
    copy = not start.startswith(("http://", "https://"))
    if copy:
        start_file = os.path.abspath(start)
        if not os.path.isfile(start_file):
            sys.exit("no such start page: " + start)
        root = os.path.abspath(args.root or os.path.dirname(os.path.dirname(start_file)))
        start = "file://" + urllib.parse.quote(start_file)
    sites = set(origin_of(site) for site in (args.site or ([] if copy else [start])))

    browser = Browser(args.chromium, args.chromium_flag or [])
    online = None
    if args.online:
        with open(args.online) as source:
            online = json.load(source)
        reached_online = set(online["pages"]) | set(online["files"]) | set(
            url for url, why in online["not_loaded"].items() if not why.startswith("status "))
    report = {"start": start, "copy": copy, "pages": [], "files": [], "titles": {},
              "failed": {}, "errors": {}, "dangling": {}, "web_links": {},
              "web_links_to_what_the_site_lacks": {}, "not_loaded": {}, "missing": [],
              "menus_shut": [], "submenus": 0}
    seen = {without_fragment(start)}
    queue = [without_fragment(start)]
    try:
        if args.menu:
            report["menus_shut"], report["submenus"] = shut_menus(browser, start, args.menu)
        while queue and (not args.limit or len(report["pages"]) < args.limit):
            url = queue.pop(0)
            events, error = browser.load(url)
            status = document_status(events, browser.document_request)
            if not error and status >= 400:
                error = "status %d" % status  # the server's error page is none of the site's
            if error:
                report["not_loaded"][url] = error
                continue
            found = json.loads(browser.evaluate(LINKS_SCRIPT) or '{"type": "", "links": []}')
            failed, errors = findings_of(events, url)
            if failed:
                report["failed"][url] = failed
            if errors:
                report["errors"][url] = errors
            is_page = found["type"] in PAGE_TYPES
            (report["pages"] if is_page else report["files"]).append(url)
            if is_page:
                report["titles"][url] = found["title"]
            if not is_page:
                continue
            for link in found["links"]:
                target = without_fragment(link)
                scheme = urllib.parse.urlsplit(target).scheme
                if copy and scheme == "file":
                    path = file_of(target)
                    if not os.path.exists(path):
                        report["dangling"].setdefault(url, []).append(link)
                        continue
                    if os.path.isdir(path) or not path.startswith(root + os.sep):
                        continue
                elif scheme in ("http", "https"):
                    if origin_of(target) not in sites:
                        continue
                    if copy:
                        lacking = online is not None and target not in reached_online
                        key = "web_links_to_what_the_site_lacks" if lacking else "web_links"
                        report[key].setdefault(url, []).append(link)
                        continue
                else:
                    continue
                if target not in seen:
                    seen.add(target)
                    queue.append(target)
    finally:
        browser.close()
    if online is not None:
        titles = {}
        for title in report["titles"].values():
            titles[title] = titles.get(title, 0) + 1
        online_pages = set(online["pages"])
        for page in online["pages"]:
            # A directory URL and its index.html are one page, and one file of a copy.
            if page.endswith("/index.html") and page[:-len("index.html")] in online_pages:
                continue
            title = online["titles"].get(page, "")
            if titles.get(title, 0) > 0:
                titles[title] -= 1
            else:
                report["missing"].append(page)
    return report


def online_title(online_report, page):
    with open(online_report) as source:
        return json.load(source)["titles"].get(page, "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("start", help="the site's start URL or the copy's start page")
    parser.add_argument("--site", action="append",
                        help="an origin of the site (scheme://host[:port]); repeatable")
    parser.add_argument("--root", help="the copy's folder (default: the start page's "
                        "folder's parent, the run directory)")
    parser.add_argument("--online", help="the --json report of the site online, to compare")
    parser.add_argument("--menu", help="a CSS selector of the start page's menu, whose "
                        "submenus must open under the pointer")
    parser.add_argument("--limit", type=int, default=0, help="load at most this many pages")
    parser.add_argument("--json", help="write the report to this file")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--chromium-flag", action="append", help="one more Chromium flag")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every finding")
    args = parser.parse_args()
    report = check(args)

    def count(key):
        return sum(len(v) for v in report[key].values())

    summary = {"pages": len(report["pages"]), "other files": len(report["files"]),
               "not loaded": len(report["not_loaded"]), "failed requests": count("failed"),
               "errors": count("errors"), "dangling links": count("dangling"),
               "web links into the site": count("web_links")}
    if args.online:
        summary["pages missing"] = len(report["missing"])
        summary["web links to what the site lacks"] = count("web_links_to_what_the_site_lacks")
    if args.menu:
        summary["submenus"] = report["submenus"]
        summary["menus shut"] = len(report["menus_shut"])
    report["summary"] = summary
    if args.json:
        with open(args.json, "w") as out:
            json.dump(report, out, indent=1)
    if args.verbose:
        for page in report["missing"]:
            print("missing: %s (%s)" % (page, online_title(args.online, page)))
        for item in report["menus_shut"]:
            print("menu shut: %s" % item)
        for key in ("not_loaded", "failed", "errors", "dangling", "web_links"):
            for page, items in report[key].items():
                for item in (items if isinstance(items, list) else [items]):
                    print("%s: %s: %s" % (key, page, item))
    print(", ".join("%s %d" % item for item in summary.items()))
    bad = sum(v for k, v in summary.items()
              if k not in ("pages", "other files", "web links to what the site lacks", "submenus"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
