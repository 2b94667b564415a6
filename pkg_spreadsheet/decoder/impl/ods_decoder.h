#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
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
  static std::optional<detail::ImportValue> _readCell(Lookup&& attribute);
  /// "YYYY-MM-DDTHH:MM:SS.mmm[uuu][Z]" for an ISO 8601 date or date-time; throws DecodeError.
  static std::string formatDateValue(const std::string& text);

 private:
  struct Parse;
  void _parseContent();
  /// The data styles of styles.xml that make a time a duration ("[HH]:MM", hours that do not
  /// wrap at 24) or a number a boolean.
  void _parseDataStyles();
  /// Notes a data style element ("number:time-style", "number:boolean-style").
  template <typename Reader>
  void _noteDataStyle(std::string_view element, Reader& reader);
  /// What a typed cell is, by its data style and LibreOffice's own value type: an error, a
  /// boolean stored as a number (=FALSE()), a duration of less than a day.
  template <typename Lookup>
  void _refine(Lookup&& attribute, std::optional<std::string_view> styleName,
                    detail::ImportValue& value) const;

  /// Style names looked up by the text of an attribute, without a copy of it.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  template <typename Value>
  using ByName = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

  std::unordered_set<std::string> _durationStyles;  ///< data style names
  std::unordered_set<std::string> _booleanStyles;
  ByName<std::string> _dataStyleOf;  ///< cell style to data style

  /// Style name to the style its cells get; the entry exists from the first mention on, so
  /// cells can point at it before the style itself has been read.
  ByName<std::unique_ptr<CellStyle>> _cellStyles;
};

}  // namespace duvo

#include "pkg_spreadsheet/decoder/impl/ods_decoder_inl.h"
