#pragma once

// The import interface between the decoders and what they fill. A decoder only parses: it
// hands finished rows to a TableBuilder, which owns the table bookkeeping (bounds and their
// messages, row gaps, the filled extent) and passes the rows on to a TableSink. One sink
// builds SpreadsheetTables, another cleaned Sheets, without a table in between, a third typed
// rows. Every sink gets the same values: what the file says, read once; how a cleaned sheet
// shows a value is said in one place (shown_value.h), what typed rows make of it in another.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/base/number_format.h"
#include "pkg_spreadsheet/base/overloaded.h"
#include "pkg_spreadsheet/decoder/detail/limits.h"
#include "pkg_spreadsheet/decoder/import/shared_strings.h"
#include "pkg_spreadsheet/decoder/models/spreadsheet_table.h"
#include "pkg_spreadsheet/read_limits.h"

namespace duvo::detail {

/// A shared string of the workbook, by its index in TableSink::sharedStrings.
struct SharedText {
  std::uint32_t index;
  bool operator==(const SharedText&) const = default;
};

/// A number whose cell format gives it a further meaning (xlsx): a date, a time, a duration, a
/// number shown with one decimal or as its own text. Its serial is within what a date-time can
/// hold whenever a cleaned sheet shows it as a date or time.
struct FormattedNumber {
  Number number;
  NumberFormatKind kind;
  bool date1904 = false;  ///< the workbook counts serials from 1904-01-01
  /// The number as written, kept for a format that shows it so ("@") and for a serial that
  /// typed rows cannot take as the date or time its format makes it (apart, as it is rare:
  /// every reader's cells stay small).
  std::shared_ptr<const std::string> written;
  bool operator==(const FormattedNumber& o) const {
    return number == o.number && kind == o.kind && date1904 == o.date1904 &&
           (written && o.written ? *written == *o.written : written == o.written);
  }
};

/// A date or date-time as written in ISO 8601 (ods "office:date-value", xlsx cells of type
/// "d", which may also hold a time of day alone or other text).
struct IsoDate {
  std::string text;
  bool operator==(const IsoDate&) const = default;
};

/// A length of time as written in ISO 8601 (ods "office:time-value", "PT13H45M00S");
/// `durationStyle` when its data style lets the hours pass 24.
struct IsoDuration {
  std::string text;
  bool durationStyle = false;
  bool operator==(const IsoDuration&) const = default;
};

/// A number that LibreOffice keeps for a boolean (=FALSE(), a boolean data style).
struct NumberAsBoolean {
  Number number;
  bool operator==(const NumberAsBoolean&) const = default;
};

/// An error cell: its code ("#DIV/0!") and, for an ods cell, the value stored beside it.
struct ErrorValue {
  std::string code;
  std::shared_ptr<const CellValue> stored;  ///< none: a cleaned sheet shows the code
  bool operator==(const ErrorValue& o) const {
    return code == o.code && (stored && o.stored ? *stored == *o.stored : stored == o.stored);
  }
};

/// A decoded cell as the decoders hand it on: what the file says, read but not yet shown. A
/// shared string is not yet copied. What a date, a formatted number or an error shows in a
/// cleaned sheet is `shownValue`'s to say; what it is in typed rows is the row reader's.
using ImportValue = std::variant<std::monostate, std::string, std::int64_t, double, bool, SharedText,
                                 FormattedNumber, IsoDate, IsoDuration, NumberAsBoolean, ErrorValue>;

inline bool isPresent(const ImportValue& value) {
  return !std::holds_alternative<std::monostate>(value);
}

/// The bytes of text a value holds itself (a shared string's are counted once, where read).
inline std::size_t ownTextBytes(const ImportValue& value) {
  return std::visit(Overloaded{[](const std::string& text) { return text.size(); },
                               [](const IsoDate& date) { return date.text.size(); },
                               [](const IsoDuration& duration) { return duration.text.size(); },
                               [](const ErrorValue& error) { return error.code.size(); },
                               [](const auto&) { return std::size_t{0}; }},
                    value);
}

/// The values whose text a cleaned sheet makes by a rule of its own (see toShownValue): a
/// formatted number, an ISO date or duration, a number kept for a boolean, an error.
template <class T>
concept ShownByRule = std::is_same_v<T, FormattedNumber> || std::is_same_v<T, IsoDate> ||
    std::is_same_v<T, IsoDuration> || std::is_same_v<T, NumberAsBoolean> ||
    std::is_same_v<T, ErrorValue>;

/// Receives the tables of one workbook, row by row, in reading order. Tables may nest (an ods
/// table inside a cell): rows go to the table whose id they carry.
class TableSink {
 public:
  virtual ~TableSink() = default;

  /// The bounds of the reading that fills this sink (the caller's, the defaults unless set).
  ReadLimits limits;

