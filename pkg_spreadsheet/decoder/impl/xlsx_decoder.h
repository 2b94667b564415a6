#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pkg_spreadsheet/base/number_format.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/decoder/import/table_sink.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

namespace pugi {
class xml_node;
class xml_document;
}  // namespace pugi

namespace duvo::detail {
class XmlPullReader;

/// Where a row or cell stands, for error messages; the text is only built when an error
/// needs it: "xl/worksheets/sheet1.xml: row 3: cell B3".
struct CellWhere {
  const std::string& member;
  const std::string* row;   ///< the row's "r" as written; null when it has none
  const std::string* cell;  ///< the cell's "r"; null for the row itself
  std::string str() const {
    std::string s = member + ": row " + (row ? *row : std::string("(unnumbered)"));
    if (cell) s += ": cell " + *cell;
    return s;
  }
};
}  // namespace duvo::detail

namespace duvo {

/// Office Open XML workbooks (xlsx, xlsm): one table per worksheet in workbook order, with
/// shared strings, numbers with their formats' kinds, dates and times as written, and fill
/// colours.
class XlsxDecoder : public SpreadsheetDecoder {
 public:
  /// Decodes the whole package into `sink` (into tables() when null). Throws DecodeError
  /// (naming member, row and cell) on failure.
  /// `workbookPart` is where the package keeps the workbook; its relationships and the parts
  /// they name are found beside it.
  explicit XlsxDecoder(std::unique_ptr<detail::ZipArchive> archive,
                       detail::TableSink* sink = nullptr,
                       std::string workbookPart = "xl/workbook.xml");
  ~XlsxDecoder() override;

 private:
  void _decode();
  void _parseRelations();
  void _parseFormattingIndexes();
  void _parseNumberFormatting();
  void _parseColors();
  void _parsePatternFills();
  void _parseCellStyleDefinitions();
  void _parseSharedStrings();
  void _parseContent();
  /// What a "c" element holds, gathered while it streams past. One is reused for every cell,
  /// so its texts keep their capacity.
  struct CellXml {
    bool hasR = false, hasType = false, hasS = false;
    std::string r, t, s;  ///< the attributes "r", "t" (type) and "s" (cell format) as written
    bool hasChildNodes = false;
    bool hasV = false;
    std::string v;  ///< text of the first "v" child
    bool hasT = false;
    std::string inlineText;  ///< text of every "t" element at any depth: an inline string's runs
  };
  void _parseWorksheet(detail::XmlPullReader& reader, detail::TableBuilder& table,
                       const std::string& member);
  void _parseRow(detail::XmlPullReader& reader, detail::TableBuilder& table,
                 const std::string& member);
  void _readCell(detail::XmlPullReader& reader, CellXml& cell);
  void _parseCell(const CellXml& cell, detail::TableBuilder& table,
                  std::vector<detail::ImportValue>& values, std::vector<StyleRef>& styles,
                  const detail::CellWhere& rowWhere);
  detail::ImportValue _numericValue(const CellXml& cell, const detail::CellWhere& where) const;
  /// Appends the cell's value and its style entry.
  void _pushStyle(const CellXml& cell, std::vector<detail::ImportValue>& values,
                  std::vector<StyleRef>& styles, const detail::CellWhere& where,
                  detail::ImportValue value);
  void _workOutNumberKinds();
  std::string _colorText(const pugi::xml_node& color) const;

  /// A sheet as the workbook part lists it.
  struct SheetEntry {
    std::optional<std::string> name;
    std::optional<std::string> rid;  ///< its relationship id, when it has one
    std::string state;               ///< "", "hidden" or "veryHidden"
  };
  /// What every sheet's reading needs and the workbook's other parts say: the relationships,
  /// the styles, the shared strings and the sheets. Worked out by the first reading of an
  /// opened package and kept with it (ZipArchive::keep), so that reading N sheets of a
  /// workbook costs N sheets; never changed once kept.
  struct Prelude {
    std::vector<std::int64_t> numFormatIds;
    std::vector<detail::NumberFormatKind> numberKinds;  // by cell format, worked out once
    std::map<std::int64_t, std::string> numFormats;
    detail::SharedStrings sharedStrings;
    std::map<std::string, std::string> worksheetTargets;
    std::set<std::string> otherSheetIds;  // relationships of chart, dialog and macro sheets
    std::vector<std::string> colors;
    std::vector<std::string> bgColors;
    std::vector<CellStyle> cellStyleDefinitions;
    std::optional<std::string> stylesTarget;
    std::optional<std::string> sharedStringsTarget;
    std::string stylesMember;
    bool noCellFormats = false;  // a styles part without cellXfs
    bool date1904 = false;       // serials count from 1904-01-01
    bool sheetsRead = false;
    std::vector<SheetEntry> sheets;
    /// The sheets that are tables (worksheets), up to the first that a reading fails at.
    std::vector<std::size_t> tableSheets;
  };
  void _parseTable(const SheetEntry& sheet);
  void _noteTables();

  std::string _workbookPart;
  std::string _folder;  // of the workbook part, "xl/" as a rule
  std::shared_ptr<Prelude> _p = std::make_shared<Prelude>();

  // The style sheet, parsed once and shared by the style steps.
  std::unique_ptr<pugi::xml_document> _styles;
  std::size_t _lastRowLength = 0;
  std::int64_t _lastRowNumber = 0;  // rows and cells without "r" follow the previous one
  std::int64_t _lastColumn = 0;
  std::vector<detail::ImportValue> _rowValues;  // reused from row to row
  /// Cells of the row being read whose value came as text, unreadable.
  struct Unreadable {
    std::size_t column;    ///< from 0
    std::string why;       ///< what was wrong with it
    std::string located;   ///< the same, led by where the cell stands
  };
  std::vector<Unreadable> _unreadable;
  std::vector<StyleRef> _rowStyles;
  CellXml _cell;
  std::string _rowR;
};

/// The text a cell with a date format shows for serial `x`: days since 1899-12-30 (since
/// 1904-01-01 in a workbook of the 1904 date system), as "YYYY-MM-DDTHH:MM:SS.mmm". Throws
/// DecodeError when x is no number or out of range.
std::string xlsxDateText(const std::string& x, bool date1904 = false);
/// The text of a cell of type "d": an ISO 8601 date or date-time as `isoDateText` writes it, a
/// time of day alone as "HH:MM:SS", anything else as written.
std::string xlsxIsoDateText(const std::string& x);
/// The time of day of serial `x`: "HH:MM:SS", milliseconds cut off.
std::string xlsxTimeText(const std::string& x);
/// A duration ("[h]:mm:ss", built-in format 46): the whole hours, then minutes and seconds;
/// 1.5 gives "36:00:00". A negative serial gives its time of day, as `xlsxTimeText`.
std::string xlsxElapsedText(const std::string& x);

}  // namespace duvo
