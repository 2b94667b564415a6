#pragma once
// Every typed value of a package and its text forms, as a program that reads typed rows makes
// them: the callback's Cells and the pulled rows' Data, each printed.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/decoder/impl/ods_decoder.h"
#include "pkg_spreadsheet/row_reader.h"
#include "pkg_spreadsheet/workbook.h"

// The rows of one sheet of a workbook as text ("!" after the rows so far when it failed).
inline std::vector<std::string> sheetRows(const duvo::Workbook& book, std::size_t position) {
  std::vector<std::string> rows;
  try {
    for (const duvo::Row& row : book.rows(duvo::SheetChoice::at(position))) {
      std::string text = std::to_string(row.number);
      for (const duvo::RowCell& cell : row.cells) text += "|" + std::to_string(cell.column) + "=" + duvo::toString(cell.value);
      rows.push_back(std::move(text));
    }
  } catch (const std::exception& e) {
    rows.emplace_back(std::string("!") + e.what());
  }
  return rows;
}

// The sheets of one opened workbook, read last first, read as each does from an opening of
// its own (a reading may begin where an earlier one saw its table begin).
// (Small inputs only, a few sheets of each: the fuzzers keep their pace.)
// An ods is read with its content.xml kept inflated, then inflated again from points noted at
// the end of each deflate block.
inline void checkSheetsOfOneOpening(const std::string& bytes, const std::string& format) {
  if (bytes.size() > (64 << 10)) return;
  // (The second way for one ods input in four, so that the fuzzers keep their pace.)
  const bool bothWays = bytes.find("content.xml") != std::string::npos && bytes.size() % 4 == 0;
  for (const bool kept : {true, false}) {
    if (!kept && !bothWays) break;
    duvo::OdsDecoder::setKeptContentBound(kept ? 32u << 20 : 0);
    duvo::detail::ZipArchive::setSeekSpan(kept ? 4u << 20 : 1);
    try {
      const duvo::Workbook book = duvo::Workbook::fromBytes(bytes, format);
      const std::size_t count = std::min<std::size_t>(book.sheetNames().size(), 6);
      for (std::size_t position = count; position >= 1; --position) {
        if (sheetRows(book, position) != sheetRows(duvo::Workbook::fromBytes(bytes, format), position)) std::abort();
      }
    } catch (const std::exception&) {
    }
  }
  duvo::OdsDecoder::setKeptContentBound(32u << 20);
  duvo::detail::ZipArchive::setSeekSpan(4u << 20);
}

inline void readTypedRows(const std::string& bytes, const std::string& format) {
  duvo::CsvOptions options;
  options.onWarning = [](const std::string&) {};
  try {
    duvo::RowReader::readBytes(bytes, format, duvo::SheetChoice{}, options,
                               [](std::int64_t, const std::vector<duvo::Cell>& cells) {
                                 std::size_t length = 0;
                                 for (const duvo::Cell& cell : cells) length += cell.toString().size();
                                 return length != static_cast<std::size_t>(-1);
                               });
  } catch (const std::exception&) {
  }
  try {
    const duvo::Workbook book = duvo::Workbook::fromBytes(bytes, format);
    for (const duvo::Row& row : book.rows()) {
      for (const duvo::RowCell& cell : row.cells) (void)duvo::toString(cell.value);
    }
  } catch (const std::exception&) {
  }
  checkSheetsOfOneOpening(bytes, format);
}
