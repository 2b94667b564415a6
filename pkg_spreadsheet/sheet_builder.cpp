/*
 * Turns a stream of decoded rows into finished sheets. A table gets an id, an index into `_open`,
 * and takes its rows through it; values become cleaned texts at once, while styles stay small
 * indexes into a list of references held per table. Closing a table evens its rows out, and the
 * last step follows the style references and makes the sheets. That step must run before the
 * sheets are taken, and no id is valid after it.
 */
#include "pkg_spreadsheet/sheet_builder.h"

#include <charconv>

#include "pkg_spreadsheet/base/number_text.h"
#include "pkg_spreadsheet/decoder/import/shown_value.h"

namespace duvo {

void SheetBuilder::sharedStrings(const detail::SharedStrings& strings) {
  // Only the address is kept, so the strings must outlive the rows that refer to them.
  _shared = &strings;
  _cleanShared.assign(strings.size(), std::nullopt);
}

const std::string& SheetBuilder::_sharedText(std::uint32_t index) {
  std::optional<std::string>& cleaned = _cleanShared[index];
  if (!cleaned) cleaned = cleanCellText(std::string((*_shared)[index]));
  return *cleaned;
}

std::size_t SheetBuilder::startTable(const std::string& name) {
  // A repeated name empties the earlier table and reuses its place in the order. The pointers in
  // `_open` survive new tables because a deque does not move its elements on emplace_back.
  for (Building& b : _tables) {
    if (b.name == name) {
      b = Building();
      b.name = name;
      _open.push_back(&b);
      return _open.size() - 1;
    }
  }
  _open.push_back(&_tables.emplace_back());
  _open.back()->name = name;
  return _open.size() - 1;
}

void SheetBuilder::emptyRows(std::size_t table, std::int64_t count) {
  Building& b = *_open[table];
  b.data.resize(b.data.size() + static_cast<std::size_t>(count));
  b.styles.resize(b.styles.size() + static_cast<std::size_t>(count));
}

StyleGrid::Index SheetBuilder::_styleIndex(Building& b, StyleRef ref) {
  if (ref == b.lastRef) return b.lastIndex;
  if (ref == nullptr) return 0;
  // Slot 0 of `refs` is the null reference, so the first real style gets index 1 and the next new
  // one 2. A run of cells sharing one style never gets as far as this lookup.
  const auto [it, added] = b.refIndex.try_emplace(ref, static_cast<StyleGrid::Index>(b.refs.size()));
  if (added) b.refs.push_back(ref);
  b.lastRef = ref;
  b.lastIndex = it->second;
  return b.lastIndex;
}

void SheetBuilder::row(std::size_t table, std::vector<detail::ImportValue>& values,
                       const std::vector<StyleRef>& styles, std::int64_t copies) {
  Building& b = *_open[table];
  std::vector<std::string> texts(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    detail::ImportValue& v = values[i];
    std::string& out = texts[i];
    detail::toShownValue(v);  // a date, formatted number or error: its text
    std::visit(
        detail::Overloaded{[](std::monostate) {},
                           [&](std::string& text) {
                             if (mayNeedCleaning(text)) {
                               out = cleanCellText(text);
                             } else {
                               out = std::move(text);
                             }
                           },
                           [&](std::int64_t n) {
                             // The longest 64-bit value takes 20 characters with its sign;
                             // to_chars writes no terminating zero, hence the end pointer.
                             char buffer[24];
                             const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
                             out.assign(buffer, end);
                           },
                           [&](double x) { out = detail::realToText(x, true); },
                           [&](bool b) { out = b ? "true" : "false"; },
                           [&](detail::SharedText shared) { out = _sharedText(shared.index); },
                           // made a text, number or boolean above
                           []<detail::ShownByRule T>(const T&) {}},
        v);
  }
  std::vector<StyleGrid::Index> indexes(styles.size());
  for (std::size_t i = 0; i < styles.size(); ++i) indexes[i] = _styleIndex(b, styles[i]);
  // With copies = 3 the loop adds two rows and the moves below add the third.
  for (std::int64_t k = 1; k < copies; ++k) {
    b.data.push_back(texts);
    b.styles.push_back(indexes);
  }
  b.data.push_back(std::move(texts));
  b.styles.push_back(std::move(indexes));
}

void SheetBuilder::endTable(std::size_t table, std::int64_t maxRows, std::int64_t maxCols) {
  // The filled rectangle: absent values are empty texts, cells without a style the default.
  Building& b = *_open[table];
  const auto rows = static_cast<std::size_t>(maxRows);
  const auto cols = static_cast<std::size_t>(maxCols);
  if (rows == 0 || cols == 0) {
    b.data.clear();
    b.styles.clear();
    return;
  }
  // Surplus rows are cut, but missing ones are not added. Each remaining row then gets exactly
  // `cols` cells: {"a"} with cols = 3 becomes {"a", "", ""}.
  if (b.data.size() > rows) b.data.resize(rows);
  if (b.styles.size() > rows) b.styles.resize(rows);
  for (auto& row : b.data) row.resize(cols);
  for (auto& row : b.styles) row.resize(cols, 0);
}

void SheetBuilder::finish() {
  for (Building& b : _tables) {
    StyleGrid grid;
    std::vector<StyleGrid::Index> final(b.refs.size(), 0);
    // Starting at 1 leaves index 0, the cell without a style, at 0. Only the two colours are taken
    // over from the cell style.
    for (std::size_t i = 1; i < b.refs.size(); ++i) {
      const CellStyle& cs = *b.refs[i];
      final[i] = grid._intern(Style{cs.foreground, cs.background, false, false});
    }
    for (auto& row : b.styles) {
      for (auto& index : row) index = final[index];
    }
    grid._cells = std::move(b.styles);
    _sheets.emplace_back(std::move(b.name),
                         Sheet(std::move(b.data), std::move(grid), Sheet::TextsAreClean{}));
  }
  _tables.clear();
  _open.clear();
}

std::vector<std::pair<std::string, Sheet>> SheetBuilder::takeSheets() {
  return std::move(_sheets);
}

}  // namespace duvo
