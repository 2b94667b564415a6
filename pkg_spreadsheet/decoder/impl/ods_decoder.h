#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

namespace pugi {
class xml_node;
}

namespace duvo {

/// OpenDocument spreadsheets: one table per "table:table" of content.xml, with repeated rows
/// and cells expanded, value types read, and the background colour of each cell's automatic
/// style. Names are matched with their usual prefixes as written.
class OdsDecoder : public SpreadsheetDecoder {
 public:
  /// Decodes content.xml. Throws DecodeError on failure.
  explicit OdsDecoder(std::unique_ptr<detail::ZipArchive> archive);

  /// The value of one cell (absent when it has no value type and no paragraph).
  static CellValue _readCell(const pugi::xml_node& cell);
  /// Concatenated text of an element and its descendants, CR LF made LF.
  static std::string _readString(const pugi::xml_node& element);
  /// "YYYY-MM-DDTHH:MM:SS.mmm[uuu][Z]" for an ISO 8601 date or date-time; throws DecodeError.
  static std::string formatDateValue(const std::string& text);

 private:
  void _parseContent();
  void _parseStyles(const pugi::xml_node& root);
  void _parseTable(const pugi::xml_node& table, const std::string& name);
  void _parseRow(const pugi::xml_node& row, SpreadsheetTable& table);

  std::unordered_map<std::string, CellStyle> _cellStyles;
  std::int64_t _cellCount = 0;
  std::int64_t _textBytes = 0;
};

}  // namespace duvo
