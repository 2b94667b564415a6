// duvo-pack: the packing-list run without a window, for scripts.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "app/my_home_page_state.h"
#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/platform/real_platform.h"
#include "pkg_core/platform/utf8_paths.h"
#include "pkg_local_services/enums/local_service.h"
#include "pkg_local_services/local_services.h"
#include "pkg_local_services/services/spreadsheet_service.h"

int main(int argc, char** argv) {
  using duvo::MyHomePageState;
  // Paths are UTF-8 text in and out, on Windows too (whose argv is in the ANSI code page).
  duvo::binaryStandardStreams();
  const std::vector<std::string> utf8Args = duvo::utf8Arguments(argc, argv);
  std::vector<const char*> utf8Argv;
  for (const auto& a : utf8Args) utf8Argv.push_back(a.c_str());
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
  app.add_option("--workbook", workbook,
                 "Workbook to read: xlsx, xlsm, ods, csv or tsv; xls, xlsb, fods or numbers "
                 "through LibreOffice")
      ->capture_default_str();
  app.add_option("--out", out,
                 "Folder for vorn.html and its copies (default: the workbook's folder)");
  app.add_flag("--no-convert", noConvert, "Write only vorn.html; do not run LibreOffice");
  app.footer("Exit status 0 on success; otherwise one line on standard error and 1.");
  try {
    app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  // LibreOffice's own output ("convert ... using filter", warnings) goes to standard error, so
  // that standard output holds only the files written, one a line, for scripts to read.
  struct ChatterToStderr : duvo::RealPlatform {
    void writeOut(std::string_view text) override { writeErr(text); }
  } chatterToStderr;
  std::unique_ptr<duvo::SpreadsheetService> converter;
  std::unique_ptr<MyHomePageState> state;
  auto fail = [&](std::string message) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    std::cerr << "duvo-pack: " << message << '\n';
    return 1;
  };

  try {
    if (out.empty()) out = duvo::FileExtension::parentOf(workbook);
    if (!noConvert) {
      // Refuse before anything is written when LibreOffice is missing.
      duvo::LocalServices::require({duvo::LocalService::spreadsheet});
      converter = duvo::SpreadsheetService::create(chatterToStderr);
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  try {
    state = std::make_unique<MyHomePageState>(duvo::RunPaths{workbook, out}, converter.get());
  } catch (const std::exception& e) {
    return fail(MyHomePageState::namingWorkbook(workbook, e.what()));
  }
  try {
    state->_readdata();
  } catch (const std::exception& e) {
    // What was written before the failure is still listed; a copy that was not made is not.
    for (const auto& file : state->lastWritten()) std::cout << file << '\n';
    std::cout.flush();
    return fail(state->failureMessage(e));
  }
  for (const auto& file : state->lastWritten()) std::cout << file << '\n';
  return 0;
}
