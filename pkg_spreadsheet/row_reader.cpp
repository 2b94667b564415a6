#include "pkg_spreadsheet/row_reader.h"

#include <cctype>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/base/column_letters.h"
#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/base/number_text.h"
#include "pkg_spreadsheet/csv_reader.h"
#include "pkg_spreadsheet/detail/csv_bounds.h"
#include "pkg_spreadsheet/detail/row_source.h"
#include "pkg_spreadsheet/decoder/import/shown_value.h"
#include "pkg_spreadsheet/decoder/import/table_sink.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/crypto/encrypted_workbook.h"
#include "pkg_spreadsheet/decoder/detail/table_bookkeeping.h"
#include "pkg_spreadsheet/spreadsheet.h"
#include "pkg_spreadsheet/workbook.h"

namespace duvo {

namespace {

// Stops a decoder from inside its sink: the reader asked for no more rows.
struct StopReading {};

// A text into a value that may hold one already: its buffer is kept, as rows are filled
// again and again.
template <typename Text>
void assignText(Data& into, Text&& text) {
  if (auto* held = std::get_if<std::string>(&into)) {
    *held = std::forward<Text>(text);
  } else {
    into.emplace<std::string>(std::forward<Text>(text));
  }
}

// What typed rows make of a number with a date or time format: office programs' reading (a
// number of any other format stays a number).
Data typedNumber(const detail::FormattedNumber& f) {
  using Temporal = detail::TemporalKind;
  const auto serial = f.kind.temporal == Temporal::none ? std::nullopt : detail::serialMillis(f.number, true);
  if (!serial) return std::visit([](auto n) { return Data(n); }, f.number);
  // The 1900 system counts as office programs do: serial 1 is 1900-01-01 and 60 the 29
  // February 1900 they believe in (given as 1900-02-28, as openpyxl gives it); from 61 on,
  // counting from 1899-12-30 is right.
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t leap = !f.date1904 && *serial >= 0 && *serial < 60 * kDay ? kDay : 0;
  const std::int64_t since1970 = detail::serialEpochMillis(f.date1904) + *serial + leap;
  switch (f.kind.temporal) {
    case Temporal::duration:
      return DateTime{*serial, DateTime::Part::duration};
    case Temporal::time:
      // A time-only format on a serial with a date part (or before the epoch) hides the
      // date, but the value has it: a date and time.
      if (*serial < 0 || *serial >= kDay) return DateTime{since1970, DateTime::Part::dateTime};
      return DateTime{*serial, DateTime::Part::time};
    case Temporal::date:
      return DateTime{since1970, DateTime::Part::date};
    default:
      return DateTime{since1970, DateTime::Part::dateTime};
  }
}

// A serial its format makes a date or time that no date-time can hold.
bool beyondDates(const detail::FormattedNumber& f) {
  return f.kind.temporal != detail::TemporalKind::none && !detail::serialMillis(f.number, true);
}

// A text shaped as a date (YYYY-MM-DD…) whose day its month does not have: 2023-02-30.
bool isImpossibleDate(const std::string& text) {
  const bool shaped = text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
                      std::isdigit(static_cast<unsigned char>(text[0])) != 0;
  bool hasTime = false;
  return shaped && !detail::parseIsoMillis(text, hasTime);
}

// An ISO date (or, in an xlsx cell of type "d", a time of day); other text as a cleaned sheet
// shows it.
Data typedDate(const std::string& text) {
  bool hasTime = false;
  if (const auto millis = detail::parseIsoMillis(text, hasTime)) {
    return DateTime{*millis, hasTime ? DateTime::Part::dateTime : DateTime::Part::date};
  }
  // Tried second, so that a text that reads as a date is not taken for a time of day.
  if (const auto time = detail::parseTimeOfDayMillis(text)) return DateTime{*time, DateTime::Part::time};
  return detail::isoDateShownText(text);
}

// An ISO duration: a time of day when under a day and its style does not let hours pass 24.
Data typedDuration(const detail::IsoDuration& d) {
  const auto length = detail::parseIsoDurationMillis(d.text);
  if (!length) return detail::durationShownText(d.text);
  // For example, 8 hours (28,800,000 ms) is a time of day unless the style is a duration style;
  // exactly 24 hours, or any negative length, is a duration.
  const bool timeOfDay = !d.durationStyle && *length >= 0 && *length < 86'400'000;
  return DateTime{*length, timeOfDay ? DateTime::Part::time : DateTime::Part::duration};
}

// Hands the rows of the chosen table on as typed cells, as they are decoded.
class RowSink : public detail::TableSink {
 public:
  using OnWarning = std::function<void(const std::string&)>;
  // A null `onRow` makes the sink collect names and visibility only, and it then reads the whole
  // workbook. Both callbacks are held by pointer and must outlive the sink.
  RowSink(const SheetChoice& choice, const detail::OnDataRow* onRow, const OnWarning* onWarning = nullptr)
      : _choice(choice), _onWarning(onWarning), _onData(onRow) {}

