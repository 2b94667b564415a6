#pragma once

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg_spreadsheet/base/spreadsheet_error.h"
#include "pkg_spreadsheet/csv_options.h"
#include "pkg_core/platform/files.h"
#include "pkg_spreadsheet/export.h"
#include "pkg_spreadsheet/password.h"
#include "pkg_spreadsheet/read_limits.h"
#include "pkg_spreadsheet/sheet.h"

namespace duvo {

/// What a file is to a program that reads workbooks.
enum class SpreadsheetFormat {
  direct,            ///< read by this library: xlsx, xlsm, ods, csv, tsv
  needsOfficeSuite,  ///< a workbook an office suite opens but this library does not (xls,
                     ///< xlsb, fods, numbers): convert it to xlsx first
  encrypted,         ///< password-protected: no program reads it without the password
  unknown,           ///< no workbook this library knows of
};

/// What a file is, as every reader of this library judges it (Spreadsheet::detect).
struct DUVO_SPREADSHEET_EXPORT FileType {
  SpreadsheetFormat format = SpreadsheetFormat::unknown;
  /// "xlsx", "xlsm", "ods", "csv" or "tsv" for a file this library reads; "xls", "xlsb",
  /// "fods" or "numbers" for one an office suite reads for it (an .xls by its bytes, whatever
  /// its name); "" for the rest.
  std::string type;
  /// What the bytes are instead of what the name says, for a file that cannot be read as
  /// its name says: "a PDF document", "an OLE compound file …", "empty"; else "".
  std::string found;
};

/// One spreadsheet file and the sheets read from it, by name in insertion order.
///
///   Spreadsheet book{"plan.xlsx"};
///   book.read().get();                       // throws what stopped the reading
///   const Sheet& first = *book.getFirstSheet();
class DUVO_SPREADSHEET_EXPORT Spreadsheet {
 public:
  /// Checks the extension only ("xlsx", "xlsm", "ods", "csv", "tsv", any case); reads nothing.
  /// Throws SpreadsheetError "Unhandled format '.<ext>'." otherwise.
  explicit Spreadsheet(std::string file);
  /// The same, with the rule that chooses a csv file's separator (see CsvSeparator).
  Spreadsheet(std::string file, CsvSeparator csvSeparator);
  /// The same, reading through `files` (a stand-in in tests) instead of the machine's own.
  Spreadsheet(std::string file, CsvSeparator csvSeparator, const Files& files);

  /// The password an encrypted xlsx, xlsm or ods is read with (see Password): without one
  /// it fails as encrypted, unless it opens with the password office programs try first.
  void setPassword(Password password) { _password = std::move(password); }
  /// The bounds of the next reading (of a workbook or of csv or tsv text), a stop and a time
  /// limit among them (see ReadLimits); the defaults unless set.
  void setLimits(const ReadLimits& limits) { _limits = limits; }

  /// "xlsx", "xlsm", "ods", "csv", "tsv".
  static std::vector<std::string> getSupportedFileExtensions();
  /// "xls", "xlsb", "fods", "numbers": workbooks an office suite reads, this library not.
  static std::vector<std::string> getOfficeSuiteExtensions();

  /// What the file at `path` is, by its bytes where they tell and else by its extension (any
  /// case); every reader of this library judges a file so. An OLE2 compound file holding an
  /// encryption stream, a legacy workbook whose first records hold a FILEPASS record, or an
  /// ods whose manifest marks its content encrypted is `encrypted` whatever its name; another
  /// compound file holding a workbook (an .xls, even named .xlsx) `needsOfficeSuite`; a file
  /// named as a workbook whose bytes are another kind of file (a PDF, an image, an Office file
  /// without a workbook) `unknown`, with what it is in `found`. A file that cannot be read is
  /// judged by its extension alone. Reads the first bytes of the file; a compound file and an
  /// ods whole.
  static FileType detect(const std::string& path);
  /// The same, looking through `files` (a stand-in in tests).
  static FileType detect(const std::string& path, const Files& files);
  /// The same for bytes at hand, with the name they came under.
  static FileType detect(const std::string& name, std::string_view bytes);
  /// detect(path).format.
  static SpreadsheetFormat formatOf(const std::string& path);
  /// detect(name, bytes).format.
  static SpreadsheetFormat formatOf(const std::string& name, std::string_view bytes);
  /// The format of a workbook an office suite reads for us: detect(path).type, or the
  /// lower-cased extension when the file is not one ("xls", "xlsb", "fods", "numbers").
  static std::string officeSuiteFormatOf(const std::string& path);
  /// The message for an encrypted workbook, which reading one throws.
  static const std::string& encryptedMessage();

  /// Reads the file and stores its sheets, replacing sheets of the same name in place. Never
  /// throws itself: the future yields this spreadsheet or throws what stopped the reading. A
  /// workbook is read before `read` returns; a csv or tsv file when the future is waited for.
  /// A failed read stores nothing.
  ///
  /// Reads the file into memory and every sheet into a cleaned Sheet (texts, colours), all
  /// kept by this spreadsheet: memory grows with the cells, not with the file's XML.
  /// @throws (through the future) SpreadsheetError: "File not found!", "Invalid row!", and
  ///   the decoders' failures with their kinds (unsupportedFormat — "Spreadsheet format
  ///   unsupported" or "the file is not a workbook: it is …" —, encrypted, damaged naming
  ///   part, row and cell, overLimit); the messages do not name the file.
  [[nodiscard]] std::future<Spreadsheet&> read();

  /// Sheet names in insertion order.
  std::vector<std::string> getSheets() const;
  /// The stored sheet, or a new empty sheet (not stored) for an unknown name.
  std::shared_ptr<const Sheet> getSheet(const std::string& name) const;
  bool isEmpty() const { return _sheets.empty(); }
  /// Whether a csv or tsv text read ends in the middle of a row, as a copy or a save that did
  /// not finish leaves it: no line break at its end, and fewer fields in its last row than in
  /// the row before. (A quoted field never closed fails the read instead.)
  bool endsInsideARow() const { return _endsInsideARow; }
  /// The first stored sheet, or Sheet::zero() when nothing is stored.
  std::shared_ptr<const Sheet> getFirstSheet() const;

  const std::string file;

 private:
  DUVO_SPREADSHEET_HIDDEN void _parseWithSpreadsheetDecoder();
  DUVO_SPREADSHEET_HIDDEN void _parseWithCsvReader();
  DUVO_SPREADSHEET_HIDDEN void _store(const std::string& name, Sheet sheet);

  std::vector<std::pair<std::string, std::shared_ptr<const Sheet>>> _sheets;
  CsvSeparator _csvSeparator = CsvSeparator::classic;
  const Files* _files;
  Password _password;
  ReadLimits _limits;
  bool _endsInsideARow = false;
};

}  // namespace duvo
