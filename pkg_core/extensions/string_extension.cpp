#include "pkg_core/extensions/string_extension.h"

#include <utf8proc.h>

#include <algorithm>

namespace duvo {

namespace {

// Bytes that are not part of a valid UTF-8 sequence compare as themselves, never equal to a
// code point.
constexpr utf8proc_int32_t kStrayByte = 0x110000;

/// The next code point of `s` from `pos`, lower-cased with Unicode's simple mapping; moves
/// `pos` past it.
utf8proc_int32_t nextLowered(std::string_view s, std::size_t& pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  }
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t n = utf8proc_iterate(
      reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
      static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  if (n <= 0) {
    ++pos;
    return kStrayByte + c;
  }
  pos += static_cast<std::size_t>(n);
  return utf8proc_tolower(cp);
}

}  // namespace

std::string StringExtension::toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool StringExtension::equalsIgnoreCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (nextLowered(a, i) != nextLowered(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

bool StringExtension::isInteger(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace duvo