  void sharedStrings(const detail::SharedStrings& strings) override { _shared = &strings; }
  std::size_t startTable(const std::string& name) override {
    const std::size_t id = names.size();
    names.push_back(name);
    visibility.push_back(SheetVisibility::visible);
    const bool chosen = _choice.name.empty() ? tableCount() == _choice.position : name == _choice.name;
    if (chosen && !found) {
      found = true;
      _table = id;
    }
    return id;
  }
  void emptyRows(std::size_t table, std::int64_t count) override {
    if (table == _table && found) _row += count;
  }
  void row(std::size_t table, std::vector<detail::ImportValue>& values, const std::vector<StyleRef>&,
           std::int64_t copies) override {
    if (!found || table != _table || !wantsRows()) return;
    std::size_t last = values.size();
    while (last > 0 && !detail::isPresent(values[last - 1])) --last;
    if (last == 0) {
      _row += copies;
      return;
    }
    dataRow(values, last, copies);
  }
  void endTable(std::size_t table, std::int64_t, std::int64_t) override {
    // The chosen sheet is complete: the rest of the workbook need not be read.
    if (found && table == _table && wantsRows()) throw StopReading{};
  }
  void finish() override {}

  void unreadableCell(std::size_t table, std::int64_t row, std::size_t column,
                      const std::string& why, const std::string&) override {
    if (!found || table != _table || !wantsRows()) return;
    warn(row, column, why);
  }
  void tableHidden(std::size_t table, bool veryHidden) override {
    visibility[table] = veryHidden ? SheetVisibility::veryHidden : SheetVisibility::hidden;
  }
  // Only the chosen sheet is read; a listing reads none (nor what cells need).
  bool wantsTable(std::size_t table) const override { return wantsRows() && found && table == _table; }
  // The sheets before the chosen one need not be told; a listing is told every one.
  std::size_t passTables(std::size_t count, const std::function<const std::string&(std::size_t)>& nameAt) override {
    if (!wantsRows() || found) return 0;
    std::size_t pass = count;
    if (_choice.name.empty()) {
      const std::size_t before = tableCount();
      if (_choice.position > before) pass = std::min(count, _choice.position - 1 - before);
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        if (nameAt(i) == _choice.name) {
          pass = i;
          break;
        }
      }
    }
    _passed += pass;
    return pass;
  }
  /// Tables so far, those passed untold included.
  std::size_t tableCount() const { return _passed + names.size(); }
  bool wantsCells() const override { return wantsRows(); }

  std::vector<std::string> names;
  std::vector<SheetVisibility> visibility;
  bool found = false;

 private:
  bool wantsRows() const { return _onData != nullptr; }
  std::size_t _passed = 0;

