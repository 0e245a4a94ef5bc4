/*
 * Reports a broken property through one process-wide handler, or prints it and aborts when none is
 * set, and renders the raw bytes for such messages as plain ASCII.
 */
#include "fuzz/fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/targets.h"

namespace {

FuzzFailureHandler g_failureHandler = nullptr;

}  // namespace

void SetFuzzFailureHandler(FuzzFailureHandler handler) { g_failureHandler = handler; }

void Fail(const std::string& message) {
  if (g_failureHandler) {
    g_failureHandler(message.c_str());
    return;
  }
  std::fprintf(stderr, "fuzz property broken: %s\n", message.c_str());
  std::abort();
}

std::string Printable(std::string_view bytes, std::size_t limit) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped too, as \x5c, so a literal \x41 in the input cannot be mistaken for
    // an escaped byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}