  /// The texts that SharedText values point at; set before the first row, kept by the caller.
  virtual void sharedStrings(const SharedStrings& strings) = 0;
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
  /// Whether the sink takes the rows of a table (asked right after `startTable` and
  /// `tableHidden`): a table it does not take is not read at all, so that a reader of one
  /// sheet pays nothing for the others and a damaged sheet fails only its own reading. A table
  /// not taken ends at once, without rows.
  virtual bool wantsTable(std::size_t table) const {
    (void)table;
    return true;
  }
  /// A reading that knows the names of the next `count` tables (`nameAt(i)`, i from 0) asks
  /// how many of them the sink lets it pass untold, as tables it does not take; the reading
  /// goes on at the one after them, so that a reader of one sheet of many pays nothing for
  /// those before it. The default, 0: each table is told.
  virtual std::size_t passTables(std::size_t count, const std::function<const std::string&(std::size_t)>& nameAt) {
    (void)count;
    (void)nameAt;
    return 0;
  }
  /// Whether the sink takes any cell: a sink that lists the tables only lets the decoder skip
  /// what only cells need (xlsx styles and shared strings).
  virtual bool wantsCells() const { return true; }
  /// The table is hidden in the workbook's own view (told right after `startTable`);
  /// `veryHidden` when only a program can show it again (xlsx's "veryHidden").
  virtual void tableHidden(std::size_t table, bool veryHidden) {
    (void)table;
    (void)veryHidden;
  }
  /// A cell of the next row the table hands on (row `row`, from 1; column `column`, from 0)
  /// whose value could not be read (`why`; `located` is the whole message, led by where the
  /// cell stands): it comes as its text. A cleaned sheet fails here (the default); typed rows
  /// take the text, as office programs show it.
  virtual void unreadableCell(std::size_t table, std::int64_t row, std::size_t column,
                              const std::string& why, const std::string& located) {
    (void)table;
    (void)row;
    (void)column;
    (void)why;
    throw DecodeError(located);
  }
};

/// What all tables of one reading of a workbook share: its limits, the text of all cells
/// so far, and when the reading must end.
struct WorkbookBudget {
  explicit WorkbookBudget(const ReadLimits& limits = {});
  ReadLimits limits;
  std::int64_t textBytes = 0;
  std::int64_t tables = 0;  ///< started so far
  /// Fails with `stopped` when the reading is asked to stop, with overLimit past its time;
  /// cheap enough for every row (the clock is read every 64th call).
  void check() {
    if (limits.stop.stopRequested()) failStopped();
    if (_timed && (++_calls & 63) == 0) checkTime();
  }
  /// The same, the clock read now.
  void checkNow() {
    if (limits.stop.stopRequested()) failStopped();
    if (_timed) checkTime();
  }

 private:
  [[noreturn]] static void failStopped();
  void checkTime() const;
  bool _timed = false;
  std::uint32_t _calls = 0;
  std::chrono::steady_clock::time_point _deadline;
};

/// The bookkeeping of one table while a decoder fills it. Bounds fail with DecodeError, the
/// message led by what `where()` names (member, row, cell), built only when needed.
class TableBuilder {
 public:
  TableBuilder(TableSink& sink, const std::string& name, WorkbookBudget& budget)
      : _sink(sink), _id(started(sink, name, budget)), _budget(budget) {}

  /// Rows appended so far.
  std::int64_t rowCount() const { return _rows; }

  /// Counts `count` more cells of this table against the cell bound.
  template <typename Where>
  void countCells(std::int64_t count, Where&& where) {
    _cells += count;
    if (_cells > _budget.limits.cells) fail(where(), "more than " + std::to_string(_budget.limits.cells) + " cells");
  }
  /// Counts text bytes of the workbook's cells against the text bound.
  template <typename Where>
  void countText(std::int64_t bytes, Where&& where) {
    _budget.textBytes += bytes;
    if (_budget.textBytes > _budget.limits.textBytes) failText(where());
  }
  /// Checks a text total of one row on its own (before it is multiplied by copies).
  template <typename Where>
  void checkRowText(std::int64_t bytes, Where&& where) {
    if (bytes > _budget.limits.textBytes) failText(where());
  }
  /// Checks that a row of `columns` cells stays within the column bound.
  template <typename Where>
  void checkColumns(std::int64_t columns, Where&& where) {
    if (columns > _budget.limits.columns) {
      fail(where(), "more than " + std::to_string(_budget.limits.columns) + " columns");
    }
  }

  /// Tells the sink that the table is hidden (see TableSink::tableHidden).
  void hide(bool veryHidden) { _sink.tableHidden(_id, veryHidden); }
  /// Whether the sink takes this table's rows (see TableSink::wantsTable).
  bool wanted() const { return _sink.wantsTable(_id); }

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
  void unreadableCell(std::size_t column, const std::string& why, const std::string& located) {
    _sink.unreadableCell(_id, _rows + 1, column, why, located);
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
    _budget.check();
    if (_rows + count > _budget.limits.rows) fail(where(), "more than " + std::to_string(_budget.limits.rows) + " rows");
  }

  /// The table is complete. Throws DecodeError (without a location) when its filled
  /// rectangle passes the cell bound.
  void finish();

  /// Lets the sink pass as many of the next `count` tables as it will (TableSink::passTables),
  /// counted against the sheet bound; returns how many it passed.
  static std::size_t passed(TableSink& sink, std::size_t count,
                            const std::function<const std::string&(std::size_t)>& nameAt, WorkbookBudget& budget);

 private:
  [[noreturn]] static void fail(const std::string& where, const std::string& what);
  static void countTables(WorkbookBudget& budget, std::size_t count);
  /// Counts the table against the sheet bound, then starts it.
  static std::size_t started(TableSink& sink, const std::string& name, WorkbookBudget& budget);
  [[noreturn]] void failText(const std::string& where) const;

  TableSink& _sink;
  std::size_t _id;
  WorkbookBudget& _budget;
  std::int64_t _rows = 0;
  std::int64_t _cells = 0;
  std::int64_t _maxRows = 0;
  std::int64_t _maxCols = 0;
};

}  // namespace duvo::detail
