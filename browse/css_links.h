#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The URLs in CSS text, found by reading it as the CSS Syntax tokenizer does: comments, strings
// (with their escapes and line continuations), escapes in names, the HTML comment marks <!-- and
// --> (tokens of their own), url() unquoted (bad URLs give nothing) and url() holding a string,
// @import with a string or a url(), strings inside image-set() and -webkit-image-set(). Used
// alike on stylesheets, <style> blocks and style attributes, in their text decoded to UTF-8.
enum class CssLinkSyntax {
  String,  // the contents of a string, quotes excluded
  Url,     // the contents of an unquoted url(), white space around it excluded
};

struct CssLink {
  std::size_t offset = 0;  // the raw bytes of the URL in the CSS text
  std::size_t length = 0;
  std::string value;  // the URL, escapes resolved
  CssLinkSyntax syntax = CssLinkSyntax::Url;
  char quote = 0;       // a string's quote: '"' or '\''
  bool import = false;  // the URL of an @import: a stylesheet
};

// Every URL of `css` in order. Empty URLs are left out.
std::vector<CssLink> ScanCssLinks(std::string_view css);
