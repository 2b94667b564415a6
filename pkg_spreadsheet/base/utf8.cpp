/*
 * Finds the first invalid byte of a UTF-8 text, leaving multi-byte sequences to the utf8 library,
 * and writes single code points as UTF-8.
 */
#include "pkg_spreadsheet/base/utf8.h"

#include <utf8.h>

#include <cstring>

namespace duvo::detail {

const char* findInvalidUtf8(const char* p, const char* end) {
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t word;
      // memcpy because `p` need not be aligned for a 64-bit read.
      std::memcpy(&word, p, 8);
      // A set top bit marks a non-ASCII byte; the byte loop below then finds which one.
      if ((word & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    if (p == end) break;
    const char* next = p;
    std::uint32_t codePoint = 0;
    if (utf8::internal::validate_next(next, end, codePoint) != utf8::internal::UTF8_OK) return p;
    p = next;
  }
  return end;
}

// Surrogates and values above 0x10FFFF are not refused, so callers must check first. 0x20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace duvo::detail
