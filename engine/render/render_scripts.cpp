/*
 * Builds the source text of three scripts for a page, each a function called on the spot so that
 * its names stay out of the page's globals. The first replaces the page's sources of chance and
 * time, the second gives a promise of an object, and the third gives the document as a string.
 * Values from C++ are written into the text as numbers or JSON literals.
 */
#include "engine/render/render_scripts.h"

#include <nlohmann/json.hpp>

namespace {

// Script types that a browser runs (the HTML standard's JavaScript MIME type essences, the
// empty type and "module"); every other type is data a script reads, left as it is.
constexpr const char* kRunTypes =
    "['', 'module', 'text/javascript', 'application/javascript', 'application/ecmascript', "
    "'application/x-ecmascript', 'application/x-javascript', 'text/ecmascript', "
    "'text/javascript1.0', 'text/javascript1.1', 'text/javascript1.2', 'text/javascript1.3', "
    "'text/javascript1.4', 'text/javascript1.5', 'text/jscript', 'text/livescript', "
    "'text/x-ecmascript', 'text/x-javascript']";

}  // namespace

// The generator keeps a 32-bit state and divides a 32-bit result by 2^32, so it gives 0 up to but
// not including 1, and next() * 256 rounds down to 255 at most. getRandomValues writes through a
// byte view of the caller's own range, whatever the element size. In randomUUID, digit 12 is fixed
// to 4 and digit 16 falls in 8 to b, the version and variant marks of a random UUID.
std::string DeterminismScript(std::optional<double> startMs) {
  std::string script = R"js((() => {
  let seed = 0x2545f491;
  const next = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  Math.random = next;
  if (self.crypto) {
    crypto.getRandomValues = (array) => {
      const bytes = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
      for (let i = 0; i < bytes.length; ++i) bytes[i] = Math.floor(next() * 256);
      return array;
    };
    crypto.randomUUID = () => {
      const hex = [];
      for (let i = 0; i < 32; ++i) hex.push(Math.floor(next() * 16).toString(16));
      hex[12] = '4';
      hex[16] = (8 + Math.floor(next() * 4)).toString(16);
      const h = hex.join('');
      return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
    };
  }
)js";
  if (startMs) {
    script += "  const startMs = " + nlohmann::json(*startMs).dump() + ";\n";
    // The clock moves only when it is read: with a start of 1000 the first reading gives 1001, the
    // next 1002. A Date made with arguments is the real one, and a call without `new` gives a
    // string, as the built-in does. The shared prototype keeps instanceof and the date methods
    // working.
    script += R"js(  const RealDate = Date;
  let now = startMs;
  const tick = () => (now += 1);
  function PageDate(...args) {
    if (!new.target) return new RealDate(tick()).toString();
    return args.length ? new RealDate(...args) : new RealDate(tick());
  }
  PageDate.prototype = RealDate.prototype;
  PageDate.now = tick;
  PageDate.parse = RealDate.parse;
  PageDate.UTC = RealDate.UTC;
  self.Date = PageDate;
)js";
  }
  script += "})();\n";
  return script;
}

// With a window of 800 and a page of 2000, it scrolls to 800 and 1600 and stops, since 1600 + 800
// is past the end: two steps. The height is read again each time, so a page that grows is followed
// up to maxSteps. A step is at least 1, or a window of no height would never advance. Each frame
// wait also ends after 100 ms, in case the tab draws no frames.
std::string ScrollScript(int maxSteps) {
  return R"js((async () => {
  const frame = () => new Promise((done) => {
    requestAnimationFrame(() => done());
    setTimeout(done, 100);
  });
  const height = () => Math.max(document.documentElement ? document.documentElement.scrollHeight : 0,
                                document.body ? document.body.scrollHeight : 0);
  const step = Math.max(1, innerHeight);
  let changed = false;
  const watch = new MutationObserver(() => { changed = true; });
  watch.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
  let y = 0, steps = 0;
  while (steps < )js" +
         std::to_string(maxSteps) + R"js( && y + step < height()) {
    y += step;
    scrollTo(0, y);
    await frame();
    await frame();
    ++steps;
  }
  scrollTo(0, 0);
  await frame();
  watch.disconnect();
  return {steps, changed};
})())js";
}

