/*
 * Reads the workbook named on the command line and prints one header from its likeliest header
 * row.
 */
#include <iostream>

#include "pkg_core/extensions/file_extension.h"
#include "pkg_local_services/enums/local_service.h"
#include "pkg_spreadsheet/spreadsheet.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  duvo::Spreadsheet book{argv[1]};
  // `get` throws when reading fails, so the sheet is only asked for after a successful read.
  book.read().get();
  const auto sheet = book.getFirstSheet();
  const auto headers = sheet->getHeaders(sheet->getMostLikelyHeaderRow());
  std::cout << duvo::FileExtension::getName(argv[1]) << ": " << headers.at(1) << " ("
            << duvo::toString(duvo::LocalService::spreadsheet) << ")\n";
  return 0;
}
