// Checks a web archive with warcio (the npm package, https://github.com/webrecorder/warcio.js):
// every record parsed by warcio's WARCParser, every WARC-Block-Digest against the SHA-1 of the
// block and every WARC-Payload-Digest against that of the payload as warcio decodes it (the
// chunked coding taken out), every response payload of status 200 against the file the site
// served, and the CDXJ index written beside the archive against warcio's own CDXJ indexer.
//
// Usage: node bench/warc_check.mjs WARCIO_DIR ARCHIVE [--cdxj FILE] [--site ROOT ORIGIN]
//   WARCIO_DIR  the warcio package's folder (node_modules/warcio of an `npm install warcio`)
//   --cdxj      the index to compare with warcio's
//   --site      the folder the site was served from and its origin (http://127.0.0.1:PORT)
// Prints one line per check and a summary; exit status 1 when anything disagrees.

import { createHash } from "node:crypto";
import { createReadStream, existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [warcioDir, archive, ...rest] = process.argv.slice(2);
if (!warcioDir || !archive) {
  console.error("usage: node warc_check.mjs WARCIO_DIR ARCHIVE [--cdxj FILE] [--site ROOT ORIGIN]");
  process.exit(2);
}
let cdxjFile = null;
let siteRoot = null;
let siteOrigin = null;
for (let i = 0; i < rest.length; ++i) {
  if (rest[i] === "--cdxj") cdxjFile = rest[++i];
  else if (rest[i] === "--site") [siteRoot, siteOrigin] = [rest[++i], rest[++i]];
}

const warcio = await import(pathToFileURL(join(warcioDir, "dist", "index.js")).href);
const { WARCParser, CDXIndexer } = warcio;

const kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
function sha1Base32(bytes) {
  const digest = createHash("sha1").update(bytes).digest();
  let bits = 0;
  let value = 0;
  let text = "";
  for (const byte of digest) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text += kBase32[(value >>> bits) & 31];
    }
  }
  return "sha1:" + text;
}

// The chunks' data of a chunked body (RFC 9112, 7.1), the trailer left out; null when the bytes
// are no chunked coding. A second opinion where warcio's decoding disagrees: warcio.js 2.4 leaves
// a trailer in the content it decodes.
function dechunked(body) {
  const parts = [];
  let at = 0;
  for (;;) {
    const end = body.indexOf("\r\n", at);
    if (end < 0) return null;
    const size = parseInt(body.subarray(at, end).toString("latin1").split(";")[0].trim(), 16);
    if (Number.isNaN(size)) return null;
    if (size === 0) return Buffer.concat(parts);
    parts.push(body.subarray(end + 2, end + 2 + size));
    at = end + 2 + size + 2;
  }
}

// The digest of the payload of a response block read as HTTP/1.1 has it, for a chunked one;
// null for any other.
function chunkedPayloadDigest(block) {
  const buffer = Buffer.from(block);
  const headerEnd = buffer.indexOf("\r\n\r\n");
  if (headerEnd < 0) return null;
  const header = buffer.subarray(0, headerEnd).toString("latin1").toLowerCase();
  if (!/\r\ntransfer-encoding:[ \t]*chunked/.test(header)) return null;
  const data = dechunked(buffer.subarray(headerEnd + 4));
  return data === null ? null : sha1Base32(data);
}

const failures = [];
function fail(message) {
  failures.push(message);
  console.log("FAIL " + message);
}

// Pass one: the blocks as they are, unparsed.
const counts = {};
let blocksChecked = 0;
const chunkedDigests = new Map();  // by WARC-Record-ID
for await (const record of new WARCParser(createReadStream(archive), { parseHttp: false })) {
  const type = record.warcType;
  counts[type] = (counts[type] || 0) + 1;
  const block = await record.readFully(false);
  if (block.length !== record.warcContentLength)
    fail(`${type} ${record.warcTargetURI}: Content-Length ${record.warcContentLength}, block ${block.length}`);
  const declared = record.warcBlockDigest;
  if (!declared) fail(`${type} ${record.warcTargetURI}: no WARC-Block-Digest`);
  else if (declared !== sha1Base32(block)) fail(`${type} ${record.warcTargetURI}: block digest ${declared}`);
  else ++blocksChecked;
  if (type === "response") chunkedDigests.set(record.warcHeader("WARC-Record-ID"), chunkedPayloadDigest(block));
}

