#include "pkg_spreadsheet/spreadsheet.h"

#include <algorithm>
#include <type_traits>

#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/csv_reader.h"
#include "pkg_spreadsheet/decoder/detail/number_text.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

namespace duvo {

namespace {

std::string lowerExtension(const std::string& file) {
  return StringExtension::toLower(FileExtension::getExtension(file));
}

}  // namespace

Spreadsheet::Spreadsheet(std::string file) : file(std::move(file)) {
  const std::string extension = lowerExtension(this->file);
  const auto supported = getSupportedFileExtensions();
  if (std::find(supported.begin(), supported.end(), extension) == supported.end()) {
    throw SpreadsheetError("Unhandled format '." + extension + "'.");
  }
}

std::vector<std::string> Spreadsheet::getSupportedFileExtensions() {
  return {"xlsx", "xlsm", "ods", "csv", "tsv"};
}

std::future<Spreadsheet&> Spreadsheet::read() {
  const std::string extension = lowerExtension(file);
  if (extension == "csv" || extension == "tsv") {
    return std::async(std::launch::deferred, [this]() -> Spreadsheet& {
      _parseWithCsvReader();
      return *this;
    });
  }
  std::promise<Spreadsheet&> done;
  try {
    _parseWithSpreadsheetDecoder();
    done.set_value(*this);
  } catch (...) {
    done.set_exception(std::current_exception());
  }
  return done.get_future();
}

std::vector<std::string> Spreadsheet::getSheets() const {
  std::vector<std::string> names;
  names.reserve(_sheets.size());
  for (const auto& entry : _sheets) names.push_back(entry.first);
  return names;
}

std::shared_ptr<const Sheet> Spreadsheet::getSheet(const std::string& name) const {
  for (const auto& entry : _sheets) {
    if (entry.first == name) return entry.second;
  }
  return std::make_shared<const Sheet>();
}

std::shared_ptr<const Sheet> Spreadsheet::getFirstSheet() const {
  if (_sheets.empty()) {
    // The shared empty sheet, handed out without ownership.
    return std::shared_ptr<const Sheet>(std::shared_ptr<const Sheet>{}, &Sheet::zero());
  }
  return _sheets.front().second;
}

void Spreadsheet::_store(const std::string& name, Sheet sheet) {
  auto stored = std::make_shared<const Sheet>(std::move(sheet));
  for (auto& entry : _sheets) {
    if (entry.first == name) {
      entry.second = std::move(stored);
      return;
    }
  }
  _sheets.emplace_back(name, std::move(stored));
}

void Spreadsheet::_parseWithSpreadsheetDecoder() {
  // Everything is decoded before the first sheet is stored, so a failure stores nothing.
  const auto decoder = SpreadsheetDecoder::decodeBytes(readFileBytes(file));
  std::vector<std::pair<std::string, Sheet>> sheets;
  sheets.reserve(decoder->tables().size());
  for (const auto& [name, table] : decoder->tables())
    sheets.emplace_back(name, tableToSheet(table));
  for (auto& [name, sheet] : sheets) _store(name, std::move(sheet));
}

void Spreadsheet::_parseWithCsvReader() {
  const bool tsv = StringExtension::equalsIgnoreCase(FileExtension::getExtension(file), "tsv");
  auto rows = readCsvFile(file, tsv ? '\t' : ',');
  if (rows.empty() && !tsv) rows = readCsvFile(file, ';');
  Sheet::StyleRows styles;
  styles.reserve(rows.size());
  for (const auto& row : rows) styles.emplace_back(row.size(), Style::defaultStyle());
  _store("Sheet1", Sheet(std::move(rows), std::move(styles)));
}

std::string cellValueToText(const CellValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return detail::realToText(d, true); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
  };
  return std::visit(Visitor{}, value);
}

namespace {

template <typename Table>
Sheet convertTable(Table&& table) {
  constexpr bool kTakeOver = !std::is_const_v<std::remove_reference_t<Table>>;
  const auto rowCount = static_cast<std::size_t>(table.maxRows);
  const auto colCount = static_cast<std::size_t>(table.maxCols);
  Sheet::Rows data;
  Sheet::StyleRows style;
  data.reserve(rowCount);
  style.reserve(rowCount);
  for (std::size_t i = 0; i < rowCount; ++i) {
    auto& dataRow = data.emplace_back();
    auto& styleRow = style.emplace_back();
    dataRow.reserve(colCount);
    styleRow.reserve(colCount);
    auto& values = table.rows[i];
    const auto* styles = i < table.styles.size() ? &table.styles[i] : nullptr;
    for (std::size_t j = 0; j < colCount; ++j) {
      if (styles != nullptr && j < styles->size() && (*styles)[j] != nullptr) {
        const CellStyle& cs = *(*styles)[j];
        styleRow.push_back(Style{cs.foreground, cs.background, false, false});
      } else {
        styleRow.push_back(Style::defaultStyle());
      }
      if (j >= values.size()) {
        dataRow.emplace_back();
      } else if (auto* text = std::get_if<std::string>(&values[j]); text != nullptr && kTakeOver) {
        dataRow.push_back(std::move(*text));
      } else {
        dataRow.push_back(cellValueToText(values[j]));
      }
    }
    if constexpr (kTakeOver) {
      // Each converted row goes at once, so the table and the sheet do not both stand whole.
      std::vector<CellValue>().swap(values);
      if (i < table.styles.size()) std::vector<StyleRef>().swap(table.styles[i]);
    }
  }
  return Sheet(std::move(data), std::move(style));
}

}  // namespace

Sheet tableToSheet(const SpreadsheetTable& table) {
  return convertTable(table);
}

Sheet tableToSheet(SpreadsheetTable&& table) {
  return convertTable(table);
}

}  // namespace duvo
