#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include "pkg_core/platform/stop.h"
#include <string>
#include <vector>

#include "app/chosen_workbook.h"
#include "app/packing_list_run.h"
#include "app/rowdata.h"
#include "app/run_outcome.h"
#include "pkg_core/platform/platform.h"
#include "pkg_spreadsheet/sheet.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {

class SpreadsheetService;

/// Where a packing-list run reads and writes.
struct RunPaths {
  std::string workbook;      ///< the input workbook
  std::string outputFolder;  ///< vorn.html and its copies go here
};

/// The home screen's state and the packing-list run, without any window: the Qt screen and
/// duvo-pack both hold one. It orchestrates: what the workbook is (the spreadsheet library
/// says), reading it, the packing list (grouping and HTML), writing, and the two copies (the
/// conversion service); the run's files are made in a private folder and put in place
/// together, so a run replaces all three files or none.
class MyHomePageState {
 public:
  /// The fixed sheets folder on the user's desktop: /Users/wirtelom/Desktop/DUVO_SHEETS.
  static std::string defaultSheetsFolder(const Platform& platform = realPlatform()) {
    return ChosenWorkbook::defaultFolder(platform);
  }
  static constexpr const char* kWorkbookName = ChosenWorkbook::kDefaultName;
  static constexpr const char* kPackingListName = "vorn.html";

  /// Reads the fixed workbook from `sheetsFolder` and writes there. `converter` makes the ods
  /// and xlsx copies; without one only vorn.html is written.
  explicit MyHomePageState(const std::string& sheetsFolder = defaultSheetsFolder(),
                           SpreadsheetService* converter = defaultConverter(),
                           Platform& platform = realPlatform());
  MyHomePageState(RunPaths paths, SpreadsheetService* converter,
                  Platform& platform = realPlatform());
  ~MyHomePageState();

  /// Whether a run can read the workbook (see ChosenWorkbook::readable).
  static bool canRead(const std::string& workbook, bool withOffice) {
    return ChosenWorkbook::at(workbook).readable(withOffice);
  }

  /// Makes later runs read `workbook` and write beside it. Throws SpreadsheetError
  /// "Unhandled format '.<ext>'." for a format that cannot be read, changing nothing.
  void setWorkbook(const std::string& workbook);

  /// Called as each step of a run starts, on the thread of the run.
  using StepObserver = duvo::StepObserver;
  void setStepObserver(StepObserver observer) { _observer = std::move(observer); }

  /// Whether a run replaces files that another program has open (its lock file beside them),
  /// removing those locks once the new files are in place; by default it refuses, naming the
  /// file and who has it open.
  void setReplaceOpenFiles(bool replace) { _replaceOpen = replace; }

  /// One packing-list run (see runPackingList): a fresh read of the workbook as it is now, the
  /// list written and converted, all three files put in place together. The first failure
  /// ends the run with a RunError (its message names the workbook or the copies it is about)
  /// and replaces nothing.
  void _readdata();
  /// `_readdata` as one value: never throws.
  RunOutcome run();
  /// Asks the run going on (or the next one, when none is) to stop, from any thread: its
  /// LibreOffice processes are ended with all they started, its private folder removed, and
  /// it fails with RunFailure::stopped, having replaced nothing.
  void stop();
  /// Forgets a stop asked for when no run was going (a front end that starts a run on its
  /// user's word calls this first: a stop that came just after the last run ended is stale).
  void forgetStop();

  /// Files the last run put in place, in order (vorn.html, then the copies); none after a
  /// failure.
  const std::vector<std::string>& lastWritten() const { return _lastWritten; }
  /// The step the last run ended at: `RunStep::done` after a success, else the failed step.
  RunStep lastStep() const { return _lastStep; }
  /// The message with the workbook's path before it, unless it names the workbook already.
  static std::string namingWorkbook(const std::string& workbook, std::string message) {
    return duvo::namingWorkbook(workbook, std::move(message));
  }

  /// Appends the packages of the rows to the package list (see packing_list::group).
  void group(const Sheet::Rows& rows);
  /// The package list as an HTML table, headed "Duvo Pakket Inhoud " + header.
  std::string render(const std::string& header) const;

  static std::string _wrapTR(const std::string& content, const std::string& attributes);
  static std::string _wrapTD(const std::string& first, const std::string& second);

  /// The package list that `group` fills; a run keeps its own and leaves this empty.
  const std::vector<RowData>& packages() const { return _packages; }
  const RunPaths& paths() const { return _paths; }
  /// Keeps a LibreOffice running in the background from now on, for the copies of later runs
  /// (see SpreadsheetService::KeptOffice); it ends with this state. Returns at once; nothing
  /// without a converter.
  void keepOfficeRunning();
  /// The office kept running, or nullptr.
  SpreadsheetService::KeptOffice* keptOffice() const { return _office.get(); }

  /// The converter of this state's runs, or nullptr when only vorn.html is written.
  SpreadsheetService* converter() const { return _converter; }
  static SpreadsheetService* defaultConverter();

 private:
  void _usePaths(RunPaths paths);
  StopToken _stopToken() const;

  RunPaths _paths;
  SpreadsheetService* _converter;
  std::unique_ptr<SpreadsheetService::KeptOffice> _office;
  Platform& _platform;
  std::vector<RowData> _packages;
  std::vector<std::string> _lastWritten;
  RunStep _lastStep = RunStep::done;
  StepObserver _observer;
  bool _replaceOpen = false;
  mutable std::mutex _stopMutex;
  StopSource _stopSource;
};

}  // namespace duvo
