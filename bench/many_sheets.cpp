// Reads every sheet of workbooks of many one-cell sheets, one `rows` after the other, as an
// import service that takes all sheets of an upload would: the time of the listing and of all
// sheets, for xlsx and ods, at a few sizes (a reading of N sheets should cost N sheets).
//   bench_many_sheets [SHEETS...]   (default 256 1024 2048)
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "pkg_spreadsheet/decoder/testing/zip_builder.h"
#include "pkg_spreadsheet/workbook.h"

namespace {

std::string xlsxOf(int sheets) {
  std::vector<std::string> sheetData;
  for (int i = 1; i <= sheets; ++i) sheetData.push_back("<row r=\"1\"><c r=\"A1\"><v>" + std::to_string(i) + "</v></c></row>");
  return duvo::testing::makeZip(duvo::testing::xlsxSheetsMembers(sheetData));
}

std::string odsOf(int sheets) {
  std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> tables;
  for (int i = 1; i <= sheets; ++i) {
    std::string name = "T";
    name += std::to_string(i);  // (GCC 12 warns falsely of "T" + a number's text)
    tables.push_back({name, {{std::to_string(i)}}});
  }
  return duvo::testing::makeZip(duvo::testing::odsMembers(duvo::testing::odsTables(tables)));
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {256, 1024, 2048};
  for (const char* format : {"xlsx", "ods"}) {
    for (const int sheets : sizes) {
      const std::string bytes = std::string(format) == "xlsx" ? xlsxOf(sheets) : odsOf(sheets);
      const auto start = std::chrono::steady_clock::now();
      const duvo::Workbook book = duvo::Workbook::fromBytes(bytes, format);
      const std::size_t count = book.sheetNames().size();
      const double listed = seconds(start);
      std::size_t rows = 0;
      for (std::size_t i = 1; i <= count; ++i) {
        for (const duvo::Row& row : book.rows(duvo::SheetChoice::at(i))) rows += row.cells.size();
      }
      std::cout << format << " " << sheets << " sheets (" << bytes.size() / 1024 << " kB): listed in " << listed
                << " s, all " << rows << " cells in " << seconds(start) << " s\n";
    }
  }
}