  // A cell of the chosen table read as its text.
  void warn(std::int64_t row, std::size_t column, const std::string& why,
            const char* readAs = "read as its text") const {
    if (_onWarning == nullptr || !*_onWarning) return;
    (*_onWarning)("sheet '" + names[_table] + "', cell " + columnName(column) +
                  std::to_string(row) + ": " + why + ": " + readAs);
  }

  // The row as Data, each value taken from the decoder (texts moved, never copied), into a
  // Row whose cells and texts are filled again: the callee may swap its content out and
  // leave an earlier row to fill.
  void dataRow(std::vector<detail::ImportValue>& values, std::size_t last, std::int64_t copies) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < last; ++i) {
      if (!detail::isPresent(values[i])) continue;
      if (used == _current.cells.size()) _current.cells.emplace_back();
      RowCell& cell = _current.cells[used++];
      cell.column = i;
      if (auto* d = std::get_if<detail::IsoDuration>(&values[i]); d && !detail::parseIsoDurationMillis(d->text)) {
        warn(_row + 1, i, "duration " + d->text + " cannot be read as a length of time");
        assignText(cell.value, detail::durationShownText(d->text));
        continue;
      }
      if (auto* f = std::get_if<detail::FormattedNumber>(&values[i]); f && beyondDates(*f)) {
        const std::string& written = f->written ? *f->written : std::string();
        // The number it is: no date-time holds it.
        warn(_row + 1, i, "date serial " + written + " is out of range", "read as a number");
        cell.value = std::visit([](auto n) { return Data(n); }, f->number);
        continue;
      }
      if (auto* date = std::get_if<detail::IsoDate>(&values[i]); date && isImpossibleDate(date->text)) {
        warn(_row + 1, i, "date " + date->text + " is no date");
        assignText(cell.value, std::move(date->text));
        continue;
      }
      assignValue(cell.value, values[i]);
    }
    _current.cells.resize(used);
    for (std::int64_t k = 0; k < copies; ++k) {
      // A repeated row: each copy but the last is handed as a copy of its own.
      if (k + 1 < copies) _repeat = _current;
      Row& out = k + 1 < copies ? _repeat : _current;
      out.number = ++_row;
      if (!(*_onData)(out)) throw StopReading{};
    }
  }

  void assignValue(Data& into, detail::ImportValue& value) const {
    using namespace detail;
    std::visit(Overloaded{[&](std::monostate) { into = std::string(); },
                          [&](std::string& text) { assignText(into, std::move(text)); },
                          [&](std::int64_t n) { into = n; }, [&](double x) { into = x; },
                          [&](bool b) { into = b; },
                          [&](SharedText shared) { assignText(into, (*_shared)[shared.index]); },
                          [&](const FormattedNumber& f) { into = typedNumber(f); },
                          [&](const IsoDate& date) { into = typedDate(date.text); },
                          [&](const IsoDuration& duration) { into = typedDuration(duration); },
                          [&](const NumberAsBoolean& b) {
                            into = std::visit([](auto n) { return n != 0; }, b.number);
                          },
                          [&](ErrorValue& error) { into = CellError{std::move(error.code)}; }},
               value);
  }

  SheetChoice _choice;
  const OnWarning* _onWarning;
  const detail::OnDataRow* _onData;
  Row _current;  // the row handed as Data
  Row _repeat;   // a copy of it, for a repeated row
  const detail::SharedStrings* _shared = nullptr;
  // Means something only once `found` is set.
  std::size_t _table = 0;
  // The number of the last row counted in the chosen table, 0 before its first; empty and repeated
  // rows are included.
  std::int64_t _row = 0;
};

