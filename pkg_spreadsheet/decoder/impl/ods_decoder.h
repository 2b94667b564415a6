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
  /// How much of content.xml a workbook opened once keeps inflated (32 MiB); beyond, its
  /// tables are inflated again from points noted while it was read. For tests.
  static void setKeptContentBound(std::size_t bytes);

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

  /// What the styles say, as far as a reading got: the data styles that make a time a
  /// duration or a number a boolean, each cell style's data style and fill, the table styles
  /// that hide their tables.
  struct Styles {
    std::unordered_set<std::string> durationStyles;  ///< data style names
    std::unordered_set<std::string> booleanStyles;
    ByName<std::string> dataStyleOf;  ///< cell style to data style
    /// Style name to the style its cells get; the entry exists from the first mention on, so
    /// cells can point at it before the style itself has been read.
    ByName<std::unique_ptr<CellStyle>> cellStyles;
    std::unordered_set<std::string> hiddenTableStyles;  ///< table styles with display="false"
    std::unordered_map<std::string, std::size_t> appliedOrder;  ///< of the style last applied by name
    std::size_t styleOrder = 0;  ///< style elements started so far

    std::shared_ptr<Styles> copy() const;
  };
  /// Where the tables of a content.xml kept inflated begin, found by earlier readings of the
  /// same opened package.
  struct Index;

  const Styles& styles() const { return _given && !_copied ? *_given : _styles; }
  /// The styles to change: those an earlier reading handed over are copied first.
  Styles& changedStyles();
  /// The style of the name, an entry made for a name not seen before.
  StyleRef styleNamed(std::string_view name);
  /// Reads content.xml kept inflated by the readings of a shared package, from the first
  /// table that the sink takes or that no reading has yet passed.
  void _parseIndexed(Index& index);
  static std::shared_ptr<Index> _keptIndex(const detail::ZipArchive& archive);
  detail::ZipArchive::Stream _contentFrom(const Index& index, std::uint64_t offset) const;

  Styles _styles;
  /// The styles as they stood at the first table, from an earlier reading: read, not changed.
  std::shared_ptr<const Styles> _given;
  bool _copied = false;  ///< the given styles were copied into _styles, to be changed
  /// Names the given styles do not know, met while they are read.
  ByName<std::unique_ptr<CellStyle>> _unknownStyles;
  std::shared_ptr<Index> _index;  ///< of the shared package, when it keeps content.xml
};

}  // namespace duvo

#include "pkg_spreadsheet/decoder/impl/ods_decoder_inl.h"
