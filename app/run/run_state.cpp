#include "app/run/run_state.h"

#include <algorithm>

#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/extensions/string_extension.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {

SpreadsheetService* RunState::defaultConverter() {
  return &SpreadsheetService::instance();
}

RunState::RunState(const std::string& sheetsFolder, SpreadsheetService* converter,
                   Platform& platform)
    : RunState(RunPaths{sheetsFolder + platform.pathSeparator() + kWorkbookName, sheetsFolder},
               converter, platform) {}

RunState::RunState(RunPaths paths, SpreadsheetService* converter, Platform& platform)
    : _converter(converter), _platform(platform) {
  _usePaths(std::move(paths));
}

RunState::~RunState() = default;

void RunState::_usePaths(RunPaths paths, const ChosenWorkbook* judged) {
  // A format no run reads is refused here, as the library refuses it, and changes nothing;
  // without a converter, only the library's own formats are read. A name the library takes
  // needs no look at the file.
  const std::vector<std::string> own = Spreadsheet::getSupportedFileExtensions();
  const std::string extension = StringExtension::toLower(FileExtension::getExtension(paths.workbook));
  const bool ownFormat = std::find(own.begin(), own.end(), extension) != own.end();
  if (!ownFormat &&
      (_converter == nullptr ||
       !(judged ? judged->readable(true) : canRead(paths.workbook, true, _platform))))
    Spreadsheet{paths.workbook};
  if (paths.workbook != _paths.workbook) {
    _sheet.clear();
    _password = Password();
  }
  _paths = std::move(paths);
}

void RunState::setWorkbook(const std::string& workbook) {
  _usePaths(RunPaths{workbook, ChosenWorkbook::folderOf(workbook, _platform)});
}

void RunState::setWorkbook(const ChosenWorkbook& workbook) {
  _usePaths(RunPaths{workbook.path, ChosenWorkbook::folderOf(workbook.path, _platform)}, &workbook);
}

void RunState::stop() {
  std::lock_guard lock(_stopMutex);
  _stopSource.requestStop();
}

StopToken RunState::_stopToken() const {
  std::lock_guard lock(_stopMutex);
  return _stopSource.token();
}

void RunState::forgetStop() {
  std::lock_guard lock(_stopMutex);
  if (_stopSource.stopRequested()) _stopSource = StopSource{};
}

void RunState::keepOfficeRunning() {
  if (_converter == nullptr) return;
  if (!_office) _office = std::make_unique<SpreadsheetService::KeptOffice>(*_converter);
  _office->start();
}

RunOutcome RunState::run() {
  _lastWritten.clear();
  // A stop asked for before the run began still counts; once the run is over the next one
  // starts afresh.
  const StopToken stop = _stopToken();
  RunSettings settings{_paths.outputFolder, _converter, _replaceOpen};
  settings.sheet = _sheet;
  settings.password = _password;
  settings.office = _office.get();
  RunOutcome outcome = runPackingList(ChosenWorkbook::at(_paths.workbook, _platform), settings,
                                      _platform, stop, [this](RunStep step) {
                                        _lastStep = step;
                                        if (_observer) _observer(step);
                                      });
  forgetStop();
  _lastStep = outcome.step;
  _lastWritten = outcome.written;
  return outcome;
}

}  // namespace duvo
