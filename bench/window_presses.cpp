// The window's presses with the real LibreOffice, offscreen, as the user makes them: the
// window shows, starts its office half a second later (as the program does), and the "+"
// button is pressed at once (the first press, while that office still starts) and then again
// after a pause (later presses, the office waiting). Prints each press's seconds from the
// click until the run is over, and the median of the later ones.
// Usage: window_presses WORKBOOK [LATER_PRESSES]   (default 7)
#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/my_app.h"
#include "app/window/my_home_page.h"

namespace fs = std::filesystem;

namespace {

// Lets the window work for `ms` milliseconds.
void wait(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

// Seconds from the click until the run is over (the window's own end of a run).
double press(duvo::MyHomePage& page) {
  QElapsedTimer clock;
  clock.start();
  page.button()->click();
  while (page.isRunning()) wait(2);
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_presses WORKBOOK [LATER_PRESSES]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  duvo::MyApp::apply(app);
  const int later = argc > 2 ? std::stoi(argv[2]) : 7;
  const fs::path folder = fs::temp_directory_path() / ("duvo-window-presses-" + std::to_string(QCoreApplication::applicationPid()));
  fs::create_directories(folder);
  const fs::path workbook = folder / duvo::MyHomePageState::kWorkbookName;
  fs::copy_file(argv[1], workbook, fs::copy_options::overwrite_existing);
  // A workbook changed a moment ago is watched for a quiet second (it may still be being
  // copied): this one was saved long ago.
  fs::last_write_time(workbook, fs::file_time_type::clock::now() - std::chrono::hours(1));
  int status = 0;
  {
    duvo::MyHomePage page(duvo::MyApp::kTitle, std::make_unique<duvo::MyHomePageState>(folder.string()));
    page.show();
    wait(500);
    page.keepOfficeRunning();
    const double first = press(page);
    std::printf("first press %.2f s\n", first);
    std::vector<double> times;
    for (int i = 0; i < later; ++i) {
      wait(1000);
      times.push_back(press(page));
      std::printf("later press %.2f s\n", times.back());
      if (!fs::exists(folder / "vorn.xlsx")) status = 1;
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) std::printf("median of %d later presses %.2f s\n", later, times[times.size() / 2]);
  }
  fs::remove_all(folder);
  return status;
}
