#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include "pkg_core/platform/stop.h"
#include <string>
#include <vector>

#include "app/run/chosen_workbook.h"
#include "app/run/list_files.h"
#include "app/run/packing_list_run.h"
#include "app/run/run_outcome.h"
#include "pkg_core/platform/platform.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {

class SpreadsheetService;

/// Where a packing-list run reads and writes.
struct RunPaths {
  std::string workbook;      ///< the input workbook
  std::string outputFolder;  ///< vorn.html and its copies go here
};

/// What a front end keeps between its packing-list runs, without any window: the workbook and
/// folder chosen, the converter and the LibreOffice kept running, and the stop of the run going
/// on. The window (through MyHomePageState) and duvo-pack both hold one; each run is
/// runPackingList, which keeps nothing between runs.
class RunState {
 public:
  /// The fixed sheets folder on the user's desktop: /Users/wirtelom/Desktop/DUVO_SHEETS.
  static std::string defaultSheetsFolder(const Platform& platform) {
    return ChosenWorkbook::defaultFolder(platform);
  }
  static constexpr const char* kWorkbookName = ChosenWorkbook::kDefaultName;
  static constexpr const char* kPackingListName = list_files::kPackingList;

  /// Reads the fixed workbook from `sheetsFolder` and writes there. `converter` makes the ods
  /// and xlsx copies; without one only vorn.html is written.
  RunState(const std::string& sheetsFolder, SpreadsheetService* converter, Platform& platform);
  RunState(RunPaths paths, SpreadsheetService* converter, Platform& platform);
  virtual ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  /// Whether a run can read the workbook (see ChosenWorkbook::readable).
  static bool canRead(const std::string& workbook, bool withOffice, const Platform& platform) {
    return ChosenWorkbook::at(workbook, platform).readable(withOffice);
  }

  /// Makes later runs read `workbook` and write beside it. Throws SpreadsheetError
  /// "Unhandled format '.<ext>'." for a format that cannot be read, changing nothing.
  void setWorkbook(const std::string& workbook);
  /// The same for a workbook judged already (ChosenWorkbook::at), reading nothing again.
  void setWorkbook(const ChosenWorkbook& workbook);

  /// Called as each step of a run starts, on the thread of the run.
  using StepObserver = duvo::StepObserver;
  void setStepObserver(StepObserver observer) { _observer = std::move(observer); }

  /// Whether a run replaces files that another program has open (its lock file beside them),
  /// removing those locks once the new files are in place; by default it refuses, naming the
  /// file and who has it open.
  void setReplaceOpenFiles(bool replace) { _replaceOpen = replace; }

  /// The sheet later runs read: its name, or its number from 1 where no sheet has that name;
  /// "" for the first (the default). Choosing another workbook goes back to the first.
  void setSheet(std::string sheet) { _sheet = std::move(sheet); }
  const std::string& sheet() const { return _sheet; }

  /// The password later runs read an encrypted workbook with; kept in memory only, and
  /// forgotten when another workbook is chosen.
  void setPassword(Password password) { _password = std::move(password); }
  bool hasPassword() const { return _password.given(); }

  /// One packing-list run (see runPackingList): a fresh read of the workbook as it is now, the
  /// list written and converted, all three files put in place together. Never throws: the
  /// outcome says what happened (the first failure ends the run and replaces nothing).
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

  const RunPaths& paths() const { return _paths; }
  /// The operating system as this state's runs see it.
  Platform& platform() const { return _platform; }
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
  void _usePaths(RunPaths paths, const ChosenWorkbook* judged = nullptr);
  StopToken _stopToken() const;

  RunPaths _paths;
  SpreadsheetService* _converter;
  std::unique_ptr<SpreadsheetService::KeptOffice> _office;
  Platform& _platform;
  std::vector<std::string> _lastWritten;
  RunStep _lastStep = RunStep::done;
  StepObserver _observer;
  bool _replaceOpen = false;
  std::string _sheet;
  Password _password;
  mutable std::mutex _stopMutex;
  StopSource _stopSource;
};

}  // namespace duvo
