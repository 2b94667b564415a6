#pragma once

#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pkg_spreadsheet/decoder/import/table_sink.h"
#include "pkg_spreadsheet/sheet.h"

namespace duvo {

/// The sink behind Spreadsheet::read: builds each table straight into a cleaned Sheet while the
/// decoder streams, with no SpreadsheetTable in between. Values become their sheet texts and
/// are cleaned as they arrive (a shared string once, however many cells show it); cell styles
/// are kept as references until the whole workbook is read, because a style may be defined
/// after the cells that use it.
class SheetBuilder final : public detail::TableSink {
 public:
  void sharedStrings(const detail::SharedStrings& strings) override;
  std::size_t startTable(const std::string& name) override;
  void emptyRows(std::size_t table, std::int64_t count) override;
  void row(std::size_t table, std::vector<detail::ImportValue>& values,
           const std::vector<StyleRef>& styles, std::int64_t copies) override;
  void endTable(std::size_t table, std::int64_t maxRows, std::int64_t maxCols) override;
  void finish() override;

  /// The sheets in workbook order, after finish().
  std::vector<std::pair<std::string, Sheet>> takeSheets();

 private:
  struct Building {
    std::string name;
    Sheet::Rows data;
    std::vector<std::vector<StyleGrid::Index>> styles;  // indexes into `refs`, 0 = no style
    std::vector<StyleRef> refs{nullptr};
    std::unordered_map<StyleRef, StyleGrid::Index> refIndex;
    StyleRef lastRef = nullptr;
    StyleGrid::Index lastIndex = 0;
  };
  StyleGrid::Index _styleIndex(Building& b, StyleRef ref);
  const std::string& _sharedText(std::uint32_t index);

  const detail::SharedStrings* _shared = nullptr;
  std::vector<std::optional<std::string>> _cleanShared;  // cleaned when first shown
  std::deque<Building> _tables;
  std::vector<Building*> _open;  // by id
  std::vector<std::pair<std::string, Sheet>> _sheets;
};

}  // namespace duvo
