// Reads a csv file as a spreadsheet program would: the separator (comma, semicolon or tab) and
// the encoding decided from the file, stray quotes kept as text, and what the reading decided
// on the user's behalf shown as warnings.
//
//   csv_rows export.csv
#include <iostream>
#include <string>

#include "pkg_spreadsheet/row_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: csv_rows FILE\n";
    return 2;
  }
  duvo::CsvOptions csv;       // separator and encoding: decided from the file
  csv.lenient = true;         // 5" screen is a text, not a failure
  csv.onWarning = [](const std::string& what) { std::cerr << "warning: " << what << "\n"; };
  try {
    duvo::RowReader::read(argv[1], duvo::SheetChoice{}, csv,
                          [](std::int64_t row, const std::vector<duvo::Cell>& cells) {
                            std::cout << row << ":";
                            for (const duvo::Cell& cell : cells) std::cout << " [" << cell.toString() << "]";
                            std::cout << "\n";
                            return true;
                          });
  } catch (const duvo::SpreadsheetError& e) {
    // Nothing was delivered: a failing file is checked whole first, and the failure names
    // its line.
    std::cerr << "cannot read it: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
