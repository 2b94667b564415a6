#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include "pkg_core/platform/stop.h"
#include <string>
#include <vector>

#include "app/rowdata.h"
#include "app/run_outcome.h"
#include "pkg_core/platform/platform.h"
#include "pkg_spreadsheet/sheet.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {

class SpreadsheetService;
class OutputFolder;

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
  static std::string defaultSheetsFolder(const Platform& platform = realPlatform());
  static constexpr const char* kWorkbookName =
      "DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx";
  static constexpr const char* kPackingListName = "vorn.html";

  /// Reads the fixed workbook from `sheetsFolder` and writes there. `converter` makes the ods
  /// and xlsx copies; without one only vorn.html is written.
  explicit MyHomePageState(const std::string& sheetsFolder = defaultSheetsFolder(),
                           SpreadsheetService* converter = defaultConverter(),
                           Platform& platform = realPlatform());
  MyHomePageState(RunPaths paths, SpreadsheetService* converter,
                  Platform& platform = realPlatform());
  ~MyHomePageState();

  /// Whether a run can read the workbook: one the spreadsheet library reads, or (with an
  /// office suite) one it needs an office suite for, or an encrypted one (whose run then
  /// says how to save it without a password).
  static bool canRead(const std::string& workbook, bool withOffice);

  /// Makes later runs read `workbook` and write beside it. Throws SpreadsheetError as the
  /// constructor does for a format that cannot be read.
  void setWorkbook(const std::string& workbook);

  /// Called as each step of a run starts, on the thread of the run.
  using StepObserver = std::function<void(RunStep)>;
  void setStepObserver(StepObserver observer) { _observer = std::move(observer); }

  /// Whether a run replaces files that another program has open (its lock file beside them);
  /// by default it refuses, naming the file and who has it open.
  void setReplaceOpenFiles(bool replace) { _replaceOpen = replace; }

  /// One packing-list run: take the output folder (waiting while another run has it), read
  /// the workbook, find the header text, group and render, write vorn.html and have it
  /// converted to ods and xlsx, both at once, in a private folder; only when all three are
  /// there are they put in place. The first failure ends the run with a RunError (its message
  /// names the workbook or the copies it is about) and replaces nothing.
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
  /// What a failure of the last run says: its message, naming the workbook when the workbook
  /// is at fault, unless the message does.
  std::string failureMessage(const std::exception& failure) const;
  /// The message with the workbook's path before it, unless it names the workbook already.
  static std::string namingWorkbook(const std::string& workbook, std::string message);

  /// Appends the packages of the rows to the package list (see packing_list::group).
  void group(const Sheet::Rows& rows);
  /// The package list as an HTML table, headed "Duvo Pakket Inhoud " + header.
  std::string render(const std::string& header) const;

  static std::string _wrapTR(const std::string& content, const std::string& attributes);
  static std::string _wrapTD(const std::string& first, const std::string& second);

  const std::vector<RowData>& packages() const { return _packages; }
  const RunPaths& paths() const { return _paths; }
  /// The converter of this state's runs, or nullptr when only vorn.html is written.
  SpreadsheetService* converter() const { return _converter; }
  static SpreadsheetService* defaultConverter();

 private:
  void _step(RunStep step);
  void _usePaths(RunPaths paths);
  void _stopPoint() const;
  StopToken _stopToken() const;
  /// The first sheet of the workbook as read for this run (directly, or LibreOffice's xlsx
  /// of it); failures are RunErrors about the workbook.
  std::shared_ptr<const Sheet> _readFirstSheet();
  std::shared_ptr<const Sheet> _importFirstSheet();
  void _convertBoth(OutputFolder& folder, const std::string& stagedList);
  std::chrono::milliseconds _waitLimit() const;

  RunPaths _paths;
  SpreadsheetService* _converter;
  Platform& _platform;
  std::unique_ptr<Spreadsheet> _spreadsheet;  ///< none for a workbook LibreOffice reads for us
  std::vector<RowData> _packages;
  std::vector<std::string> _lastWritten;
  RunStep _lastStep = RunStep::done;
  StepObserver _observer;
  bool _replaceOpen = false;
  mutable std::mutex _stopMutex;
  StopSource _stopSource;
  RunOutcome _outcome;  ///< what the run going on has found so far
};

}  // namespace duvo