// Pass two: HTTP parsed by warcio, the payload with its transfer coding taken out.
let payloadsChecked = 0;
let payloadsCompared = 0;
let truncated = 0;
let encoded = 0;
let trailersKept = 0;
for await (const record of new WARCParser(createReadStream(archive))) {
  if (record.warcType !== "response") continue;
  const url = record.warcTargetURI;
  if (record.warcHeader("WARC-Truncated")) ++truncated;
  const headers = record.httpHeaders;
  const coding = headers && headers.headers.get("content-encoding");
  if (coding && coding !== "identity") {
    ++encoded;  // warcio decodes the content coding too, which the payload digest is not over
    await record.skipFully();
    continue;
  }
  const payload = await record.readFully(true);
  const declared = record.warcPayloadDigest;
  if (declared === sha1Base32(payload)) ++payloadsChecked;
  else if (declared === chunkedDigests.get(record.warcHeader("WARC-Record-ID"))) ++trailersKept;
  else fail(`response ${url}: payload digest ${declared}`);
  const status = headers ? Number(headers.statusCode) : 0;
  if (siteRoot && status === 200 && url.startsWith(siteOrigin)) {
    let path = decodeURIComponent(new URL(url).pathname);
    let file = join(siteRoot, path);
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, "index.html");
    if (!existsSync(file)) {
      // A page with a query that the server rewrote to a file of its own: nothing to compare.
      if (!new URL(url).search) fail(`response ${url}: no file ${file} on the site`);
      continue;
    }
    if (Buffer.compare(readFileSync(file), Buffer.from(payload)) !== 0)
      fail(`response ${url}: payload differs from ${file}`);
    else ++payloadsCompared;
  }
}

// The index beside the archive against warcio's.
let linesAgreeing = 0;
let keysDiffering = 0;
if (cdxjFile) {
  const ours = readFileSync(cdxjFile, "utf8").split("\n").filter((line) => line.length > 0);
  const sorted = [...ours].sort((a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b))));
  if (ours.join("\n") !== sorted.join("\n")) fail("the CDXJ lines are not sorted");
  const theirs = new Map();
  const indexer = new CDXIndexer({ format: "cdxj" });
  const name = archive.split("/").pop();
  for await (const entry of indexer.iterIndex([{ filename: name, reader: createReadStream(archive) }]))
    theirs.set(String(entry.offset), entry);
  for (const line of ours) {
    const [key, stamp, ...json] = line.split(" ");
    const fields = JSON.parse(json.join(" "));
    const entry = theirs.get(fields.offset);
    if (!entry) {
      fail(`CDXJ ${key}: no record of warcio's index at offset ${fields.offset}`);
      continue;
    }
    const wanted = {
      url: entry.url, mime: entry.mime, status: String(entry.status), digest: entry.digest,
      length: String(entry.length), offset: String(entry.offset), filename: entry.filename,
    };
    for (const [field, value] of Object.entries(wanted))
      if ((fields[field] ?? undefined) !== (value ?? undefined))
        fail(`CDXJ ${key}: ${field} ${fields[field]}, warcio's ${value}`);
    if (stamp !== entry.timestamp) fail(`CDXJ ${key}: time stamp ${stamp}, warcio's ${entry.timestamp}`);
    // warcio's keys keep a trailing '/' of the path, which pywb's leave out.
    const unslashed = entry.urlkey.replace(/([^)])\/(\?|$)/, "$1$2");
    if (key !== unslashed) fail(`CDXJ key ${key}, warcio's ${entry.urlkey}`);
    if (key !== entry.urlkey) ++keysDiffering;
    ++linesAgreeing;
  }
  if (ours.length !== theirs.size) fail(`CDXJ: ${ours.length} lines, warcio's index ${theirs.size}`);
}

const summary = Object.entries(counts).map(([type, n]) => `${n} ${type}`).join(", ");
console.log(`records: ${summary}`);
console.log(`block digests: ${blocksChecked} of ${Object.values(counts).reduce((a, b) => a + b, 0)} agree`);
console.log(`payload digests: ${payloadsChecked} agree with warcio's decoding (${truncated} truncated, ` +
            `${encoded} content-encoded not checked)`);
if (trailersKept > 0)
  console.log(`payload digests of chunked bodies with a trailer, which warcio.js keeps in their ` +
              `content: ${trailersKept}, each agreeing with the chunks' data`);
if (siteRoot) console.log(`payloads byte for byte as the site's files: ${payloadsCompared}`);
if (cdxjFile)
  console.log(`CDXJ lines agreeing with warcio's index: ${linesAgreeing}` +
              ` (${keysDiffering} keys without the trailing '/' warcio keeps)`);
console.log(failures.length === 0 ? "warcio: all checks passed" : `warcio: ${failures.length} checks failed`);
process.exit(failures.length === 0 ? 0 : 1);
