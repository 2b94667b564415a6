#include "app/my_home_page_state.h"

#include <optional>
#include <stdexcept>

#include "pkg_core/extensions/file_extension.h"
#include "pkg_local_services/services/spreadsheet_service.h"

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
    : _paths(std::move(paths)),
      _packingList(_paths.outputFolder + platform.pathSeparator() + kPackingListName),
      _conversionInput(FileExtension::withParent(kPackingListName, _paths.outputFolder,
                                                 platform.pathSeparator())),
      _converter(converter),
      _platform(platform),
      _spreadsheet(_paths.workbook) {}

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

}  // namespace

std::string MyHomePageState::_convertChecked(const std::string& extension) {
  const std::string expected =
      FileExtension::changeExtension(_conversionInput, extension, _platform.pathSeparator());
  const std::optional<FileStamp> before = _platform.fileStamp(expected);
  const std::string copy = extension == "ods" ? _converter->toODS(_conversionInput)
                                              : _converter->toXLSX(_conversionInput);
  const std::optional<FileStamp> after = _platform.fileStamp(copy);
  const bool written = after && after->regularFile && after->size > 0 &&
                       (copy != expected || !before || *after != *before);
  if (written) return copy;
  const std::string reason = lastErrorLine(_converter->lastRun());
  throw std::runtime_error("LibreOffice did not write " + copy +
                           (reason.empty() ? "" : ": " + reason));
}

void MyHomePageState::_readdata() {
  _packages.clear();
  _lastWritten.clear();
  _lastStep = RunStep::read;
  _spreadsheet.read().get();
  // A workbook whose sheets are all charts (or that has none) gives nothing to group.
  if (_spreadsheet.isEmpty())
    throw std::runtime_error(_paths.workbook + ": the workbook has no sheet");
  _lastStep = RunStep::header;
  const auto sheet = _spreadsheet.getFirstSheet();
  const auto headers = sheet->getHeaders(sheet->getMostLikelyHeaderRow());
  if (headers.size() < 2) {
    throw std::out_of_range("the header row has " + std::to_string(headers.size()) +
                            " column(s); the second column names the packing list");
  }
  _lastStep = RunStep::group;
  group(sheet->data);
  const std::string text = render(headers[1]);
  _lastStep = RunStep::write;
  _platform.writeFile(_packingList, text);
  _lastWritten.push_back(_packingList);
  if (_converter != nullptr) {
    _lastStep = RunStep::convertToOds;
    _lastWritten.push_back(_convertChecked("ods"));
    _lastStep = RunStep::convertToXlsx;
    _lastWritten.push_back(_convertChecked("xlsx"));
  }
  _packages.clear();
  _lastStep = RunStep::done;
}

}  // namespace duvo
