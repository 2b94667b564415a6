#pragma once

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pkg_spreadsheet/decoder/models/spreadsheet_table.h"
#include "pkg_spreadsheet/sheet.h"

namespace duvo {

/// Failures of the spreadsheet model with the library's own messages: "Unhandled format
/// '.xls'.", "File not found!", "Invalid row!".
class SpreadsheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One spreadsheet file and the sheets read from it, by name in insertion order.
///
///   Spreadsheet book{"plan.xlsx"};
///   book.read().get();                       // throws what stopped the reading
///   const Sheet& first = *book.getFirstSheet();
class Spreadsheet {
 public:
  /// Checks the extension only ("xlsx", "xlsm", "ods", "csv", "tsv", any case); reads nothing.
  /// Throws SpreadsheetError "Unhandled format '.<ext>'." otherwise.
  explicit Spreadsheet(std::string file);

  /// "xlsx", "xlsm", "ods", "csv", "tsv".
  static std::vector<std::string> getSupportedFileExtensions();

  /// Reads the file and stores its sheets, replacing sheets of the same name in place. Never
  /// throws itself: the future yields this spreadsheet or throws what stopped the reading. A
  /// workbook is read before `read` returns; a csv or tsv file when the future is waited for.
  /// A failed read stores nothing.
  std::future<Spreadsheet&> read();

  /// Sheet names in insertion order.
  std::vector<std::string> getSheets() const;
  /// The stored sheet, or a new empty sheet (not stored) for an unknown name.
  std::shared_ptr<const Sheet> getSheet(const std::string& name) const;
  bool isEmpty() const { return _sheets.empty(); }
  /// The first stored sheet, or Sheet::zero() when nothing is stored.
  std::shared_ptr<const Sheet> getFirstSheet() const;

  const std::string file;

 private:
  void _parseWithSpreadsheetDecoder();
  void _parseWithCsvReader();
  void _store(const std::string& name, Sheet sheet);

  std::vector<std::pair<std::string, std::shared_ptr<const Sheet>>> _sheets;
};

/// A decoded table as a cleaned sheet: every value as text (integers in decimal, reals in
/// their shortest form with ".0" for whole numbers, booleans "true"/"false", absent ""), every
/// cell style as a Style. (Spreadsheet::read builds its sheets directly, without tables.)
Sheet tableToSheet(const SpreadsheetTable& table);

/// The text a decoded cell value becomes in a sheet.
std::string cellValueToText(const CellValue& value);

}  // namespace duvo
