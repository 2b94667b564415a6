#pragma once

// The import interface between the decoders and what they fill. A decoder only parses: it
// hands finished rows to a TableBuilder, which owns the table bookkeeping (bounds and their
// messages, row gaps, the filled extent) and passes the rows on to a TableSink. One sink
// builds SpreadsheetTables, another cleaned Sheets, without a table in between.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/decoder/detail/limits.h"
#include "pkg_spreadsheet/decoder/models/spreadsheet_table.h"

namespace duvo::detail {

/// A shared string of the workbook, by its index in TableSink::sharedStrings.
struct SharedText {
  std::uint32_t index;
  bool operator==(const SharedText&) const = default;
};

/// A date, time or error, handed on only to a sink that wants types (TableSink::wantsTypes);
/// the others get dates and times as text, as the Parts of the cleaned sheets say.
struct TypedValue {
  enum class Kind : unsigned char { date, time, dateTime, duration, error };
  Kind kind;
  std::int64_t millis = 0;  ///< since 1970-01-01T00:00:00; a time's or duration's length
  std::string text;         ///< an error's code ("#DIV/0!")
  bool operator==(const TypedValue&) const = default;
};

/// A decoded cell as the decoders hand it on: a CellValue, a shared string not yet copied, or
/// (for a sink that wants types) a date, time or error.
using ImportValue =
    std::variant<std::monostate, std::string, std::int64_t, double, bool, SharedText, TypedValue>;

inline bool isPresent(const ImportValue& value) {
  return !std::holds_alternative<std::monostate>(value);
}

/// Receives the tables of one workbook, row by row, in reading order. Tables may nest (an ods
/// table inside a cell): rows go to the table whose id they carry.
class TableSink {
 public:
  virtual ~TableSink() = default;

  /// The texts that SharedText values point at; set before the first row, kept by the caller.
  virtual void sharedStrings(const std::vector<std::string>& strings) = 0;
  /// A new table; an earlier table of the same name is replaced in its place. Returns its id.
  virtual std::size_t startTable(const std::string& name) = 0;
  /// `count` rows without any entry.
  virtual void emptyRows(std::size_t table, std::int64_t count) = 0;
  /// `copies` rows like this one. Values and styles need not be of equal length. The sink may
  /// take the texts out of `values`.
  virtual void row(std::size_t table, std::vector<ImportValue>& values,
                   const std::vector<StyleRef>& styles, std::int64_t copies) = 0;
  /// The table is complete and its rectangle checked: the rows up to `maxRows` and the cells up
  /// to `maxCols` of each are the table.
  virtual void endTable(std::size_t table, std::int64_t maxRows, std::int64_t maxCols) = 0;
  /// Everything is read; styles that rows point at are final only now.
  virtual void finish() = 0;
  /// The table is hidden in the workbook's own view (told right after `startTable`);
  /// `veryHidden` when only a program can show it again (xlsx's "veryHidden").
  virtual void tableHidden(std::size_t table, bool veryHidden) {
    (void)table;
    (void)veryHidden;
  }
  /// A cell of the next row the table hands on (row `row`, from 1; column `column`, from 0)
  /// whose value could not be read (`why`): it comes as its text. Told only to a sink that
  /// wants types; the cleaned sheets' route fails instead.
  virtual void unreadableCell(std::size_t table, std::int64_t row, std::size_t column,
                              const std::string& why) {
    (void)table;
    (void)row;
    (void)column;
    (void)why;
  }
  /// Whether dates, times and errors come as TypedValues, every number whose format is a date
  /// or time pattern a date (else as the texts of the cleaned sheets).
  virtual bool wantsTypes() const { return false; }
};

/// What all tables of one workbook share: the bound on the text of all cells.
struct WorkbookBudget {
  std::int64_t textBytes = 0;
};

/// The bookkeeping of one table while a decoder fills it. Bounds fail with DecodeError, the
/// message led by what `where()` names (member, row, cell), built only when needed.
class TableBuilder {
 public:
  TableBuilder(TableSink& sink, const std::string& name, WorkbookBudget& budget)
      : _sink(sink), _id(sink.startTable(name)), _budget(budget) {}

  /// Rows appended so far.
  std::int64_t rowCount() const { return _rows; }

  /// Counts `count` more cells of this table against the cell bound.
  template <typename Where>
  void countCells(std::int64_t count, Where&& where) {
    _cells += count;
    if (_cells > kMaxCells) fail(where(), "more than " + std::to_string(kMaxCells) + " cells");
  }
  /// Counts text bytes of the workbook's cells against the text bound.
  template <typename Where>
  void countText(std::int64_t bytes, Where&& where) {
    _budget.textBytes += bytes;
    if (_budget.textBytes > kMaxTextBytes) failText(where());
  }
  /// Checks a text total of one row on its own (before it is multiplied by copies).
  template <typename Where>
  void checkRowText(std::int64_t bytes, Where&& where) {
    if (bytes > kMaxTextBytes) failText(where());
  }
  /// Checks that a row of `columns` cells stays within the column bound.
  template <typename Where>
  void checkColumns(std::int64_t columns, Where&& where) {
    if (columns > kMaxColumns) {
      fail(where(), "more than " + std::to_string(kMaxColumns) + " columns");
    }
  }

  /// Tells the sink that the table is hidden (see TableSink::tableHidden).
  void hide(bool veryHidden) { _sink.tableHidden(_id, veryHidden); }

  /// Appends `count` rows without entries.
  template <typename Where>
  void appendEmptyRows(std::int64_t count, Where&& where) {
    if (count <= 0) return;
    checkRows(count, where);
    _rows += count;
    _sink.emptyRows(_id, count);
  }
  /// Tells the sink that a cell of the row appended next (column `column`, from 0) comes as
  /// its text, its value unreadable for `why` (see TableSink::unreadableCell).
  void unreadableCell(std::size_t column, const std::string& why) {
    _sink.unreadableCell(_id, _rows + 1, column, why);
  }
  /// Appends `copies` copies of a row and counts the filled extent: the last row and the last
  /// column that hold a present value.
  template <typename Where>
  void appendRow(std::vector<ImportValue>& values, const std::vector<StyleRef>& styles,
                 std::int64_t copies, Where&& where) {
    if (copies <= 0) return;
    checkRows(copies, where);
    _rows += copies;
    std::size_t last = values.size();
    while (last > 0 && !isPresent(values[last - 1])) --last;
    if (last > 0) {
      _maxRows = _rows;
      if (static_cast<std::int64_t>(last) > _maxCols) _maxCols = static_cast<std::int64_t>(last);
    }
    _sink.row(_id, values, styles, copies);
  }

  /// Checks that `count` more rows stay within the row bound.
  template <typename Where>
  void checkRows(std::int64_t count, Where&& where) {
    if (_rows + count > kMaxRows) fail(where(), "more than " + std::to_string(kMaxRows) + " rows");
  }

  /// The table is complete. Throws DecodeError (without a location) when its filled
  /// rectangle passes the cell bound.
  void finish();

 private:
  [[noreturn]] static void fail(const std::string& where, const std::string& what);
  [[noreturn]] static void failText(const std::string& where);

  TableSink& _sink;
  std::size_t _id;
  WorkbookBudget& _budget;
  std::int64_t _rows = 0;
  std::int64_t _cells = 0;
  std::int64_t _maxRows = 0;
  std::int64_t _maxCols = 0;
};

}  // namespace duvo::detail
