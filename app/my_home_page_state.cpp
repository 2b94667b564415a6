#include "app/my_home_page_state.h"

#include <algorithm>
#include <future>
#include <optional>
#include <stdexcept>

#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/extensions/string_extension.h"
#include "pkg_local_services/services/spreadsheet_service.h"
#include "pkg_spreadsheet/csv_reader.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

namespace duvo {

namespace {

constexpr std::size_t kPackageRowCells = 20;  // cells I (name) up to T must exist
constexpr std::size_t kContentRowCells = 16;  // cells K and P are read

}  // namespace

std::string MyHomePageState::defaultSheetsFolder(const Platform& platform) {
  const std::string sep = platform.pathSeparator();
  return sep + "Users" + sep + "wirtelom" + sep + "Desktop" + sep + "DUVO_SHEETS";
}

SpreadsheetService* MyHomePageState::defaultConverter() {
  return &SpreadsheetService::instance();
}

MyHomePageState::MyHomePageState(const std::string& sheetsFolder, SpreadsheetService* converter,
                                 Platform& platform)
    : MyHomePageState(
          RunPaths{sheetsFolder + platform.pathSeparator() + kWorkbookName, sheetsFolder},
          converter, platform) {}

MyHomePageState::MyHomePageState(RunPaths paths, SpreadsheetService* converter, Platform& platform)
    : _converter(converter), _platform(platform) {
  _usePaths(std::move(paths));
}

std::vector<std::string> MyHomePageState::directExtensions() {
  return Spreadsheet::getSupportedFileExtensions();
}

std::vector<std::string> MyHomePageState::officeOnlyExtensions() {
  return {"xls", "xlsb", "fods", "numbers"};
}

namespace {

bool listed(const std::vector<std::string>& extensions, const std::string& file) {
  const std::string extension = StringExtension::toLower(FileExtension::getExtension(file));
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace

bool MyHomePageState::canRead(const std::string& workbook, bool withOffice) {
  return listed(directExtensions(), workbook) ||
         (withOffice && listed(officeOnlyExtensions(), workbook));
}

void MyHomePageState::_usePaths(RunPaths paths) {
  // The spreadsheet is made first: a format that cannot be read changes nothing.
  std::unique_ptr<Spreadsheet> spreadsheet;
  if (_converter == nullptr || !listed(officeOnlyExtensions(), paths.workbook)) {
    spreadsheet = std::make_unique<Spreadsheet>(paths.workbook);
  }
  _spreadsheet = std::move(spreadsheet);
  _paths = std::move(paths);
  const std::string sep = _platform.pathSeparator();
  _packingList = _paths.outputFolder + sep + kPackingListName;
  _conversionInput = FileExtension::withParent(kPackingListName, _paths.outputFolder, sep);
}

void MyHomePageState::setWorkbook(const std::string& workbook) {
  _usePaths(RunPaths{workbook, FileExtension::parentOf(workbook, _platform.pathSeparator())});
}

std::string MyHomePageState::namingWorkbook(const std::string& workbook, std::string message) {
  if (message.find(workbook) == std::string::npos) return workbook + ": " + message;
  return message;
}

std::string MyHomePageState::failureMessage(const std::exception& failure) const {
  std::string message = failure.what();
  while (!message.empty() && message.back() == '\n') message.pop_back();
  if (_lastStep <= RunStep::read) return namingWorkbook(_paths.workbook, std::move(message));
  return message;
}

void MyHomePageState::_step(RunStep step) {
  _lastStep = step;
  if (_observer) _observer(step);
}

std::string describeLimit(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  auto plural = [](long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (count > 0 && count % 60'000 == 0) return plural(count / 60'000, "minute", "minutes");
  if (count > 0 && count % 1000 == 0) return plural(count / 1000, "second", "seconds");
  return std::to_string(count) + " ms";
}

std::string escapeHtml(const std::string& text) {
  if (text.find_first_of("&<>") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string MyHomePageState::_wrapTR(const std::string& content, const std::string& attributes) {
  return "<tr " + attributes + ">\n" + content + "</tr>\n";
}

std::string MyHomePageState::_wrapTD(const std::string& first, const std::string& second) {
  return "<td>" + first + "</td><td>" + second + "</td>\n";
}

void MyHomePageState::group(const Sheet::Rows& rows) {
  std::optional<RowData> current;
  std::vector<ContentPair> contents;
  auto close = [&] {
    if (!current) return;
    current->inhoud.push_back(std::move(contents));
    _packages.push_back(std::move(*current));
    current.reset();
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.empty()) continue;
    const std::string& marker = row[0];
    if (marker == "pakket") {
      close();
      if (row.size() < kPackageRowCells) {
        throw std::out_of_range("row " + std::to_string(r + 1) + ": package row has " +
                                std::to_string(row.size()) + " cells, needs " +
                                std::to_string(kPackageRowCells));
      }
      current = RowData{row[8], {}};
      contents = {};
    } else if (marker == "inhoud") {
      if (row.size() < kContentRowCells) {
        throw std::out_of_range("row " + std::to_string(r + 1) + ": content row has " +
                                std::to_string(row.size()) + " cells, needs " +
                                std::to_string(kContentRowCells));
      }
      contents.push_back({row[10], row[15]});
    }
    // An empty first cell, "skip" and anything else: the row is ignored.
  }
  close();
}

std::string MyHomePageState::render(const std::string& header) const {
  std::string body;
  for (const RowData& package : _packages) {
    body += _wrapTR(_wrapTD(escapeHtml(package.pakketnaam), ""), "bgcolor=\"orange\"");
    for (const ContentPair& pair : package.inhoud.front()) {
      body += _wrapTR(_wrapTD(escapeHtml(pair[0]), escapeHtml(pair[1])), "");
    }
  }
  return "<table border=1>\n"
         "<thead>\n"
         "<tr><th  bgcolor=\"yellow\">Duvo Pakket Inhoud " +
         escapeHtml(header) +
         "</th><th bgcolor=\"yellow\">Verdeling</th></tr>\n"
         "</thead>\n"
         "<tbody>\n" +
         body +
         "\n"
         "</tbody>\n"
         "</table>\n";
}

namespace {

/// What LibreOffice said about a failed conversion: its last line that starts with "Error"
/// (warnings about Java and fonts often follow it), else its last line, else its exit status.
std::string lastErrorLine(const ProcessResult& run) {
  std::string last;
  std::string lastError;
  std::size_t start = 0;
  while (start < run.err.size()) {
    std::size_t end = run.err.find('\n', start);
    if (end == std::string::npos) end = run.err.size();
    std::string line = run.err.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) {
      if (line.starts_with("Error")) lastError = line;
      last = std::move(line);
    }
    start = end + 1;
  }
  if (!lastError.empty()) return lastError;
  if (!last.empty()) return last;
  if (run.exitStatus != 0)
    return "LibreOffice ended with exit status " + std::to_string(run.exitStatus);
  return "";
}


/// Why a conversion's copy does not count as written, as the end of a sentence about it
/// (" within 5 minutes: it was stopped", ": <LibreOffice's error line>", or ""), or nothing
/// when it does: it must be a non-empty regular file that this conversion wrote (it differs
/// from what stood there before).
std::optional<std::string> notWritten(const Platform& platform,
                                      const SpreadsheetService::Conversion& conversion,
                                      const std::optional<FileStamp>& before,
                                      std::chrono::milliseconds limit) {
  if (conversion.run.timedOut) return " within " + describeLimit(limit) + ": it was stopped";
  const std::optional<FileStamp> after = platform.fileStamp(conversion.output);
  if (after && after->regularFile && after->size > 0 && (!before || *after != *before))
    return std::nullopt;
  const std::string reason = lastErrorLine(conversion.run);
  return reason.empty() ? "" : ": " + reason;
}

// Removes a temporary folder when the run leaves it, however it leaves.
struct RemovedAtExit {
  Platform& platform;
  std::string folder;
  ~RemovedAtExit() { platform.removeAll(folder); }
};

// One copy of vorn.html being made: its LibreOffice, and what became of it once waited for.
struct PendingCopy {
  std::future<SpreadsheetService::Conversion> conversion;
  std::optional<FileStamp> before;
  std::exception_ptr error;  ///< the conversion itself failed (e.g. LibreOffice is gone)
  std::string failure;       ///< else why the copy does not count, "" when written
  std::string expected;       ///< where the copy should land, stamped in `before`
  std::string path;

  /// Waits for the conversion; true when the copy was written.
  bool settle(const Platform& platform, std::chrono::milliseconds limit) {
    try {
      const SpreadsheetService::Conversion done = conversion.get();
      path = done.output;
      const auto stamp = path == expected ? before : std::nullopt;
      if (auto why = notWritten(platform, done, stamp, limit))
        failure = "LibreOffice did not write " + path + *why;
    } catch (...) {
      error = std::current_exception();
    }
    return !error && failure.empty();
  }
  void rethrow() const {
    if (error) std::rethrow_exception(error);
    if (!failure.empty()) throw std::runtime_error(failure);
  }
};

}  // namespace

void MyHomePageState::_convertBoth() {
  // Each conversion runs its own LibreOffice with its own profile, so both go at once.
  auto start = [this](const char* extension) {
    PendingCopy copy;
    copy.expected = FileExtension::changeExtension(_conversionInput, extension,
                                                   _platform.pathSeparator());
    copy.before = _platform.fileStamp(copy.expected);
    copy.conversion = std::async(std::launch::async, [this, extension] {
      return _converter->convert(_conversionInput, extension);
    });
    return copy;
  };
  _step(RunStep::convertToOds);
  PendingCopy ods = start("ods");
  PendingCopy xlsx = start("xlsx");
  const auto limit = _converter->timeLimit();
  if (ods.settle(_platform, limit)) {
    _lastWritten.push_back(ods.path);
    _step(RunStep::convertToXlsx);
  }
  // The xlsx conversion is waited for whatever became of the ods copy: its copy is never left
  // half-written behind a failed run.
  if (xlsx.settle(_platform, limit)) _lastWritten.push_back(xlsx.path);
  ods.rethrow();
  xlsx.rethrow();
}

Spreadsheet& MyHomePageState::_readWorkbook() {
  if (_spreadsheet) {
    _step(RunStep::read);
    _spreadsheet->read().get();
    return *_spreadsheet;
  }
  // A workbook the library does not read: LibreOffice makes an xlsx of it in a folder of our
  // own, which goes when the run is over; nothing is written beside the workbook.
  _step(RunStep::importWorkbook);
  if (!_platform.isFile(_paths.workbook)) throw SpreadsheetError("File not found!");
  // An encrypted workbook is refused as the library refuses it; LibreOffice never sees it.
  if (SpreadsheetDecoder::isEncrypted(readFileBytes(_paths.workbook)))
    throw std::runtime_error(SpreadsheetDecoder::encryptedMessage());
  const RemovedAtExit folder{_platform, _platform.makeTemporaryFolder("duvo-werkmap-")};
  const auto conversion = _converter->convert(_paths.workbook, "xlsx", folder.folder);
  if (auto why = notWritten(_platform, conversion, std::nullopt, _converter->timeLimit()))
    throw std::runtime_error("LibreOffice could not read the workbook" + *why);
  _step(RunStep::read);
  _imported = std::make_unique<Spreadsheet>(conversion.output);
  _imported->read().get();
  return *_imported;
}

void MyHomePageState::_readdata() {
  _packages.clear();
  _lastWritten.clear();
  _imported.reset();
  const Spreadsheet& workbook = _readWorkbook();
  // A workbook whose sheets are all charts (or that has none) gives nothing to group.
  if (workbook.isEmpty())
    throw std::runtime_error(_paths.workbook + ": the workbook has no sheet");
  _step(RunStep::header);
  const auto sheet = workbook.getFirstSheet();
  _imported.reset();
  const auto headers = sheet->getHeaders(sheet->getMostLikelyHeaderRow());
  if (headers.size() < 2) {
    throw std::out_of_range("the header row has " + std::to_string(headers.size()) +
                            " column(s); the second column names the packing list");
  }
  _step(RunStep::group);
  group(sheet->data);
  const std::string text = render(headers[1]);
  std::size_t contents = 0;
  for (const RowData& package : _packages) contents += package.inhoud.front().size();
  const std::size_t packages = _packages.size();
  _step(RunStep::write);
  _platform.writeFile(_packingList, text);
  _lastWritten.push_back(_packingList);
  if (_converter != nullptr) _convertBoth();
  _packages.clear();
  _lastPackageCount = packages;
  _lastContentCount = contents;
  _step(RunStep::done);
}

}  // namespace duvo
