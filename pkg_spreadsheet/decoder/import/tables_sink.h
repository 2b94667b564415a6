#pragma once

#include <vector>

#include "pkg_spreadsheet/decoder/import/table_sink.h"

namespace duvo {
class TableMap;
}

namespace duvo::detail {

/// The sink behind SpreadsheetDecoder::tables(): every table as a SpreadsheetTable of
/// CellValues, normalised to its filled rectangle.
class TablesSink final : public TableSink {
 public:
  explicit TablesSink(TableMap& tables) : _tables(tables) {}

  void sharedStrings(const SharedStrings& strings) override { _shared = &strings; }
  std::size_t startTable(const std::string& name) override;
  void emptyRows(std::size_t table, std::int64_t count) override;
  void row(std::size_t table, std::vector<ImportValue>& values,
           const std::vector<StyleRef>& styles, std::int64_t copies) override;
  void endTable(std::size_t table, std::int64_t maxRows, std::int64_t maxCols) override;
  void finish() override {}

 private:
  TableMap& _tables;
  const SharedStrings* _shared = nullptr;
  std::vector<SpreadsheetTable*> _open;  // by id
};

}  // namespace duvo::detail
