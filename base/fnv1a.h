#pragma once

#include <cstdint>
#include <string_view>

// The 64-bit FNV-1a hash of the bytes: quick, well spread and the same on every machine and in
// every run, so it may go into names that must come out alike each time.
inline std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}