// A Cell of the callback reader, made from the one value.
Cell cellOf(Data&& value) {
  Cell cell;
  std::visit(detail::Overloaded{[&](std::string& text) {
                                  cell.type = CellType::text;
                                  cell.text = std::move(text);
                                },
                                [&](std::int64_t n) {
                                  cell.type = CellType::integer;
                                  cell.integer = n;
                                },
                                [&](double x) {
                                  cell.type = CellType::real;
                                  cell.real = x;
                                },
                                [&](bool b) {
                                  cell.type = CellType::boolean;
                                  cell.boolean = b;
                                },
                                [&](const DateTime& when) {
                                  cell.type = CellType::dateTime;
                                  cell.dateTime = when;
                                },
                                [&](CellError& error) {
                                  cell.type = CellType::error;
                                  cell.text = std::move(error.code);
                                }},
             value);
  return cell;
}

[[noreturn]] void noSuchSheet(const SheetChoice& choice, std::size_t sheets) {
  // A choice with a name is a choice by name, as in startTable; the position counts only when the
  // name is empty.
  if (!choice.name.empty()) {
    throw SpreadsheetError(SpreadsheetError::Kind::noSuchSheet,
                           "no sheet named '" + choice.name + "'");
  }
  throw SpreadsheetError(SpreadsheetError::Kind::noSuchSheet,
                         "no sheet at position " + std::to_string(choice.position) + " (there " +
                             (sheets == 1 ? "is 1 sheet" : "are " + std::to_string(sheets) + " sheets") + ")");
}

// What the reader did before it took options: the comma, or the semicolon when the comma
// reading gives no rows or ends inside a quoted field.
const CsvOptions kClassicCsv{CsvSeparator::classic, CsvEncoding::detect, false, {}, {}};

bool isDelimited(const std::string& format) { return format == "csv" || format == "tsv"; }

// Delimited text: one sheet, "Sheet1". The whole text is checked before the first row is
// delivered, so that a file that fails delivers nothing, and a failure names its line.
void readDelimitedText(std::string_view text, const std::string& format, const std::string& name,
                       const SheetChoice& choice, const RowReader::OnRow* onRow,
                       const CsvOptions& options) {
  if (onRow == nullptr) return;  // the names only
  const bool chosen = choice.name.empty() ? choice.position == 1 : choice.name == "Sheet1";
  if (!chosen) noSuchSheet(choice, 1);
  std::size_t line = 0;
  char separator = ',';
  std::size_t open = 0;
  detail::CsvBounds bounds(options.limits, name);
  bounds.checkText(text.size());
  try {
    separator = detail::csvSeparatorOf(text, format == "tsv", options.separator, options.lenient, &line, &bounds);
    open = forEachCsvRow(text, separator, options.lenient, [&](std::vector<std::string>& fields) {
      bounds.countRow(fields.size(), line);
      return true;
    }, &line);
  } catch (const SpreadsheetError& e) {
    if (e.kind() != SpreadsheetError::Kind::invalidCsvRow) throw;
    throw SpreadsheetError(SpreadsheetError::Kind::invalidCsvRow,
                           "Invalid row! Line " + std::to_string(line) + " of '" + name +
                               "' has a quote inside a field that is not quoted (a lenient reading "
                               "keeps it as text)");
  }
  if (open != 0) throw SpreadsheetError(SpreadsheetError::Kind::invalidCsvRow, unclosedRowMessage(open));
  std::int64_t number = 0;
  std::vector<Cell> cells;
  forEachCsvRow(text, separator, options.lenient, [&](std::vector<std::string>& fields) {
    bounds.heed();
    ++number;
    std::size_t last = fields.size();
    while (last > 0 && fields[last - 1].empty()) --last;
    if (last == 0) return true;
    cells.assign(last, Cell{});
    for (std::size_t i = 0; i < last; ++i) {
      if (fields[i].empty()) continue;
      cells[i].type = CellType::text;
      cells[i].text = std::move(fields[i]);
    }
    return (*onRow)(number, cells);
  }, nullptr);
}

