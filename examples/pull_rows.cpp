// Pulls the rows of a workbook instead of being called back: the file is opened once, a sheet
// is read as a range, cells are found by column letter, and the loop may end at any row.
//
//   pull_rows planning.xlsx [SHEET] [COLUMN]
#include <iostream>
#include <string>

#include "pkg_spreadsheet/workbook.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: pull_rows FILE [SHEET] [COLUMN]\n";
    return 2;
  }
  try {
    const duvo::Workbook book = duvo::Workbook::open(argv[1]);
    const std::string sheet = argc > 2 ? argv[2] : book.sheetNames().front();
    const std::string column = argc > 3 ? argv[3] : "A";
    int shown = 0;
    for (const duvo::Row& row : book.rows(sheet)) {
      const duvo::Data* value = row.find(column);
      if (value == nullptr) continue;
      const duvo::CellReference place{row.number, *duvo::columnIndex(column)};
      std::cout << place.a1() << " = " << duvo::toString(*value);
      if (const auto* date = std::get_if<duvo::DateTime>(value)) {
        std::cout << (date->part == duvo::DateTime::Part::duration ? " (a duration)" : " (a date or time)");
      } else if (std::holds_alternative<duvo::CellError>(*value)) {
        std::cout << " (an error)";
      }
      std::cout << "\n";
      if (++shown == 20) break;  // the rest of the sheet is never read
    }
  } catch (const duvo::SpreadsheetError& e) {
    std::cerr << "cannot read it: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
