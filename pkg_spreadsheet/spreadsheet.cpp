/*
 * Judges what kind of spreadsheet a file is and reads it into named sheets. Judging starts from
 * the extension and lets the first bytes overrule it, fetching the whole content only for compound
 * files and ods packages. Reading goes by the extension alone: workbooks stream through a
 * SheetBuilder, csv and tsv text is split into rows here. Both ways store their sheets last, so an
 * error on the way leaves the earlier sheets as they were.
 */
#include "pkg_spreadsheet/spreadsheet.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/csv_reader.h"
#include "pkg_spreadsheet/detail/csv_bounds.h"
#include "pkg_spreadsheet/base/number_text.h"
#include "pkg_spreadsheet/decoder/crypto/encrypted_workbook.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/detail/table_bookkeeping.h"
#include "pkg_spreadsheet/sheet_builder.h"

namespace duvo {

namespace {

std::string lowerExtension(const std::string& file) {
  return StringExtension::toLower(FileExtension::getExtension(file));
}

}  // namespace

Spreadsheet::Spreadsheet(std::string file) : file(std::move(file)), _files(&realFiles()) {
  // `this->file` is needed: the plain name means the parameter, which has already been moved from.
  const std::string extension = lowerExtension(this->file);
  const auto supported = getSupportedFileExtensions();
  if (std::find(supported.begin(), supported.end(), extension) == supported.end()) {
    throw SpreadsheetError(SpreadsheetError::Kind::unsupportedFormat,
                           "Unhandled format '." + extension + "'.");
  }
}

Spreadsheet::Spreadsheet(std::string file, CsvSeparator csvSeparator)
    : Spreadsheet(std::move(file)) {
  _csvSeparator = csvSeparator;
}

Spreadsheet::Spreadsheet(std::string file, CsvSeparator csvSeparator, const Files& files)
    : Spreadsheet(std::move(file), csvSeparator) {
  // Only the address is kept, so `files` must outlive every read of this spreadsheet.
  _files = &files;
}

std::vector<std::string> Spreadsheet::getSupportedFileExtensions() {
  return {"xlsx", "xlsm", "ods", "csv", "tsv"};
}

std::vector<std::string> Spreadsheet::getOfficeSuiteExtensions() {
  return {"xls", "xlsb", "fods", "numbers"};
}

namespace {

bool listedIn(const std::vector<std::string>& extensions, const std::string& extension) {
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// What the name alone says.
FileType typeByExtension(const std::string& name) {
  const std::string extension = lowerExtension(name);
  if (listedIn(Spreadsheet::getSupportedFileExtensions(), extension))
    return {SpreadsheetFormat::direct, extension, ""};
  if (listedIn(Spreadsheet::getOfficeSuiteExtensions(), extension))
    return {SpreadsheetFormat::needsOfficeSuite, extension, ""};
  return {};
}

// The types whose bytes must start with "PK". Csv and tsv have no such mark to check.
bool isPackageType(const std::string& type) { return type == "xlsx" || type == "xlsm" || type == "ods"; }

// The name, corrected by the first bytes (`head`) where they tell; `whole` gives all the bytes
// when a compound file or an ods needs them, or nothing when they cannot be read.
FileType typeOf(const std::string& name, std::string_view head,
                const std::function<std::shared_ptr<const std::string>()>& whole) {
  FileType byName = typeByExtension(name);
  // Asked before the name counts, so a compound file is recognised even when it is called
  // "plan.csv" or has no known extension.
  if (SpreadsheetDecoder::isCompoundFile(head)) {
    const std::shared_ptr<const std::string> bytes = whole();
    if (!bytes) return byName;
    // Encryption is asked first, because a password-protected .xls is a legacy workbook too and
    // would otherwise be reported as one to convert.
    if (SpreadsheetDecoder::isEncrypted(*bytes)) return {SpreadsheetFormat::encrypted, byName.type, ""};
    if (SpreadsheetDecoder::isLegacyWorkbook(*bytes)) return {SpreadsheetFormat::needsOfficeSuite, "xls", ""};
    if (byName.format == SpreadsheetFormat::direct) {
      return {SpreadsheetFormat::unknown, "",
              "an OLE compound file (an older Office document) that holds no workbook"};
    }
    return byName;
  }
  // For csv, tsv and the office suite types the name decides from here on: "a.csv" stays csv even
  // if it starts like a PDF.
  if (!isPackageType(byName.type)) return byName;
  // The format stays `direct`; only `found` tells the caller that there is nothing in the file.
  if (head.empty()) {
    byName.found = "empty";
    return byName;
  }
  if (!head.starts_with("PK")) {
    const std::string what = SpreadsheetDecoder::whatTheBytesAre(head);
    if (what.empty()) return byName;  // the reading says what is wrong with it
    return {SpreadsheetFormat::unknown, "", what};
  }
  // An ods marks its encryption inside the package, which the first bytes cannot show. If the
  // whole file cannot be read, the name stands.
  if (byName.type == "ods") {
    const std::shared_ptr<const std::string> bytes = whole();
    if (bytes && SpreadsheetDecoder::isEncryptedOds(bytes)) return {SpreadsheetFormat::encrypted, "ods", ""};
  }
  return byName;
}

constexpr std::size_t kHead = 4096;

}  // namespace

FileType Spreadsheet::detect(const std::string& name, std::string_view bytes) {
  // substr shortens the count for smaller inputs. The bytes are copied only if the judging asks
  // for all of them.
  return typeOf(name, bytes.substr(0, kHead),
                [bytes] { return std::make_shared<const std::string>(bytes); });
}

FileType Spreadsheet::detect(const std::string& path) { return detect(path, realFiles()); }

FileType Spreadsheet::detect(const std::string& path, const Files& files) {
  const std::optional<std::string> head = files.readFileStart(path, kHead);
  // No value means that the file could not be read; an empty file gives an empty text instead and
  // is judged below.
  if (!head) return typeByExtension(path);
  return typeOf(path, *head, [&path, &files]() -> std::shared_ptr<const std::string> {
    // The start was readable, but the full read can still fail. A null result sends typeOf back to
    // the name, so that failure does not escape.
    try {
      return std::make_shared<const std::string>(readFileBytes(path, files));
    } catch (const std::exception&) {
      return nullptr;
    }
  });
}

SpreadsheetFormat Spreadsheet::formatOf(const std::string& name, std::string_view bytes) {
  return detect(name, bytes).format;
}

SpreadsheetFormat Spreadsheet::formatOf(const std::string& path) { return detect(path).format; }

std::string Spreadsheet::officeSuiteFormatOf(const std::string& path) {
  const FileType type = detect(path);
  // An .xls named "a.xlsx" gives "xls", while "notes.txt" gives "txt".
  return type.format == SpreadsheetFormat::needsOfficeSuite ? type.type : lowerExtension(path);
}

const std::string& Spreadsheet::encryptedMessage() { return SpreadsheetDecoder::encryptedMessage(); }

std::future<Spreadsheet&> Spreadsheet::read() {
  const std::string extension = lowerExtension(file);
  if (extension == "csv" || extension == "tsv") {
    // A deferred task runs on the thread that first calls get() or wait() on the future, and not
    // at all if none does. It holds `this`, so the spreadsheet must still exist then, and limits
    // set in between still count.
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
    // Passes any failure on through the future. The result outlives the local promise because the
    // future shares its state.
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
  // A new object on each call, so an unknown name cannot be told from an empty sheet by the
  // pointer being null.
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
  // Each store makes a new Sheet instead of changing the old one, so pointers handed out earlier
  // keep the content they had. A replaced sheet keeps its position; names absent from a later
  // reading stay stored.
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
  // The sheets are built while the workbook streams past, without decoded tables in between.
  SheetBuilder builder;
  // The limits must be in the builder before decoding starts, as the rows arrive during that call.
  builder.limits = _limits;
  detail::decodeInto(
      detail::openedWorkbook(std::make_shared<const std::string>(readFileBytes(file, *_files)), file, _password),
      builder);
  for (auto& [name, sheet] : builder.takeSheets()) _store(name, std::move(sheet));
}

void Spreadsheet::_parseWithCsvReader() {
  const bool tsv = StringExtension::equalsIgnoreCase(FileExtension::getExtension(file), "tsv");
  // The classic rule reads with ";" when the comma reading gives no rows or ends inside a
  // quoted field (semicolon files whose fields are quoted). A row still open then loses
  // data: the read fails, naming the line where that row began.
  const std::string text = readCsvText(file, *_files);
  detail::CsvBounds bounds(_limits, file);
  // The size is checked before the separator is chosen and before any row is built.
  bounds.checkText(text.size());
  // Updated by forEachCsvRow through the pointer passed at its end, and read by the callback to
  // tell the bounds which line a row belongs to.
  std::size_t line = 0;
  const char separator = detail::csvSeparatorOf(text, tsv, _csvSeparator, false, nullptr, &bounds);
  std::vector<std::vector<std::string>> rows;
  const std::size_t open = forEachCsvRow(text, separator, false, [&](std::vector<std::string>& row) {
    bounds.countRow(row.size(), line);
    rows.push_back(std::move(row));
    return true;
  }, &line);
  if (open != 0) throw SpreadsheetError(SpreadsheetError::Kind::invalidCsvRow, unclosedRowMessage(open));
  const bool endsLine = !text.empty() && (text.back() == '\n' || text.back() == '\r');
  // Must run on the raw rows, before the sheet pads them to one width. "a,b,c\n1,2" has rows of 3
  // and 2 fields and no final break, so it counts as cut off; with a break at the end it does not.
  // A single row has nothing to be compared with.
  _endsInsideARow = !endsLine && rows.size() >= 2 && rows.back().size() < rows[rows.size() - 2].size();
  // The name is fixed, so reading the file again replaces this sheet.
  _store("Sheet1", Sheet::withDefaultStyles(std::move(rows)));
}

}  // namespace duvo
