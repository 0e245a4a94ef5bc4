#!/usr/bin/env python3
"""Opens a site's search page in headless Chromium and waits for it to find something.

    scripts/check_served_search.py URL SELECTOR

URL is the search page with its query (http://127.0.0.1:PORT/.../search.html?q=tutorial), as
`quorrel-vask --serve` serves a copy; SELECTOR the CSS selector of one result
("ul.search li" for Sphinx, "#mkdocs-search-results article" for MkDocs). The page is loaded,
then its results are counted every 200 ms until there is one or --timeout seconds have passed.
Prints the count, the page's own summary where it has one, and the requests that failed (status
400 or more, or no answer); the exit status is 0 when something was found and no request
failed, 1 otherwise. Chromium is driven as scripts/check_offline_copy.py drives it (its Browser).
"""

import argparse
import json
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_offline_copy import Browser, findings_of  # noqa: E402

COUNT_SCRIPT = """JSON.stringify({
  count: document.querySelectorAll(%s).length,
  summary: (document.querySelector('.search-summary, #search-results > p, #mkdocs-search-results > p')
            || {textContent: ''}).textContent.trim()
})"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("url")
    parser.add_argument("selector")
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = parser.parse_args()

    browser = Browser(args.chromium, [])
    try:
        events, error = browser.load(args.url)
        if error:
            print("not loaded: %s" % error)
            return 1
        found = {"count": 0, "summary": ""}
        deadline = time.monotonic() + args.timeout
        while time.monotonic() < deadline:
            found = json.loads(browser.evaluate(COUNT_SCRIPT % json.dumps(args.selector)))
            if found["count"] > 0:
                break
            events += browser.events_until(lambda e: False, 0.2)
        events += browser.events_until(lambda e: False, 0.5)
        failed, errors = findings_of(events, args.url)
    finally:
        browser.close()
    for request in failed:
        print("failed: %s" % request)
    for text in errors:
        print("error: %s" % text)
    print("results %d, failed requests %d, errors %d%s" % (
        found["count"], len(failed), len(errors),
        ("; the page says: " + " ".join(found["summary"].split())) if found["summary"] else ""))
    return 0 if found["count"] > 0 and not failed else 1


if __name__ == "__main__":
    sys.exit(main())
