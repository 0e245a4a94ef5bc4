/*
 * Decides whether a domain needs IDNA mapping and does the mapping through libidn2.
 */
#include "base/idna.h"

#include <idn2.h>

#include <cstdint>
#include <cstdlib>

#include "base/text_util.h"

bool NeedsIdnaMapping(std::string_view domain) {
  std::size_t labelStart = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    if (domain[i] == '.') labelStart = i + 1;
    // Each label is tested once, at its fourth byte: in "a.xn--b" the label starts at 2 and is
    // tested at 5.
    if (i == labelStart + 3 && LowerCopy(domain.substr(labelStart, 4)) == "xn--") return true;
  }
  return false;
}

std::optional<std::string> DomainToAscii(std::string_view domain) {
  // The library takes a C string, so a NUL would cut the name short and only its beginning would
  // be mapped.
  if (domain.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(domain);
  char* output = nullptr;
  // Non-transitional: "ß" stays itself (faß.example is xn--fa-hia.example), as browsers have it.
  const int result = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()),
                                    reinterpret_cast<std::uint8_t**>(&output),
                                    IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (result != IDN2_OK || output == nullptr) return std::nullopt;
  std::string ascii(output);
  // The library allocated the buffer, so it is freed here, after the copy.
  idn2_free(output);
  return ascii;
}
