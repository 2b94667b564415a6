#include "pkg_core/extensions/string_extension.h"

#include <algorithm>

namespace duvo {

std::string StringExtension::toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool StringExtension::equalsIgnoreCase(std::string_view a, std::string_view b) {
  return toLower(a) == toLower(b);
}

bool StringExtension::isInteger(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace duvo
