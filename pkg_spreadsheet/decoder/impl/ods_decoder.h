#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg_spreadsheet/decoder/import/table_sink.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

namespace duvo {

namespace detail {
class XmlPullReader;
}

/// OpenDocument spreadsheets: one table per "table:table" of content.xml, with repeated rows
/// and cells expanded, value types read, and the background colour of each cell's automatic
/// style. Names are matched with their usual prefixes as written. content.xml streams past
/// while it is inflated; trailing empty rows and cells are never expanded.
class OdsDecoder : public SpreadsheetDecoder {
 public:
  /// Decodes content.xml into `sink` (into tables() when null). Throws DecodeError on failure.
  explicit OdsDecoder(std::unique_ptr<detail::ZipArchive> archive,
                      detail::TableSink* sink = nullptr);
  ~OdsDecoder() override;

  /// The value of a typed cell from its attributes ("office:value-type" and the value
  /// attribute it names); nothing for a cell whose value comes from its paragraphs. Throws
  /// DecodeError for a missing or unreadable value. `attribute` looks an attribute up.
  template <typename Lookup>
  static std::optional<CellValue> _readCell(Lookup&& attribute);
  /// For a sink that wants types: a date or time cell's TypedValue, nothing for others.
  template <typename Lookup>
  static std::optional<detail::ImportValue> _readTypedCell(Lookup&& attribute) {
    const auto type = attribute("office:value-type");
    if (!type || (*type != "date" && *type != "time")) return std::nullopt;
    const auto value = attribute(*type == "date" ? "office:date-value" : "office:time-value");
    if (!value) return std::nullopt;
    return _typedValue(*type, *value);
  }
  static std::optional<detail::ImportValue> _typedValue(std::string_view type,
                                                        std::string_view value);
  /// "YYYY-MM-DDTHH:MM:SS.mmm[uuu][Z]" for an ISO 8601 date or date-time; throws DecodeError.
  static std::string formatDateValue(const std::string& text);

 private:
  struct Parse;
  void _parseContent();

  /// Style name to the style its cells get; the entry exists from the first mention on, so
  /// cells can point at it before the style itself has been read.
  std::unordered_map<std::string, std::unique_ptr<CellStyle>> _cellStyles;
};

}  // namespace duvo

#include "pkg_spreadsheet/decoder/impl/ods_decoder_inl.h"
