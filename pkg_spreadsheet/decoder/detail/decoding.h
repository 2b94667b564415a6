#pragma once

#include <memory>
#include <utility>

#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/decoder/import/table_sink.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

namespace duvo {

/// A decoder's working state: the package it reads, the sink its rows go to (the decoder's own
/// tables when none was given) and the budget that all tables of the workbook share.
struct SpreadsheetDecoder::Decoding {
  /// The limits come with the sink (TableSink::limits); the archive is bound by them too.
  Decoding(std::unique_ptr<detail::ZipArchive> archive, detail::TableSink* given);

  std::unique_ptr<detail::ZipArchive> archive;
  TableMap tables;
  std::unique_ptr<detail::TableSink> ownSink;
  detail::TableSink* sink;
  detail::WorkbookBudget budget;
};

}  // namespace duvo
