// duvo-pack: the packing-list run without a window, for scripts.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>

#include "app/cli/outcome_lines.h"
#include "app/run/run_state.h"
#include "pkg_core/platform/real_platform.h"
#include "pkg_core/platform/stop_signals.h"
#include "pkg_core/platform/utf8_paths.h"
#include "pkg_local_services/enums/local_service.h"
#include "pkg_local_services/local_services.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace {

// A path as one line: as it is, unless it holds a line break or another control character
// (or starts with a quote); then in double quotes, with \n, \r, \t, \\, \" and \xHH.
std::string oneLine(const std::string& path) {
  // An empty path counts as plain. A backslash alone does not bring quotes: a\b is printed as it
  // stands. A leading quote does, so a line that starts with one is always in the escaped form.
  const bool plain = (path.empty() || path.front() != '"') &&
                     std::none_of(path.begin(), path.end(), [](char c) {
                       // The cast matters where char is signed: a UTF-8 byte such as 0xc3 would be
                       // negative there, so below 0x20, and accented names would count as holding
                       // control characters.
                       return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                     });
  if (plain) return path;
  std::string out = "\"";
  for (const char c : path) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\x";
          // High half of the byte first, then the low half: 0x1b gives 1 and 11, written as \x1b.
          out += hex[static_cast<unsigned char>(c) >> 4];
          out += hex[static_cast<unsigned char>(c) & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

// Sets up in a fixed order: signals, arguments, LibreOffice, run state, password, then the run
// itself. Bad arguments end with 2, so a script can tell them from a failed run, which ends with
// 1.
int main(int argc, char** argv) {
  using duvo::RunState;
  // Paths are UTF-8 text in and out, on Windows too (whose argv is in the ANSI code page).
  duvo::binaryStandardStreams();
  // Ctrl+C, SIGTERM, SIGHUP: the run is stopped (its LibreOffice ended, nothing replaced) and
  // the program ends with 128 + the signal's number.
  std::atomic<int> stopSignal{0};
  // Null except while runs may be going on, so a signal outside that time is only recorded.
  std::atomic<RunState*> running{nullptr};
  duvo::watchStopSignals([&](int signal) {
    int none = 0;
    // Only the first signal is kept: the exchange works while the value is still 0, so SIGTERM
    // after Ctrl+C still ends with 130.
    stopSignal.compare_exchange_strong(none, signal);
    if (RunState* state = running.load()) state->stop();
  });
  const std::vector<std::string> utf8Args = duvo::utf8Arguments(argc, argv);
  // These pointers lead into the strings of utf8Args, which must stay alive and unchanged until
  // parsing is over.
  std::vector<const char*> utf8Argv;
  for (const auto& a : utf8Args) utf8Argv.push_back(a.c_str());
  CLI::App app{
      "Reads a DUVO planning workbook, groups its first sheet into packages and writes the\n"
      "packing list vorn.html, with ods and xlsx copies made by LibreOffice. Prints the files\n"
      "it wrote, one a line."};
  app.set_version_flag("--version", std::string("duvo-pack ") + DUVO_VERSION);
  duvo::RealPlatform platform;
  // Worked out before parsing, because the help text shows it as the default of --workbook.
  std::string workbook = duvo::ChosenWorkbook::defaultPath(platform);
  std::string out;
  bool noConvert = false;
  bool replaceOpen = false;
  std::string sheet;
  std::string passwordFile;
  app.add_option("--workbook", workbook,
                 "Workbook to read: xlsx, xlsm, ods, csv or tsv; xls, xlsb, fods or numbers "
                 "through LibreOffice")
      ->capture_default_str();
  app.add_option("--out", out,
                 "Folder for vorn.html and its copies (default: the workbook's folder)");
  app.add_option("--sheet", sheet,
                 "Sheet to read: its name, or its number (1 is the first) where no sheet has "
                 "that name (default: the first)");
  app.add_option("--password-file", passwordFile,
                 "For a workbook encrypted to open (xlsx, xlsm, ods): its password, the first "
                 "line of this file (without one, it is asked for at the terminal)");
  app.add_flag("--no-convert", noConvert, "Write only vorn.html; do not run LibreOffice");
  app.add_flag("--replace-open", replaceOpen,
               "Replace the files even when a lock file says another program has one open "
               "(for a lock left behind by a program that crashed)");
  app.footer(
      "Standard error says which sheet was read and how many packages it gave, and notes\n"
      "a list whose heading names other weeks than the file name or the calendar. A sheet\n"
      "without packages replaces nothing: the run fails, naming the sheets that hold some.\n"
      "A workbook encrypted to open is read with --password-file, or with the password asked\n"
      "at the terminal; never give a password as an argument (others can see those).\n"
      "Exit status 0 on success; otherwise one line on standard error and 1 (nothing is\n"
      "replaced). Ctrl+C, SIGTERM and SIGHUP stop the run: exit status 130, 143, 129.\n"
      "The copies hold the list's cells as LibreOffice imports vorn.html, on one sheet\n"
      "\"Pakkettenlijst\": columns as wide as their texts (up to 12 cm, longer names wrap),\n"
      "the heading frozen and on every printed page, A4 portrait one page wide, \"Pagina N\n"
      "van M\" below.");
  try {
    app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version by an exception; exit() prints their text and gives
    // 0 for them. Its various error codes all become 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  // LibreOffice's own output ("convert ... using filter", warnings) goes to standard error, so
  // that standard output holds only the files written, one a line, for scripts to read.
  struct ChatterToStderr : duvo::RealPlatform {
    void writeOut(std::string_view text) override { writeErr(text); }
  } chatterToStderr;
  std::unique_ptr<duvo::SpreadsheetService> converter;
  std::unique_ptr<RunState> state;
  // Trailing line breaks are cut so that the message ends in exactly one. The result is 1, for
  // callers to return as the exit status.
  auto fail = [&](std::string message) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    std::cerr << "duvo-pack: " << message << '\n';
    return 1;
  };

  try {
    if (out.empty()) out = duvo::ChosenWorkbook::folderOf(workbook, platform);
    // With --no-convert neither the check nor the converter is made, so such a run starts without
    // LibreOffice installed.
    if (!noConvert) {
      // Refuse before anything is written when LibreOffice is missing.
      duvo::LocalServices::require({duvo::LocalService::spreadsheet});
      converter = duvo::SpreadsheetService::create(chatterToStderr);
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  try {
    // The state gets a bare pointer, null with --no-convert; ownership stays with converter, which
    // is declared earlier and so outlives the state.
    state = std::make_unique<RunState>(duvo::RunPaths{workbook, out}, converter.get(), platform);
  } catch (const std::exception& e) {
    return fail(RunState::namingWorkbook(workbook, e.what()));
  }
  state->setReplaceOpenFiles(replaceOpen);
  state->setSheet(sheet);
  state->setStepObserver([&](duvo::RunStep step) {
    if (step == duvo::RunStep::waitForFolder)
      std::cerr << "duvo-pack: waiting for another run in " << out << "…" << std::endl;
  });
  if (!passwordFile.empty()) {
    try {
      state->setPassword(duvo::Password::fromFile(passwordFile));
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  // The pointer is published before the signal is checked. A signal that came earlier found null
  // and left only its number, which the next line picks up; a later one finds the state and stops
  // it. In the other order, one arriving in between would be lost.
  running = state.get();
  if (stopSignal.load() != 0) state->stop();
  duvo::RunOutcome outcome = state->run();
  // A workbook encrypted to open, and no password file: asked at the terminal, three times at most.
  for (int asked = 0; passwordFile.empty() && asked < 3 && stopSignal.load() == 0 &&
                      (outcome.failure == duvo::RunFailure::workbookEncrypted ||
                       outcome.failure == duvo::RunFailure::workbookWrongPassword);
       ++asked) {
    // Said only when there is another try: after the third wrong password the loop ends and the
    // outcome's own message is printed below.
    if (outcome.failure == duvo::RunFailure::workbookWrongPassword) std::cerr << "duvo-pack: wrong password\n";
    std::optional<std::string> typed = platform.askHidden("duvo-pack: password for " + workbook + ": ");
    // Without an answer the last outcome stands and is reported as the failure.
    if (!typed) break;
    state->setPassword(duvo::Password(std::move(*typed)));
    // A move can leave the characters behind, as short strings are stored inside the string object
    // itself, so the source is wiped too.
    duvo::wipe(*typed);
    outcome = state->run();
  }
  // From here a signal no longer reaches the state, only its number is noted.
  running = nullptr;
  for (const std::string& note : duvo::folderNotes(outcome)) std::cerr << "duvo-pack: " << note << '\n';
  if (!outcome.ok) {
    fail(outcome.message);
    for (const std::string& line : duvo::otherSheetLines(outcome)) std::cerr << "duvo-pack: " << line << '\n';
    // Both conditions are needed: a run that failed for another reason keeps status 1 even if a
    // signal came as well.
    if (outcome.failure == duvo::RunFailure::stopped && stopSignal.load() != 0)
      return 128 + stopSignal.load();
    return 1;
  }
  std::cerr << "duvo-pack: " << duvo::describeSource(outcome) << '\n';
  for (const std::string& note : duvo::weekNotes(outcome)) std::cerr << "duvo-pack: " << note << '\n';
  if (const std::string note = duvo::folderGuardNote(outcome, out); !note.empty())
    std::cerr << "duvo-pack: " << note << '\n';
  // Reached only after success, so a failed run lists no files on standard output.
  for (const auto& file : outcome.written) std::cout << oneLine(file) << '\n';
  return 0;
}
