#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What every fuzz target's body uses to report a broken property: through the handler that
// SetFuzzFailureHandler (targets.h) sets, by default printed and aborted on.

void Fail(const std::string& message);

// A byte string in a form fit for a failure message: printable ASCII as it is, the rest as \xNN.
std::string Printable(std::string_view bytes, std::size_t limit = 300);

inline void Check(bool holds, const char* what, std::string_view input) {
  if (!holds) Fail(std::string(what) + " [input: " + Printable(input) + "]");
}

// The same with a message that is only put together when the property is broken.
template <typename Describe>
void CheckThat(bool holds, Describe&& describe, std::string_view input) {
  if (!holds) Fail(describe() + " [input: " + Printable(input) + "]");
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
