#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rowdata.h"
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

/// The steps of a packing-list run, in order. `importWorkbook` is taken only by a workbook
/// that LibreOffice reads for us (`MyHomePageState::officeOnlyExtensions`). Both copies are
/// made at once: `convertToOds` while both conversions run, `convertToXlsx` once the ods copy
/// is done and the xlsx copy is still awaited.
enum class RunStep {
  importWorkbook,
  read,
  header,
  group,
  write,
  convertToOds,
  convertToXlsx,
  done
};

/// The home screen's state and the packing-list run, without any window: the Qt screen and
/// duvo-pack both hold one and call `_readdata`.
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

  /// Formats read directly: those of the spreadsheet library.
  static std::vector<std::string> directExtensions();
  /// Formats that LibreOffice opens but the library does not: "xls", "xlsb", "fods",
  /// "numbers". A run first has LibreOffice turn such a workbook into an xlsx in a private
  /// temporary folder, and reads that. Without a converter they are refused as any other.
  static std::vector<std::string> officeOnlyExtensions();
  /// Whether a run can read the workbook, by its extension (any case).
  static bool canRead(const std::string& workbook, bool withOffice);

  /// Makes later runs read `workbook` and write beside it. Throws as the constructor does
  /// for a format that cannot be read.
  void setWorkbook(const std::string& workbook);

  /// Called as each step of a run starts, on the thread of the run.
  using StepObserver = std::function<void(RunStep)>;
  void setStepObserver(StepObserver observer) { _observer = std::move(observer); }

  /// One packing-list run: read the workbook, find the header text, group and render, write
  /// vorn.html, convert it to ods and to xlsx, both at once. The first failure ends the run
  /// with its exception; nothing after it is done. Earlier files stay as they were.
  ///
  /// Each copy is checked after its conversion: it must be a non-empty regular file that this
  /// conversion wrote (it differs from what stood there before). Otherwise the run fails with
  /// "LibreOffice did not write <copy>: <LibreOffice's last error line>", because LibreOffice
  /// reports most failures only in its output; a conversion ended at the time limit fails
  /// with "LibreOffice did not write <copy> within <limit>: it was stopped". When the ods copy
  /// fails the run fails with its message, the xlsx copy, if written, still counting as
  /// written.
  void _readdata();

  /// Files the last run wrote, in order (vorn.html, then the copies); when the run failed,
  /// those it wrote before the failure.
  const std::vector<std::string>& lastWritten() const { return _lastWritten; }
  /// The step the last run ended at: `RunStep::done` after a success, else the failed step.
  RunStep lastStep() const { return _lastStep; }
  /// What a failure of the last run says to its user: its message, where a failure of the
  /// workbook itself (importing or reading it) names the workbook unless the message does.
  std::string failureMessage(const std::exception& failure) const;
  /// The message with the workbook's path before it, unless it names the workbook already.
  static std::string namingWorkbook(const std::string& workbook, std::string message);

  /// Walks the rows and appends every package to the package list. Rows before the first
  /// "pakket" row are dropped. Throws std::out_of_range naming the row when a package row has
  /// fewer than 20 cells or a content row fewer than 16; packages closed before stay listed.
  void group(const Sheet::Rows& rows);
  /// The packing list as an HTML table, headed "Duvo Pakket Inhoud " + header.
  std::string render(const std::string& header) const;

  static std::string _wrapTR(const std::string& content, const std::string& attributes);
  static std::string _wrapTD(const std::string& first, const std::string& second);

  const std::vector<RowData>& packages() const { return _packages; }
  /// The packages and content lines of the last successful run's list.
  std::size_t lastPackageCount() const { return _lastPackageCount; }
  std::size_t lastContentCount() const { return _lastContentCount; }
  const RunPaths& paths() const { return _paths; }
  /// The converter of this state's runs, or nullptr when only vorn.html is written.
  SpreadsheetService* converter() const { return _converter; }
  static SpreadsheetService* defaultConverter();

 private:
  void _step(RunStep step);
  void _usePaths(RunPaths paths);
  /// The workbook as read for this run: itself, or LibreOffice's xlsx of it.
  Spreadsheet& _readWorkbook();
  void _convertBoth();

  RunPaths _paths;
  std::string _packingList;
  std::string _conversionInput;
  SpreadsheetService* _converter;
  Platform& _platform;
  std::unique_ptr<Spreadsheet> _spreadsheet;  ///< none for a workbook LibreOffice reads for us
  std::unique_ptr<Spreadsheet> _imported;     ///< the xlsx LibreOffice made of it, this run
  std::vector<RowData> _packages;
  std::vector<std::string> _lastWritten;
  RunStep _lastStep = RunStep::done;
  StepObserver _observer;
  std::size_t _lastPackageCount = 0;
  std::size_t _lastContentCount = 0;
};

/// A time limit as people say it: "5 minutes", "1 minute", "90 seconds", "250 ms".
std::string describeLimit(std::chrono::milliseconds limit);

/// Text with "&", "<" and ">" written as HTML entities.
std::string escapeHtml(const std::string& text);

}  // namespace duvo
