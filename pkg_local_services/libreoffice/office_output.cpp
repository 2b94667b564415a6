// What LibreOffice says: its output read for the reason a copy was not written, and the
// import filters it is told to use.
#include "pkg_local_services/services/spreadsheet_service.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "pkg_local_services/libreoffice/internals.h"

namespace duvo {

namespace {

const char* signalName(int signal) {
  switch (signal) {
    case 1: return "SIGHUP";
    case 2: return "SIGINT";
    case 6: return "SIGABRT";
    case 7: return "SIGBUS";
    case 9: return "SIGKILL";
    case 11: return "SIGSEGV";
    case 15: return "SIGTERM";
    default: return nullptr;
  }
}

bool isNoise(std::string_view line) {
  return line.empty() || line.find("failed to launch javaldx") != std::string_view::npos ||
         (line.starts_with("convert ") && line.find(" using filter") != std::string_view::npos) ||
         line.starts_with("Overwriting:");
}

// The lines of LibreOffice's output that say something, in order, each once.
std::vector<std::string> meaningfulLines(const ProcessResult& run) {
  std::vector<std::string> lines;
  for (const std::string* text : {&run.err, &run.out}) {
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(start, end - start);
      start = end + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (isNoise(line)) continue;
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
  }
  // Where LibreOffice said what went wrong, that is the reason; its warnings are not.
  const auto isError = [](const std::string& line) { return line.starts_with("Error"); };
  if (std::any_of(lines.begin(), lines.end(), isError)) std::erase_if(lines, std::not_fn(isError));
  return lines;
}

}  // namespace

namespace libreoffice {

// Whether a reason (our module's report, or what LibreOffice printed) says the disk is full.
bool saysDiskFull(const std::string& reason) {
  return reason == SpreadsheetService::kNoSpace || reason.find("Class:Space") != std::string::npos;
}


}  // namespace libreoffice

std::string SpreadsheetService::importFilterFor(const std::string& format) {
  // Told which filter to use, LibreOffice fails on a damaged file instead of reading its bytes
  // as text.
  if (format == "xls") return "MS Excel 97";
  if (format == "xlsb") return "Calc MS Excel 2007 Binary";
  if (format == "fods") return "OpenDocument Spreadsheet Flat";
  if (format == "numbers") return "Apple Numbers";
  if (format == "xlsx" || format == "xlsm") return "Calc MS Excel 2007 XML";
  if (format == "ods") return "calc8";
  return "";
}

std::string SpreadsheetService::reasonOf(const ProcessResult& run) {
  std::string reason;
  auto add = [&reason](const std::string& part) {
    if (!reason.empty()) reason += ": ";
    reason += part;
  };
  // LibreOffice's launcher passes on the office's end as 128 + the signal's number.
  const int signal = run.signal != 0                                  ? run.signal
                     : run.exitStatus > 128 && run.exitStatus < 128 + 65 ? run.exitStatus - 128
                                                                       : 0;
  if (signal != 0) {
    const char* name = signalName(signal);
    add("LibreOffice was ended by signal " + std::to_string(signal) +
        (name ? std::string(" (") + name + ")" : std::string()));
  }
  std::string said;
  for (const std::string& line : meaningfulLines(run)) said += (said.empty() ? "" : " ") + line;
  // What a full disk looks like to LibreOffice ("... Io Class:Space ..."), in words.
  if (said.find("Class:Space") != std::string::npos || said.find("No space left") != std::string::npos) {
    said = kNoSpace;
  }
  if (!said.empty()) add(said);
  if (reason.empty() && run.exitStatus != 0)
    add("LibreOffice ended with exit status " + std::to_string(run.exitStatus));
  return reason;
}

bool SpreadsheetService::pointsAtProfile(const ProcessResult& run) {
  if (run.timedOut || run.stopped) return false;
  for (const std::string& line : meaningfulLines(run)) {
    if (line.starts_with("Error:") || line.starts_with("Error ")) return false;
  }
  return true;
}

std::string describeDuration(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  auto plural = [](long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (count > 0 && count % 60'000 == 0) return plural(count / 60'000, "minute", "minutes");
  if (count > 0 && count % 1000 == 0) return plural(count / 1000, "second", "seconds");
  return std::to_string(count) + " ms";
}

}  // namespace duvo
