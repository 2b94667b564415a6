#pragma once

#include <memory>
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

/// The steps of a packing-list run, in order.
enum class RunStep { read, header, group, write, convertToOds, convertToXlsx, done };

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

  /// One packing-list run: read the workbook, find the header text, group and render, write
  /// vorn.html, convert it to ods and then to xlsx. The first failure ends the run with its
  /// exception; nothing after it is done. Earlier files stay as they were.
  ///
  /// Each copy is checked after its conversion: it must be a non-empty regular file that this
  /// conversion wrote (it differs from what stood there before). Otherwise the run fails with
  /// "LibreOffice did not write <copy>: <LibreOffice's last error line>", because LibreOffice
  /// reports most failures only in its output.
  void _readdata();

  /// Files the last run wrote, in order (vorn.html, then the copies); when the run failed,
  /// those it wrote before the failure.
  const std::vector<std::string>& lastWritten() const { return _lastWritten; }
  /// The step the last run ended at: `RunStep::done` after a success, else the failed step.
  RunStep lastStep() const { return _lastStep; }

  /// Walks the rows and appends every package to the package list. Rows before the first
  /// "pakket" row are dropped. Throws std::out_of_range naming the row when a package row has
  /// fewer than 20 cells or a content row fewer than 16; packages closed before stay listed.
  void group(const Sheet::Rows& rows);
  /// The packing list as an HTML table, headed "Duvo Pakket Inhoud " + header.
  std::string render(const std::string& header) const;

  static std::string _wrapTR(const std::string& content, const std::string& attributes);
  static std::string _wrapTD(const std::string& first, const std::string& second);

  const std::vector<RowData>& packages() const { return _packages; }
  const RunPaths& paths() const { return _paths; }
  static SpreadsheetService* defaultConverter();

 private:
  /// Converts vorn.html to the given extension and checks that the copy was written.
  std::string _convertChecked(const std::string& extension);

  RunPaths _paths;
  std::string _packingList;
  std::string _conversionInput;
  SpreadsheetService* _converter;
  Platform& _platform;
  Spreadsheet _spreadsheet;
  std::vector<RowData> _packages;
  std::vector<std::string> _lastWritten;
  RunStep _lastStep = RunStep::done;
};

/// Text with "&", "<" and ">" written as HTML entities.
std::string escapeHtml(const std::string& text);

}  // namespace duvo
