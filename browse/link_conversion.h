#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/encoding.h"
#include "browse/offline_names.h"
#include "browse/web_url.h"

// The conversion of a stored page or stylesheet for its offline copy: each link to a file the
// copy holds becomes the relative path to that file, each link to anything else its absolute
// URL, the fragment kept in both. Only the bytes that write links change (and those named
// below); everything else stays as received. A pure function of the file's bytes and the lookup:
// the caller reads and writes the files.

// Where the copy holds the target of a link, given the target's URL without its fragment
// (WebUrl::HrefWithoutFragment, credentials as the link wrote them): its local path, or nothing
// when the copy does not hold it.
using StoredPathLookup = std::function<std::optional<std::string>(std::string_view url)>;

struct ConversionOptions {
  // Also change what would stop a browser from loading a local copy that a tag names: the
  // value of its integrity= is emptied (a changed stylesheet no longer has the hash, and a file:
  // URL never passes the check) and its crossorigin= is renamed to data-crossorigin= (a file:
  // URL cannot be fetched in CORS mode). Only in tags with a link made local.
  bool disarmChecksOfLocalTargets = true;
  // The encoding the file's bytes are in, as its reading found it (SniffHtmlEncoding,
  // SniffXmlEncoding, SniffStylesheetEncoding); a byte order mark wins over it. What the
  // conversion writes is ASCII, in that encoding's bytes.
  Encoding encoding = Encoding::Utf8;
  // A page in UTF-16 whose bytes begin without a byte order mark (its header alone named the
  // encoding) gets one: opened from disk, nothing else tells a browser how to read it.
  bool markUtf16Pages = true;
};

struct LinkEdit {
  std::size_t offset = 0;  // the bytes of the original file that are replaced
  std::size_t length = 0;
  std::string replacement;
};

struct LinkConversion {
  std::string bytes;                // the converted file
  std::vector<LinkEdit> edits;      // every change, in file order, none overlapping
  std::size_t linksToLocal = 0;     // links now naming a file of the copy
  std::size_t linksToWeb = 0;       // links now naming their absolute URL
  std::size_t linksChanged = 0;     // of both, those whose bytes changed
  bool baseNeutralised = false;     // a <base href> now names the file itself
  bool byteOrderMarkAdded = false;  // a UTF-16 page got its byte order mark
  std::size_t checksDisarmed = 0;   // integrity= and crossorigin= changed
};

// Converts a file stored at `localPath` (a '\'-separated local path, as OfflineLocalPath gives)
// that was fetched from `url` (after redirects). A page's links are resolved against its base
// URL, a stylesheet's against its own URL (and CSS in a page against the page's base). The
// <base href> that set a page's base is made to name the file itself, so that the relative links
// written resolve against the file. Replacements are escaped for where they stand: as character
// references for the quote of an attribute value (an unquoted one is quoted where the value
// needs it), with backslashes inside CSS strings and url(), percent-escaped where a srcset or a
// refresh URL would end early. A file of another kind is returned as it is.
LinkConversion ConvertLinks(std::string_view bytes, StoredKind kind, const WebUrl& url,
                            std::string_view localPath, const StoredPathLookup& lookup,
                            const ConversionOptions& options = {});
