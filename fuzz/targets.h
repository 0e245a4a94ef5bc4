#pragma once

#include <cstddef>
#include <cstdint>

// The bodies of the fuzz targets. Each takes one input of any bytes, runs the code under test
// on it and checks the properties that must hold for every input; a broken property is reported
// through the failure handler (by default: print and abort, which libFuzzer records as a crash).
// The same functions replay the committed seed corpora in the ordinary tests.
//
// The targets that log or touch files work in the current directory; run them in a scratch one.

// One tag text through AnalyzeTag on an in-memory surface: every queued entry is an http URL,
// neither queue holds an entry twice, and nothing is queued beyond what the tag's attributes allow.
int FuzzAnalyzeTag(const std::uint8_t* data, std::size_t size);

// An HTML body cut into tags over a sequence of chunks of varying size: the tags equal those of
// a plain byte-by-byte reading of the same chunks, none is longer than 511 bytes or holds '>'.
int FuzzTagCutter(const std::uint8_t* data, std::size_t size);

// One URL through SplitUrl: on success the parts put together give back the URL; on failure
// the outputs are untouched.
int FuzzSplitUrl(const std::uint8_t* data, std::size_t size);

// A server's bytes through ReadHttpHeader over a socket pair: the header is taken exactly up
// to its first CR LF CR LF and not a byte further, within the size cap, and the results agree
// with a plain reading of the same bytes.
int FuzzReadHttpHeader(const std::uint8_t* data, std::size_t size);

// A URL through SplitUrl, BuildLocalPath and MapToFileSystem, and the raw bytes as a local path:
// every mapped path stays inside the current directory (relative, no "." or ".." component, no
// empty component, no control byte). Then a body is stored for the URL in both placements in a
// cage directory: it lands inside the run directory, and reads back unless its name cannot be
// opened at all.
int FuzzLocalPath(const std::uint8_t* data, std::size_t size);

// A list file's bytes through LoadListFromFile: one entry a line, none holding an LF or a NUL;
// saved and loaded again, the same entries (less a CR that then ends a line); and each entry,
// logged as outside text, is one whole line of the log.
int FuzzListFile(const std::uint8_t* data, std::size_t size);

// What a broken property does; nullptr restores the default (print to stderr and abort).
using FuzzFailureHandler = void (*)(const char* message);
void SetFuzzFailureHandler(FuzzFailureHandler handler);
