// duvo-pack: the packing-list run without a window, for scripts.
#include <CLI/CLI.hpp>

#include <iostream>

#include "app/my_home_page_state.h"
#include "pkg_core/extensions/file_extension.h"
#include "pkg_local_services/enums/local_service.h"
#include "pkg_local_services/local_services.h"
#include "pkg_local_services/services/spreadsheet_service.h"

int main(int argc, char** argv) {
  using duvo::MyHomePageState;
  const std::string fixedFolder = MyHomePageState::defaultSheetsFolder();
  CLI::App app{
      "Reads a DUVO planning workbook, groups its first sheet into packages and writes the\n"
      "packing list vorn.html, with ods and xlsx copies made by LibreOffice. Prints the files\n"
      "it wrote, one a line."};
  app.set_version_flag("--version", std::string("duvo-pack ") + DUVO_VERSION);
  std::string workbook =
      fixedFolder + duvo::platformPathSeparator().data() + MyHomePageState::kWorkbookName;
  std::string out;
  bool noConvert = false;
  app.add_option("--workbook", workbook, "Workbook to read (xlsx, xlsm, ods, csv or tsv)")
      ->capture_default_str();
  app.add_option("--out", out,
                 "Folder for vorn.html and its copies (default: the workbook's folder)");
  app.add_flag("--no-convert", noConvert, "Write only vorn.html; do not run LibreOffice");
  app.footer("Exit status 0 on success; otherwise one line on standard error and 1.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  try {
    if (out.empty()) out = duvo::FileExtension::parentOf(workbook);
    duvo::SpreadsheetService* converter = nullptr;
    if (!noConvert) {
      // Refuse before anything is written when LibreOffice is missing.
      duvo::LocalServices::require({duvo::LocalService::spreadsheet});
      converter = &duvo::SpreadsheetService::instance();
    }
    MyHomePageState state(duvo::RunPaths{workbook, out}, converter);
    state._readdata();
    for (const auto& file : state.lastWritten()) std::cout << file << '\n';
  } catch (const std::exception& e) {
    std::string message = e.what();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    std::cerr << "duvo-pack: " << message << '\n';
    return 1;
  }
  return 0;
}
