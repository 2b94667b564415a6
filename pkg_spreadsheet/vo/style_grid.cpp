/*
 * Builds a StyleGrid by storing each distinct style once in the palette and its index per cell.
 * Comparisons walk the palette iterators, so they compare lengths and styles, not indexes, and
 * grids with differently ordered palettes can be equal.
 */
#include "pkg_spreadsheet/vo/style_grid.h"

#include <algorithm>

namespace duvo {

bool StyleGrid::Row::operator==(const Row& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

bool StyleGrid::Row::operator==(const std::vector<Style>& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

// Palette and lookup both start with the default style, which fixes it at index 0.
StyleGrid::StyleGrid() : _palette{Style::defaultStyle()} {
  _lookup.emplace(Style::defaultStyle(), 0);
}

StyleGrid::StyleGrid(const std::vector<std::vector<Style>>& rows) : StyleGrid() {
  _cells.reserve(rows.size());
  for (const auto& row : rows) {
    auto& cells = _cells.emplace_back();
    cells.reserve(row.size());
    for (const Style& style : row) cells.push_back(_intern(style));
  }
}

StyleGrid::Index StyleGrid::_intern(const Style& style) {
  // The palette's size is the index a new style would get. For a known style try_emplace changes
  // nothing and the old index is returned, so lookup and palette stay in step.
  const auto [it, added] = _lookup.try_emplace(style, static_cast<Index>(_palette.size()));
  if (added) _palette.push_back(style);
  return it->second;
}

bool StyleGrid::operator==(const StyleGrid& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

bool StyleGrid::operator==(const std::vector<std::vector<Style>>& other) const {
  return std::equal(begin(), end(), other.begin(), other.end(),
                    [](const Row& a, const std::vector<Style>& b) { return a == b; });
}

}  // namespace duvo
