/*
 * Gives Style its readable text, its one shared default and a hash over the same four fields that
 * equality compares, so that equal styles hash alike.
 */
#include "pkg_spreadsheet/vo/style.h"

namespace duvo {

std::string Style::toString() const {
  return "Style(fontColor=" + fontColor + ", backgroundColor=" + backgroundColor +
         ", bold=" + (bold ? "true" : "false") + ", italic=" + (italic ? "true" : "false") + ")";
}

const Style& Style::defaultStyle() {
  static const Style instance{};
  return instance;
}

}  // namespace duvo

std::size_t std::hash<duvo::Style>::operator()(const duvo::Style& s) const noexcept {
  std::size_t h = std::hash<std::string>{}(s.fontColor);
  h = h * 31 + std::hash<std::string>{}(s.backgroundColor);
  // Multiplying by 4 makes room for the flags: bold adds 2, italic 1.
  return h * 4 + (s.bold ? 2 : 0) + (s.italic ? 1 : 0);
}
