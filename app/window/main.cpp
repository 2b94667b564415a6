/*
 * Answers --version and --help on the terminal, before any window or signal handling is set up;
 * other arguments go on to the desktop window, whose result becomes the exit status.
 */
#include <cstring>
#include <iostream>

#include "app/window/startup.h"
#include "pkg_core/platform/stop_signals.h"

int main(int argc, char** argv) {
  // An option counts in any position: "book.xlsx --version" prints the version and opens nothing.
  // Of two options the first one wins.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      // DUVO_VERSION has to be a string literal, as the compiler joins it to its neighbours.
      std::cout << "duvo-pakkettenlijst " DUVO_VERSION "\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << "Usage: duvo-pakkettenlijst [WORKBOOK]\n\n"
                   "Opens the DUVO packing-list window. Each press of its + button reads the\n"
                   "workbook (the one given, else the one chosen last, else\n"
                   "/Users/wirtelom/Desktop/DUVO_SHEETS/DUVO DC POS winkelmateriaal wk 19-20 Qel "
                   "en Umo 2022.xlsx)\n"
                   "and writes vorn.html, vorn.ods and vorn.xlsx beside it.\n"
                   "Refuses to start when LibreOffice is not installed.\n\n"
                   "  --help     this text\n"
                   "  --version  the version\n\n"
                   "For other workbooks and folders, or without a window, use duvo-pack.\n";
      return 0;
    }
  }
  // SIGTERM (a logout), SIGHUP and Ctrl+C end the run as duvo-pack does, then the window.
  duvo::watchStopSignals([](int signal) { duvo::endDesktopApp(signal); });
  // The arguments are passed on whole, unknown options included.
  return duvo::runDesktopApp(argc, argv);
}
