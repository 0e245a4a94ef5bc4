#pragma once

#include <optional>
#include <string>

// The scripts the renderer runs in a page, besides the page's own.

// Run before any script of every document of a page: a clock and a source of chance that give
// the same page the same document on every run. Date reads `startMs` (the page's
// Last-Modified, in milliseconds since the epoch), one millisecond later at each reading, so
// that a loop waiting for the clock still ends; Math.random, crypto.getRandomValues and
// crypto.randomUUID draw from a generator seeded the same for every document. Without a
// start, the clock is left as it is.
std::string DeterminismScript(std::optional<double> startMs);

// Scrolls the page to its end a window's height at a time, two frames after each step so that
// what observes the view (IntersectionObserver, loading=lazy) sees it, then back to the top;
// at most `maxSteps` steps. A promise of {steps: the steps taken, changed: whether the
// document changed meanwhile}.
std::string ScrollScript(int maxSteps);

// The document as it stands, serialized with its doctype: a copy of it whose scripts are kept
// from running again (the type of each script element that would run becomes
// "text/x-quorrel-inert", its own type kept in data-quorrel-type), which declares UTF-8 (the
// encoding it is handed over in) in place of any charset it declared, and, with `movedTo`,
// which refreshes at once to where a script sent it. The menus that scripts opened (a list
// item whose list is hidden: data-quorrel-menu) open without them, under the pointer or the
// keyboard's focus, by a style rule of the copy's.
std::string CaptureScript(const std::string& movedTo);
