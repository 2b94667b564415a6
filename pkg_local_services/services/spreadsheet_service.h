#pragma once

#include <memory>
#include <string>

#include "pkg_local_services/detail/tool_service.h"

namespace duvo {

/// LibreOffice as a converter: finds `soffice` and runs it headless to turn a file into an
/// ods or xlsx copy beside it.
class SpreadsheetService : public detail::ToolService {
 public:
  /// The process-wide instance, on the real platform, made on first use.
  static SpreadsheetService& instance();
  /// A fresh instance on the given platform (tests, embedding).
  static std::unique_ptr<SpreadsheetService> create(Platform& platform);

  /// Converts to "<name>.ods" in the input's folder; returns that path.
  std::string toODS(const std::string& file) { return _convert(file, "ods"); }
  /// Converts to "<name>.xlsx" in the input's folder; returns that path.
  std::string toXLSX(const std::string& file) { return _convert(file, "xlsx"); }

  /// What the suite left behind in the last conversion of this instance (exit status and its
  /// output), for callers that check the copy; empty before the first.
  const ProcessResult& lastRun() const { return _lastRun; }

 private:
  explicit SpreadsheetService(Platform& platform);
  /// Runs the presence check (its hint passes out), then `soffice --calc --headless
  /// --convert-to <ext> --infilter="csv:9,,UTF8," <absolute input>` in the input's folder and
  /// waits. The suite's output is copied to ours; its exit status is not consulted, and the
  /// expected output path is returned whether or not the suite wrote it.
  std::string _convert(const std::string& file, const std::string& extension);

  ProcessResult _lastRun;
  static std::unique_ptr<SpreadsheetService> _singleton;
};

}  // namespace duvo