void readDelimited(std::string bytes, const std::string& format, const std::string& name,
                   const SheetChoice& choice, const RowReader::OnRow* onRow, const CsvOptions& options) {
  if (onRow == nullptr) return;  // the names only
  const bool chosen = choice.name.empty() ? choice.position == 1 : choice.name == "Sheet1";
  // readDelimitedText makes the same check for callers that come with decoded text. Made here
  // first, it reports a wrong sheet before the bytes are decoded.
  if (!chosen) noSuchSheet(choice, 1);
  readDelimitedText(csvTextWith(std::move(bytes), name, options), format, name, choice, onRow, options);
}

void refuseUnknownFormat(const std::string& format) {
  // An empty format passes and is left to the decoder. Delimited formats would be refused here, so
  // callers branch on isDelimited first.
  if (!format.empty() && format != "xlsx" && format != "xlsm" && format != "ods") {
    throw SpreadsheetError(SpreadsheetError::Kind::unsupportedFormat,
                           "Unhandled format '." + format + "'.");
  }
}

// A package that is no workbook fails with what it is instead, on the typed routes.
template <typename Decode>
void decodeSayingWhy(Decode&& decode) {
  try {
    decode();
  } catch (const UnsupportedFormatError& e) {
    if (e.reason().empty()) throw;
    throw SpreadsheetError(SpreadsheetError::Kind::unsupportedFormat, std::string(e.what()) + ": " + e.reason());
  }
}

std::vector<std::string> readPackage(std::shared_ptr<const std::string> bytes,
                                     const SheetChoice& choice, const RowReader::OnRow* onRow,
                                     const CsvOptions& options,
                                     const detail::OnDataRow* onData = nullptr,
                                     const detail::ZipArchive* package = nullptr) {
  // The callback reader's cells are made from each row's Data, each in its column.
  std::vector<Cell> cells;
  const detail::OnDataRow asCells = [&](Row& row) {
    cells.assign(row.cells.empty() ? 0 : row.cells.back().column + 1, Cell{});
    for (RowCell& cell : row.cells) cells[cell.column] = cellOf(std::move(cell.value));
    return (*onRow)(row.number, cells);
  };
  if (onRow != nullptr) onData = &asCells;
  RowSink sink(choice, onData, &options.onWarning);
  sink.limits = options.limits;
  try {
    decodeSayingWhy([&] {
      if (package != nullptr) {
        detail::decodeInto(*package, sink);
      } else {
        detail::decodeInto(std::move(bytes), sink);
      }
    });
  } catch (const StopReading&) {
    return sink.names;
  }
  if (onData != nullptr && !sink.found) noSuchSheet(choice, sink.tableCount());
  return sink.names;
}

std::vector<std::string> readAny(std::string bytes, const std::string& format,
                                 const std::string& name, const SheetChoice& choice,
                                 const RowReader::OnRow* onRow, const CsvOptions& csv,
                                 const Password& password) {
  if (isDelimited(format)) {
    readDelimited(std::move(bytes), format, name, choice, onRow, csv);
    return {"Sheet1"};
  }
  refuseUnknownFormat(format);
  return readPackage(detail::openedWorkbook(std::make_shared<const std::string>(std::move(bytes)), name, password),
                     choice, onRow, csv);
}

}  // namespace

std::string detail::readWorkbookFile(const std::string& path, std::string& format,
                                     const Files& files) {
  format = StringExtension::toLower(FileExtension::getExtension(path));
  const FileType type = Spreadsheet::detect(path, files);
  switch (type.format) {
    case SpreadsheetFormat::encrypted:
      // An encrypted package is decrypted when it is read; other encrypted files are not.
      if (type.type == "xlsx" || type.type == "xlsm" || type.type == "ods") break;
      throw DecodeError(SpreadsheetError::Kind::encrypted, Spreadsheet::encryptedMessage());
    case SpreadsheetFormat::direct:
      break;
    default:
      if (!type.found.empty()) {
        throw DecodeError(SpreadsheetError::Kind::unsupportedFormat,
                          "the file is not a workbook: it is " + type.found);
      }
      throw SpreadsheetError(SpreadsheetError::Kind::unsupportedFormat,
                             "Unhandled format '." + format + "'.");
  }
  // A csv or tsv that is not there says so as the cleaned sheets' route does.
  const auto stamp = isDelimited(format) ? files.fileStamp(path) : std::nullopt;
  if (isDelimited(format) && (!stamp || !stamp->regularFile))
    throw SpreadsheetError(SpreadsheetError::Kind::fileMissing, "File not found!");
  return readFileBytes(path, files);
}

