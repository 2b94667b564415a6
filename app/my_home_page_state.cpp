/*
 * Holds the workbook path, output folder and options between packing-list runs and hands them to
 * `runPackingList`, which does the work. A run takes a stop token, passes its settings on, then
 * copies the outcome's step and written files into the state; `_readdata` is the same run with
 * failure turned into an exception. Only the stop source is guarded by a mutex, so `stop` may come
 * from another thread, while the other members have no lock.
 */
#include "app/my_home_page_state.h"

#include "app/packing_list.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {

SpreadsheetService* MyHomePageState::defaultConverter() {
  return &SpreadsheetService::instance();
}

MyHomePageState::MyHomePageState(const std::string& sheetsFolder, SpreadsheetService* converter,
                                 Platform& platform)
    : MyHomePageState(
          RunPaths{sheetsFolder + platform.pathSeparator() + kWorkbookName, sheetsFolder},
          converter, platform) {}

// `_converter` has to be set before `_usePaths` consults it; a refused format therefore throws out
// of the constructor.
MyHomePageState::MyHomePageState(RunPaths paths, SpreadsheetService* converter, Platform& platform)
    : _converter(converter), _platform(platform) {
  _usePaths(std::move(paths));
}

MyHomePageState::~MyHomePageState() = default;

void MyHomePageState::_usePaths(RunPaths paths) {
  // A format no run reads is refused here, as the library refuses it, and changes nothing;
  // without a converter, only the library's own formats are read.
  if (_converter == nullptr || !canRead(paths.workbook, true)) Spreadsheet{paths.workbook};
  _paths = std::move(paths);
}

void MyHomePageState::setWorkbook(const std::string& workbook) {
  _usePaths(RunPaths{workbook, ChosenWorkbook::folderOf(workbook, _platform)});
}

void MyHomePageState::stop() {
  std::lock_guard lock(_stopMutex);
  _stopSource.requestStop();
}

StopToken MyHomePageState::_stopToken() const {
  std::lock_guard lock(_stopMutex);
  return _stopSource.token();
}

void MyHomePageState::forgetStop() {
  std::lock_guard lock(_stopMutex);
  // A request is dropped by swapping in a new source; without one, the current source stays.
  if (_stopSource.stopRequested()) _stopSource = StopSource{};
}

std::string MyHomePageState::_wrapTR(const std::string& content, const std::string& attributes) {
  return packing_list::wrapTR(content, attributes);
}

std::string MyHomePageState::_wrapTD(const std::string& first, const std::string& second) {
  return packing_list::wrapTD(first, second);
}

// Packages add up over successive calls; only `run` clears them.
void MyHomePageState::group(const Sheet::Rows& rows) { packing_list::group(rows, _packages); }

std::string MyHomePageState::render(const std::string& header) const {
  return packing_list::render(_packages, header);
}

void MyHomePageState::_readdata() {
  const RunOutcome outcome = run();
  if (outcome.ok) return;
  RunError error(outcome.failure, outcome.message);
  error.openFile = outcome.openFile;
  error.openProgram = outcome.openProgram;
  error.openBy = outcome.openBy;
  error.openOn = outcome.openOn;
  error.openSince = outcome.openSince;
  throw error;
}

void MyHomePageState::keepOfficeRunning() {
  if (_converter == nullptr) return;
  // Made once: a second call reuses the same office and only calls `start` again.
  if (!_office) _office = std::make_unique<SpreadsheetService::KeptOffice>(*_converter);
  _office->start();
}

RunOutcome MyHomePageState::run() {
  _packages.clear();
  _lastWritten.clear();
  // A stop asked for before the run began still counts; once the run is over the next one
  // starts afresh.
  const StopToken stop = _stopToken();
  RunSettings settings{_paths.outputFolder, _converter, _replaceOpen};
  // Only lent: `_office` keeps ownership, and this is null until `keepOfficeRunning` has made one.
  settings.office = _office.get();
  RunOutcome outcome = runPackingList(ChosenWorkbook::at(_paths.workbook), settings, _platform,
                                      stop, [this](RunStep step) {
                                        // Set before the observer is called, so an observer that
                                        // asks `lastStep()` gets the step now starting.
                                        _lastStep = step;
                                        if (_observer) _observer(step);
                                      });
  forgetStop();
  _lastStep = outcome.step;
  _lastWritten = outcome.written;
  return outcome;
}

}  // namespace duvo
