#pragma once

#include <string>

#include "pkg_core/platform/files.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {

/// The workbook a user chose, as one value: its path and what it is, decided once, when it is
/// chosen, by the spreadsheet library. A front end makes one at each choice (and at each
/// press, so that a file replaced meanwhile is judged as it is now).
struct ChosenWorkbook {
  std::string path;
  SpreadsheetFormat format = SpreadsheetFormat::unknown;
  /// For a workbook an office suite reads for us: which one it is ("xls", "fods", ...).
  std::string officeFormat;
  /// What the library read it as: "xlsx", "xlsm", "ods", "csv" or "tsv" (for the others, as
  /// Spreadsheet::detect names them).
  std::string type;

  /// The workbook at `path`, judged by the library (its bytes where they tell, else its name).
  static ChosenWorkbook at(std::string path, const Files& files);

  /// The fixed sheets folder on the user's desktop: /Users/wirtelom/Desktop/DUVO_SHEETS.
  static std::string defaultFolder(const Files& files);
  /// The fixed workbook in it, read until the user chooses another.
  static std::string defaultPath(const Files& files);
  static constexpr const char* kDefaultName =
      "DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx";

  /// The folder the packing list goes to unless another is given: beside the workbook.
  static std::string folderOf(const std::string& path, const Files& files);
  /// Whether a run can read it: one the library reads, or (with an office suite) one it needs
  /// an office suite for, or an encrypted one (whose run then says how to save it without a
  /// password).
  bool readable(bool withOfficeSuite) const;
  /// A csv or tsv file: one sheet, named after nothing in the file.
  bool delimited() const;
};

}  // namespace duvo
