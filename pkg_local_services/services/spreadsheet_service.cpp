#include "pkg_local_services/services/spreadsheet_service.h"

#include "pkg_core/extensions/file_extension.h"

namespace duvo {

std::unique_ptr<SpreadsheetService> SpreadsheetService::_singleton;

SpreadsheetService::SpreadsheetService(Platform& platform)
    : ToolService(platform, {"soffice", "/usr/bin:/usr/local/bin", "soffice.exe",
                             "C:\\Program Files\\LibreOffice\\program",
                             "Use 'sudo apt install libreoffice' to install LibreOffice.",
                             "Use 'brew install --cask libreoffice' to install LibreOffice.",
                             "Use 'choco install libreoffice-fresh' to install LibreOffice.",
                             "LibreOffice not installed. Unhandled platform.",
                             // where LibreOffice's own installer puts it
                             "/Applications/LibreOffice.app/Contents/MacOS"}) {}

SpreadsheetService& SpreadsheetService::instance() {
  if (!_singleton) _singleton = create(realPlatform());
  return *_singleton;
}

std::unique_ptr<SpreadsheetService> SpreadsheetService::create(Platform& platform) {
  return std::unique_ptr<SpreadsheetService>(new SpreadsheetService(platform));
}

std::string SpreadsheetService::_convert(const std::string& file, const std::string& extension) {
  isPresent();  // a missing suite throws its hint; a false result does not stop the run
  const std::string separator = _platform.pathSeparator();
  const std::string output = FileExtension::changeExtension(file, extension, separator);
  const std::vector<std::string> args = {"--calc",
                                         "--headless",
                                         "--convert-to",
                                         extension,
                                         "--infilter=\"csv:9,,UTF8,\"",
                                         _platform.absolutePath(file)};
  _lastRun = {};
  _lastRun = _platform.run(_executable, args, FileExtension::parentOf(output, separator));
  _platform.writeOut(_lastRun.out);
  _platform.writeErr(_lastRun.err);
  return output;
}

}  // namespace duvo