void detail::rethrowNaming(const std::string& name) {
  try {
    throw;
  } catch (const SpreadsheetError& e) {
    constexpr std::string_view kSubject = "the file ";
    const std::string_view message = e.what();
    // "the file is encrypted" names it in its place; a failure of a part or a row names the
    // file before it ("'plan.xlsx': xl/styles.xml: …"); one that names it already stays.
    if (!message.starts_with(kSubject) && message.find(name) != std::string_view::npos) throw;
    std::string named = message.starts_with(kSubject)
                            ? "'" + name + "' " + std::string(message.substr(kSubject.size()))
                            : "'" + name + "': " + std::string(message);
    if (dynamic_cast<const DecodeError*>(&e) != nullptr) throw DecodeError(e.kind(), named);
    throw SpreadsheetError(e.kind(), named);
  }
}

std::shared_ptr<const std::string> detail::sourceOf(std::string bytes, const std::string& format,
                                                   const std::string& name, const CsvOptions& csv,
                                                   const Password& password) {
  if (isDelimited(format)) {
    auto text = std::make_shared<const std::string>(csvTextWith(std::move(bytes), name, csv));
    detail::CsvBounds(csv.limits, name).checkText(text->size());
    return text;
  }
  refuseUnknownFormat(format);
  return detail::openedWorkbook(std::make_shared<const std::string>(std::move(bytes)), name, password);
}

void detail::readRows(const std::shared_ptr<const std::string>& source, const std::string& format,
                      const std::string& name, const SheetChoice& sheet, const CsvOptions& csv,
                      const RowReader::OnRow& onRow) {
  if (isDelimited(format)) {
    readDelimitedText(*source, format, name, sheet, &onRow, csv);
  } else {
    readPackage(source, sheet, &onRow, csv);
  }
}

void detail::readDataRows(const std::shared_ptr<const std::string>& source, const std::string& format,
                          const std::string& name, const SheetChoice& sheet, const CsvOptions& csv,
                          const OnDataRow& onRow, const ZipArchive* package) {
  if (!isDelimited(format)) {
    readPackage(source, sheet, nullptr, csv, &onRow, package);
    return;
  }
  // Delimited text comes as typed cells, each made Data here.
  Row row;
  const RowReader::OnRow cells = [&](std::int64_t number, const std::vector<Cell>& values) {
    row.number = number;
    std::size_t used = 0;
    for (std::size_t column = 0; column < values.size(); ++column) {
      const Cell& value = values[column];
      if (value.type == CellType::empty) continue;
      if (used == row.cells.size()) row.cells.emplace_back();
      RowCell& cell = row.cells[used++];
      cell.column = column;
      switch (value.type) {
        case CellType::integer: cell.value = value.integer; break;
        case CellType::real: cell.value = value.real; break;
        case CellType::boolean: cell.value = value.boolean; break;
        case CellType::dateTime: cell.value = value.dateTime; break;
        case CellType::error: cell.value = CellError{value.text}; break;
        default:
          assignText(cell.value, value.text);
      }
    }
    row.cells.resize(used);
    return onRow(row);
  };
  readDelimitedText(*source, format, name, sheet, &cells, csv);
}

