#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pkg_spreadsheet/export.h"
#include "pkg_spreadsheet/vo/style.h"
#include "pkg_spreadsheet/vo/style_grid.h"

namespace duvo {

/// One table after cleaning: a rectangle of cell texts (`data`) and a parallel rectangle of
/// cell styles (`style`, compact: see StyleGrid). The constructor cleans once; afterwards
/// nothing here changes it.
///
/// Cleaning: rows are padded to the longest; "\n" becomes "&hrt" and "\t" "&tab;"; outer
/// whitespace is trimmed (Unicode white space, by code point); runs of spaces become one; one
/// leading soft hyphen goes; trailing all-empty columns and rows are removed.
class DUVO_SPREADSHEET_EXPORT Sheet {
 public:
  using Rows = std::vector<std::vector<std::string>>;
  /// Cell styles as plain rows, as a caller may build them.
  using StyleRows = std::vector<std::vector<Style>>;

  /// Takes the texts over, compacts the styles, and cleans both. `style` must have a row for
  /// every row of `data`, each as long as its data row.
  explicit Sheet(Rows data = {}, const StyleRows& style = {});
  /// The same with styles already compact.
  Sheet(Rows data, StyleGrid style);
  /// Every cell in the default style.
  static Sheet withDefaultStyles(Rows data);

  Rows data;
  StyleGrid style;

  /// The shared sheet without rows.
  static const Sheet& zero();

  /// 0-based index, among the first ten rows, of the row most likely to hold the column names:
  /// the first complete row, else the one with the fewest empty cells (earliest wins).
  /// Throws std::logic_error("No element") on a sheet without rows.
  std::size_t getMostLikelyHeaderRow() const;

  /// One name per column for header row `headerRow`, joining captions of the rows above it
  /// ("Group A, x") and naming empty header cells "COL-" + letter. Logs one error record on
  /// the logger "Sheet" when names repeat. Throws std::logic_error("No element") without rows
  /// and std::out_of_range for a row index beyond the sheet.
  std::vector<std::string> getHeaders(std::size_t headerRow) const;

  /// A record of the logger "Sheet": its level ("error", "warning", "info", …) and its message.
  struct LogRecord {
    std::string logger;  ///< "Sheet"
    std::string level;
    std::string message;
  };
  /// The logger "Sheet" writes nowhere of its own; a host application that wants its records
  /// (in its own log) hands a listener here, called for each record on the thread that logs
  /// it, one record at a time (a listener must not set another listener itself). A new
  /// listener replaces the one before; an empty one stops the listening.
  static void setLogListener(std::function<void(const LogRecord&)> listener);

  bool operator==(const Sheet& o) const { return data == o.data && style == o.style; }
  bool operator!=(const Sheet& o) const { return !(*this == o); }

 private:
  friend class SheetBuilder;
  struct TextsAreClean {};
  /// Texts already cleaned cell by cell (the builder cleans them as they arrive).
  DUVO_SPREADSHEET_HIDDEN Sheet(Rows data, StyleGrid style, TextsAreClean);
  /// `cleanTexts`: run the cell-text cleaning step (false when done already).
  DUVO_SPREADSHEET_HIDDEN void _doCleanData(bool cleanTexts = true);
};

/// The cell-text cleaning step on its own (exposed for tests and the fuzzer).
DUVO_SPREADSHEET_EXPORT std::string cleanCellText(const std::string& text);
/// False when cleaning leaves the text as it is (a quick look; true may still change nothing).
DUVO_SPREADSHEET_EXPORT bool mayNeedCleaning(const std::string& text);

}  // namespace duvo
