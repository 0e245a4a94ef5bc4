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

// A URL fetched (the first line) and the Location of its redirect (the rest) through
// ResolveLocation: an absolute Location is followed as sent, only a fetched scheme's letter case
// made small; any other ends the URL followed, and a relative one stays on the same scheme,
// host and port, with the path it names.
int FuzzResolveLocation(const std::uint8_t* data, std::size_t size);

// A body cut into received blocks and chunks, stored through one BodyWriter while the check
// boxes change between chunks and the body may end early: every file holds exactly the chunks
// stored in it, each as if written on its own (the first truncating, a page source with CR LF
// line ends), and no other file is made. A differential target against the bytes expected.
int FuzzBodyWriter(const std::uint8_t* data, std::size_t size);

// An HTTP-date through ParseHttpDate: a date read lies within the range written, its IMF-fixdate
// reads back as the same time, and an input in the IMF-fixdate form is read as the C library's
// strptime and timegm read it.
int FuzzHttpDate(const std::uint8_t* data, std::size_t size);

// The net module (net_targets.cpp).

// A TLS server over a socket pair whose records the input makes, cuts, damages, splits and mixes
// with bytes of no record, TLS 1.2 or 1.3, read by TlsStream through the read-ahead as a
// retrieval reads it, peeks and receives of varying sizes in turn: a whole stream is received
// whole and ends as closed; a broken one gives no byte beyond the records sent whole before the
// damage; a receive gives what its peek showed.
int FuzzTlsRead(const std::uint8_t* data, std::size_t size);

// A host through the dotted-address reading of filladdr, against the C library's scanner reading
// "%ld.%ld.%ld.%ld": the same verdict and the same address; a host of any other form is left to
// the lookup, which the target never reaches.
int FuzzFilladdrHost(const std::uint8_t* data, std::size_t size);

// A server's bytes after a header through FramedBodyStream, framed by a Content-Length or the
// chunked coding (the first byte chooses, and the size of each receive), given in pieces the
// input cuts: a length body is exactly its first bytes, never one more taken from below; a
// chunked body equals a plain reading of the coding, or the reading fails where the coding is
// broken; a body said complete has taken nothing past its end.
int FuzzFramedBody(const std::uint8_t* data, std::size_t size);

// A response (an interim answer before it where the first byte says so, then a header with a
// Content-Length or the chunked coding, then the input's bytes as its body) told in the pieces
// the input cuts to the web archive's ExchangeRecorder: the block is every byte in order and its
// digest their SHA-1; the response is complete exactly when its framing came whole, and the
// payload digest is over the length's bytes, or over the chunks' data as the framing's plain
// reading has it. Beside FuzzFramedBody, whose plain reading of the coding it shares.
int FuzzArchivedResponse(const std::uint8_t* data, std::size_t size);

// The runner (cli_targets.cpp).

// Arguments (the input cut at NUL bytes) through ParseCommandLine: the same answer twice, every
// URL, extension and depth one of the arguments, no negative limit, and after "--" every
// argument a URL.
int FuzzCommandLine(const std::uint8_t* data, std::size_t size);

// A progress snapshot and a width through FormatProgressLine and FormatByteSize: never wider
// than the width less one, only printable ASCII, beginning with the level, and whole when it
// fits.
int FuzzProgressLine(const std::uint8_t* data, std::size_t size);

// The reading of pages for the offline copy (browse/, in browse_targets.cpp).

// An HTML document through the tokenizer and ExtractPageLinks: tokens in order and inside the
// document, attribute spans inside their tags, names in lower case, values without references
// equal to their raw bytes; links in order, not overlapping, each inside a start tag or a
// <style> text, and their URLs parse to themselves.
int FuzzHtmlLinks(const std::uint8_t* data, std::size_t size);

// A srcset value through ParseSrcset: candidate URLs in order inside the value, none empty,
// none holding white space, none beginning or ending with a comma.
int FuzzSrcset(const std::uint8_t* data, std::size_t size);

// CSS text through ScanCssLinks: links in order inside the text, not overlapping, a string's
// link right after its quote, and a link without escapes equal to its raw bytes.
int FuzzCssLinks(const std::uint8_t* data, std::size_t size);

// A base URL (the first line) and a URL (the rest) through ParseWebUrl: a parsed URL serialises
// without white space or control bytes and parses again to itself, its parts put together give
// its href; its local names in the offline copy have components of 1 to 255 bytes that the
// file-system mapping leaves as they are, and a link to them holds no byte it should encode.
int FuzzWebUrl(const std::uint8_t* data, std::size_t size);

// A robots.txt through RobotsRules: the same answers twice, /robots.txt always allowed.
int FuzzRobots(const std::uint8_t* data, std::size_t size);

// A page (or, when the first byte is odd, a stylesheet) through ConvertLinks with a copy that
// holds every other URL: the edits are in order and inside the file, every byte outside them is
// unchanged, the output's length is the input's plus what the edits add, and the converted page
// holds the same tags and attributes and its links.
int FuzzLinkConversion(const std::uint8_t* data, std::size_t size);

// Bytes in the encoding the first byte picks through DecodedText: the text is UTF-8, each
// character's offset leads to the bytes in order, a query encoded in the encoding is ASCII, and
// the links of the bytes read as a page in it are in order inside them.
int FuzzTextDecoding(const std::uint8_t* data, std::size_t size);

// What a broken property does; nullptr restores the default (print to stderr and abort).
using FuzzFailureHandler = void (*)(const char* message);
void SetFuzzFailureHandler(FuzzFailureHandler handler);
