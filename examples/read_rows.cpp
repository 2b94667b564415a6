// Reads a spreadsheet as a program of your own would: lists its sheets, streams the rows of
// one of them with their types, and tells the library's failures apart by their kinds.
//
//   read_rows planning.xlsx [SHEET]
#include <iostream>

#include "pkg_spreadsheet/row_reader.h"
#include "pkg_spreadsheet/version.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: read_rows FILE [SHEET]\n";
    return 2;
  }
  const std::string file = argv[1];
  try {
    std::cout << "duvo-spreadsheet " << DUVO_SPREADSHEET_VERSION << "\n";
    for (const std::string& name : duvo::RowReader::sheetNames(file)) {
      std::cout << "sheet: " << name << "\n";
    }
    const auto sheet = argc > 2 ? duvo::SheetChoice::named(argv[2]) : duvo::SheetChoice::at(1);
    double total = 0;
    duvo::RowReader::read(file, sheet, [&](std::int64_t row, const std::vector<duvo::Cell>& cells) {
      std::cout << row << ":";
      for (const duvo::Cell& cell : cells) {
        switch (cell.type) {
          case duvo::CellType::integer: total += static_cast<double>(cell.integer); break;
          case duvo::CellType::real: total += cell.real; break;
          case duvo::CellType::dateTime: std::cout << " [date]"; break;
          default: break;
        }
        std::cout << " " << cell.toString();
      }
      std::cout << "\n";
      return row < 1000;  // enough: stop early
    });
    std::cout << "sum of the numbers: " << total << "\n";
  } catch (const duvo::SpreadsheetError& e) {
    switch (e.kind()) {
      case duvo::SpreadsheetError::Kind::fileMissing:
        std::cerr << "no such file: " << e.what() << "\n";
        return 3;
      case duvo::SpreadsheetError::Kind::encrypted:
        std::cerr << "save it without a password first: " << e.what() << "\n";
        return 4;
      case duvo::SpreadsheetError::Kind::unsupportedFormat:
        std::cerr << "not a spreadsheet this library reads: " << e.what() << "\n";
        return 5;
      default:
        std::cerr << "cannot read it: " << e.what() << "\n";
        return 1;
    }
  }
  return 0;
}
