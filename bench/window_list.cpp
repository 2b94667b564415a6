// The window with a long packing list, offscreen: how long from a run's end (its outcome
// handed to the window) until the list is painted, how long a resize and a scroll to the end
// take, and the memory. Usage: window_list [rows...] (default 10000 200000).
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/window/my_app.h"
#include "app/window/my_home_page.h"

namespace {

// Resident and peak resident memory of this process, in MB (Linux).
std::pair<double, double> memoryMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  double rss = 0, peak = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) rss = std::stod(line.substr(6)) / 1024;
    if (line.starts_with("VmHWM:")) peak = std::stod(line.substr(6)) / 1024;
  }
  return {rss, peak};
}

// Everything the window has to do now, done: events handled and the window painted.
void settle(QWidget& window) {
  QApplication::processEvents();
  window.repaint();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  duvo::MyApp::apply(app);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
  if (sizes.empty()) sizes = {10'000, 200'000};
  std::printf("rows\tto painted ms\tresize ms\tscroll ms\tRSS MB\tpeak MB\n");
  for (int rows : sizes) {
    duvo::MyHomePage page(duvo::MyApp::kTitle,
                          std::make_unique<duvo::MyHomePageState>("/nonexistent", nullptr));
    page.show();
    settle(page);
    // A list as the example's: a package row and two content lines, 3 rows a package.
    auto packages = std::make_shared<std::vector<duvo::RowData>>();
    for (int p = 0; p < rows / 3; ++p) {
      packages->push_back({"Pakket " + std::to_string(100 + p) + " – Amsterdam Centrum",
                           {{{"Affiche A2 \"Zomeractie\" " + std::to_string(p), "1x"},
                             {"Raamsticker Crème brûlée", "2x"}}}});
    }
    duvo::RunOutcome outcome;
    outcome.ok = true;
    outcome.packageCount = packages->size();
    outcome.contentCount = 2 * packages->size();
    outcome.header = "Week 19-20 Qel en Umo";
    outcome.packages = packages;
    QElapsedTimer timer;
    timer.start();
    page.showOutcome(outcome);
    settle(page);
    const double painted = timer.nsecsElapsed() / 1e6;
    timer.restart();
    page.resize(900, 1000);
    settle(page);
    page.resize(560, 680);
    settle(page);
    const double resized = timer.nsecsElapsed() / 1e6 / 2;
    timer.restart();
    page.packingList()->scrollToBottom();
    settle(page);
    const double scrolled = timer.nsecsElapsed() / 1e6;
    const auto [rss, peak] = memoryMb();
    std::printf("%d\t%.1f\t%.1f\t%.1f\t%.0f\t%.0f\n", page.packingListModel()->rowCount(), painted,
                resized, scrolled, rss, peak);
  }
  return 0;
}
