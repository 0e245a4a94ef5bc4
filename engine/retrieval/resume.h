#pragma once

#include <string_view>

#include "engine/context/crawl_settings.h"
#include "engine/retrieval/hop.h"
#include "engine/update/update_mode.h"

// The rules of --continue and --no-clobber (FileSettings) beside those of update mode, for
// whichever retrieval mode stores the files: what a request asks of the file a URL's body would
// be stored to (its earlier copy, FindEarlierCopy or the mode's own), and what the answer may do
// with it. Off, none of them looks for an earlier copy, and no request differs.

// Whether a retrieval looks for its URL's earlier copy: in update mode, with --continue or with
// --no-clobber.
bool LooksForEarlierCopies(const CrawlSettings& settings);

// With --no-clobber, whether the earlier copy is kept without anything being asked: a regular file
// stands there (a marked one too: the option promises to leave every file there alone).
bool KeepsUnclobbered(const EarlierCopy& earlier, const CrawlSettings& settings);

// With --continue, the byte the body is asked for from: the size of a non-empty regular file
// there. In update mode only a file marked as holding a body that did not come whole is so
// continued; any other is asked for with If-Modified-Since, since a Range beside it would append
// a changed file's end to the old beginning. 0 for the whole body.
long long ContinuedFrom(const EarlierCopy& earlier, const CrawlSettings& settings);

// What the request for `hop` asks of its earlier copy: in update mode its If-Modified-Since, with
// --continue its Range (ContinuedFrom).
void AskAbout(const EarlierCopy& earlier, const CrawlSettings& settings, HopTarget& hop);

// Whether a Content-Range value says that the body it comes with begins at byte `start`: "bytes
// F-L/N" or "bytes F-L/*" (the unit in any letter case) with F equal to `start`, L not before F
// and, where the complete length N is given, before it. Anything else, "bytes */N" of a 416
// among it, says no.
bool ContentRangeBeginsAt(std::string_view contentRange, long long start);