// Hidden lists can be found only in the live document, as the detached copy has no computed style.
// Their items are therefore marked first, the mark is copied along by the clone, and then it is
// taken off the live items again.
std::string CaptureScript(const std::string& movedTo) {
  std::string script = "(() => {\n  const runTypes = new Set(" + std::string(kRunTypes) + ");\n";
  // Written as a JSON string, so quotes and backslashes in the address cannot end the literal
  // early.
  script += "  const movedTo = " +
            nlohmann::json(movedTo).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
            ";\n";
  // A script of type "Module" becomes inert and keeps "Module" in data-quorrel-type; one without a
  // type becomes inert with nothing to keep; "application/json" stays as it is. The charset
  // declaration is inserted last at the front of the head, so it stands before the refresh too.
  script += R"js(  const menus = [];
  for (const item of document.querySelectorAll('li')) {
    const list = Array.from(item.children).find((c) => c.tagName === 'UL' || c.tagName === 'OL');
    if (list && getComputedStyle(list).display === 'none') {
      item.setAttribute('data-quorrel-menu', '');
      menus.push(item);
    }
  }
  const root = document.documentElement.cloneNode(true);
  for (const item of menus) item.removeAttribute('data-quorrel-menu');
  for (const element of root.querySelectorAll('script')) {
    const type = (element.getAttribute('type') || '').trim().toLowerCase();
    if (!runTypes.has(type)) continue;
    if (element.hasAttribute('type')) element.setAttribute('data-quorrel-type', element.getAttribute('type'));
    element.setAttribute('type', 'text/x-quorrel-inert');
  }
  for (const meta of root.querySelectorAll('meta[charset], meta[http-equiv]')) {
    const equiv = (meta.getAttribute('http-equiv') || '').trim().toLowerCase();
    if (meta.hasAttribute('charset') || equiv === 'content-type') meta.remove();
  }
  let head = root.querySelector('head');
  if (!head) {
    head = document.createElement('head');
    root.insertBefore(head, root.firstChild);
  }
  if (movedTo) {
    const refresh = document.createElement('meta');
    refresh.setAttribute('http-equiv', 'refresh');
    refresh.setAttribute('content', '0; url=' + movedTo);
    head.insertBefore(refresh, head.firstChild);
  }
  if (menus.length) {
    const style = document.createElement('style');
    // Open above what follows; a menu inside a menu to the side of its item, where it is
    // placed apart from the page's flow.
    style.textContent = '[data-quorrel-menu]:hover > :is(ul, ol), ' +
        '[data-quorrel-menu]:focus-within > :is(ul, ol) { display: block !important; z-index: 10; } ' +
        '[data-quorrel-menu] [data-quorrel-menu]:is(:hover, :focus-within) > :is(ul, ol) ' +
        '{ left: 100%; top: 0; }';
    head.appendChild(style);
  }
  const charset = document.createElement('meta');
  charset.setAttribute('charset', 'utf-8');
  head.insertBefore(charset, head.firstChild);
  const type = document.doctype;
  let doctype = '';
  if (type) {
    doctype = '<!DOCTYPE ' + type.name;
    if (type.publicId) doctype += ' PUBLIC "' + type.publicId + '"';
    if (type.systemId) doctype += (type.publicId ? '' : ' SYSTEM') + ' "' + type.systemId + '"';
    doctype += '>\n';
  }
  return doctype + root.outerHTML;
})())js";
  // The doctype is put together by hand because outerHTML of the root element leaves it out.
  // SYSTEM is written only when there is no public identifier; after one, the system identifier
  // follows directly.
  return script;
}
