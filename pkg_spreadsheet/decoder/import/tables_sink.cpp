/*
 * Builds the decoder's tables from the rows handed over, converting each value to its shown form
 * on the way. A table is addressed by the id from startTable until endTable trims it, and shared
 * strings must be set before a row refers to them.
 */
#include "pkg_spreadsheet/decoder/import/tables_sink.h"

#include "pkg_spreadsheet/decoder/import/shown_value.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/detail/table_bookkeeping.h"

namespace duvo::detail {

std::size_t TablesSink::startTable(const std::string& name) {
  // The id is the index in `_open`, which holds addresses into the map, so entries there must stay
  // in place while later tables are added.
  _open.push_back(&_tables.set(name));
  return _open.size() - 1;
}

void TablesSink::emptyRows(std::size_t table, std::int64_t count) {
  SpreadsheetTable& t = *_open[table];
  for (std::int64_t k = 0; k < count; ++k) {
    t.rows.emplace_back();
    t.styles.emplace_back();
  }
}

void TablesSink::row(std::size_t table, std::vector<ImportValue>& values,
                     const std::vector<StyleRef>& styles, std::int64_t copies) {
  SpreadsheetTable& t = *_open[table];
  std::vector<CellValue> converted;
  converted.reserve(values.size());
  for (ImportValue& v : values) {
    // A shared string is the table's own to copy; every other value as a cleaned sheet shows
    // it.
    if (const auto* shared = std::get_if<SharedText>(&v)) {
      converted.emplace_back(std::in_place_type<std::string>, (*_shared)[shared->index]);
    } else {
      converted.push_back(shownCellValue(std::move(v)));
    }
  }
  // Copies all but the last row and moves that one: 3 copies are two pushes here and one move
  // below. `copies` must be at least 1, which TableBuilder::appendRow ensures.
  for (std::int64_t k = 1; k < copies; ++k) {
    t.rows.push_back(converted);
    t.styles.push_back(styles);
  }
  t.rows.push_back(std::move(converted));
  t.styles.push_back(styles);
}

void TablesSink::endTable(std::size_t table, std::int64_t maxRows, std::int64_t maxCols) {
  SpreadsheetTable& t = *_open[table];
  // The extent must be set first, since normalizeTable cuts and pads rows and styles to it.
  t.maxRows = maxRows;
  t.maxCols = maxCols;
  detail::normalizeTable(t);
}

}  // namespace duvo::detail