std::vector<SheetInfo> detail::sheetsOf(const std::shared_ptr<const std::string>& source,
                                        const std::string& format, const ReadLimits& limits,
                                        const ZipArchive* package) {
  if (isDelimited(format)) return {SheetInfo{"Sheet1", SheetVisibility::visible}};
  RowSink sink(SheetChoice::named("\x01"), nullptr);
  sink.limits = limits;
  decodeSayingWhy([&] {
    if (package != nullptr) {
      detail::decodeInto(*package, sink);
    } else {
      detail::decodeInto(source, sink);
    }
  });
  std::vector<SheetInfo> sheets;
  for (std::size_t i = 0; i < sink.names.size(); ++i) sheets.push_back({sink.names[i], sink.visibility[i]});
  return sheets;
}

namespace {

std::vector<std::string> readPath(const std::string& path, const SheetChoice& choice,
                                  const RowReader::OnRow* onRow, const CsvOptions& csv,
                                  const Files& files, const Password& password = {}) {
  try {
    std::string format;
    std::string bytes = detail::readWorkbookFile(path, format, files);
    return readAny(std::move(bytes), format, path, choice, onRow, csv, password);
  } catch (const SpreadsheetError&) {
    detail::rethrowNaming(path);
  }
}


}  // namespace

std::string DateTime::iso() const {
  switch (part) {
    case Part::time:
      return detail::clockText(detail::withinDay(millis), true);
    case Part::duration: {
      // Negated without overflow, whatever the count holds.
      const std::uint64_t length = millis < 0 ? 0 - static_cast<std::uint64_t>(millis) : static_cast<std::uint64_t>(millis);
      std::string text = millis < 0 ? "-PT" : "PT";
      text += std::to_string(length / 3'600'000) + "H" + std::to_string(length / 60'000 % 60) + "M" +
              std::to_string(length / 1000 % 60);
      if (length % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(length % 1000));
        text += fraction;
      }
      return text + "S";
    }
    case Part::date:
      return detail::formatDateTime(millis).substr(0, detail::formatDateTime(millis).find('T'));
    case Part::dateTime:
      break;
  }
  std::string text = detail::formatDateTime(millis);
  if (text.ends_with(".000")) text.resize(text.size() - 4);
  return text;
}

std::string Cell::toString() const {
  switch (type) {
    case CellType::empty:
      return "";
    case CellType::text:
    case CellType::error:
      return text;
    case CellType::integer: {
      // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run
      // out of room.
      char buffer[24];
      return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, integer).ptr);
    }
    case CellType::real:
      return detail::realToText(real, false);
    case CellType::boolean:
      return boolean ? "true" : "false";
    case CellType::dateTime:
      return dateTime.iso();
  }
  return "";
}

void RowReader::read(const std::string& path, const SheetChoice& sheet, const OnRow& onRow) {
  readPath(path, sheet, &onRow, kClassicCsv, realFiles());
}

void RowReader::read(const std::string& path, const SheetChoice& sheet, const CsvOptions& csv,
                     const OnRow& onRow, const Files& files, const Password& password) {
  readPath(path, sheet, &onRow, csv, files, password);
}

void RowReader::readBytes(std::string bytes, const std::string& format, const SheetChoice& sheet,
                          const OnRow& onRow) {
  readAny(std::move(bytes), StringExtension::toLower(format), "the bytes given", sheet, &onRow, kClassicCsv, {});
}

void RowReader::readBytes(std::string bytes, const std::string& format, const SheetChoice& sheet,
                          const CsvOptions& csv, const OnRow& onRow, const Password& password) {
  readAny(std::move(bytes), StringExtension::toLower(format), "the bytes given", sheet, &onRow, csv, password);
}

std::vector<std::string> RowReader::sheetNames(const std::string& path, const Files& files,
                                               const Password& password) {
  return readPath(path, SheetChoice::named("\x01"), nullptr, kClassicCsv, files, password);
}

std::vector<std::string> RowReader::sheetNamesOfBytes(std::string bytes, const std::string& format,
                                                      const Password& password) {
  return readAny(std::move(bytes), StringExtension::toLower(format), "the bytes given",
                 SheetChoice::named("\x01"), nullptr, kClassicCsv, password);
}

}  // namespace duvo
