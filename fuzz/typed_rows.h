#pragma once
// Every typed value of a package and its text forms, as a program that reads typed rows makes
// them: the callback's Cells and the pulled rows' Data, each printed.
#include <exception>
#include <string>

#include "pkg_spreadsheet/row_reader.h"
#include "pkg_spreadsheet/workbook.h"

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
}
