// What the kept LibreOffice costs on a desktop all day, measured with the real one: the time
// of each list, its processor time and wake-ups while it waits, its memory over many lists,
// and how long it outlives an owner that is killed.
// Usage: bench_kept_office [LISTS] [ROWS]   (default 30 lists of 300 rows)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pkg_core/platform/real_platform.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace fs = std::filesystem;
using duvo::SpreadsheetService;

namespace {

// Totals over a group of processes. Ticks and switches have run up since each process began, so
// only the difference between two readings describes a span of time; the memory is a level and can
// be read by itself.
struct Usage {
  long ticks = 0;     // user and system time, in clock ticks
  long switches = 0;  // voluntary and involuntary context switches
  // Added up per process, so memory that several processes share is counted once for each of them.
  long rssKb = 0;
};

// The office's processes: those started on its profile.
std::vector<long> officeOf(const std::string& profile) {
  return duvo::realPlatform().processesWithArgument("-env:UserInstallation=" + duvo::fileUrlFromPath(profile));
}

// A process that ends between the listing and this reading has no stat file left: its text stays
// empty, no parenthesis is found and it adds nothing.
Usage usageOf(const std::vector<long>& ids) {
  Usage usage;
  for (long id : ids) {
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last closing one. Two characters further begins field 3, the
    // process state.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // The counter is the field's number in the stat line: for "812 (office) S 1 ..." the first
    // word read is "S" at 3, and user and system time come at 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) usage.ticks += std::stol(field);
    }
    std::ifstream status("/proc/" + std::to_string(id) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        usage.switches += std::stol(line.substr(line.find(':') + 1));
      // The prefix is six characters long; stol skips the blanks after it and stops before the
      // unit.
      if (line.starts_with("VmRSS:")) usage.rssKb += std::stol(line.substr(6));
    }
  }
  return usage;
}

// The stream closes on return, so the whole file is on disk before a list is made from it. The
// second column runs through 0 to 6 again and again.
void writeList(const fs::path& html, int rows) {
  std::ofstream out(html);
  out << "<table border=1>\n<thead><tr><th>Duvo Pakket Inhoud Week 19</th><th>Verdeling</th></tr></thead>\n<tbody>\n";
  for (int i = 0; i < rows; ++i)
    out << "<tr><td>Displaykarton " << i << " met ophanghaakjes</td><td>" << i % 7 << "</td></tr>\n";
  out << "</tbody></table>\n";
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int lists = argc > 1 ? std::atoi(argv[1]) : 30;
  const int rows = argc > 2 ? std::atoi(argv[2]) : 300;
  // The process number keeps the folders of two simultaneous runs apart.
  const fs::path work = fs::temp_directory_path() / ("duvo-bench-kept-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path html = work / "vorn.html";
  writeList(html, rows);
  auto service = SpreadsheetService::create(duvo::realPlatform());
  SpreadsheetService::ListLayout layout;
  layout.sheetName = "Pakkettenlijst";
  // Clock ticks in a second: at 100, a difference of 25 ticks prints as 0.25 s.
  const long tick = ::sysconf(_SC_CLK_TCK);
  {
    // Held by pointer so that the reset below can end it at a chosen moment, with the clock
    // running.
    auto owned = std::make_unique<SpreadsheetService::KeptOffice>(*service);
    SpreadsheetService::KeptOffice& office = *owned;
    office.start();
    long firstRss = 0, highestRss = 0;
    std::vector<double> times;
    for (int i = 1; i <= lists; ++i) {
      const auto started = std::chrono::steady_clock::now();
      office.listCopies(html.string(), layout);
      times.push_back(seconds(std::chrono::steady_clock::now() - started));
      // Read after the list's time is taken, so the search through the processes does not count in
      // it.
      highestRss = std::max(highestRss, usageOf(officeOf(office.profileFolder())).rssKb);
      if (i == 1) {
        // Idle: ten seconds with nothing asked.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Both readings use this one set of processes; with a fresh listing for the second, a
        // newcomer's whole past would count as idle work.
        const auto ids = officeOf(office.profileFolder());
        const Usage before = usageOf(ids);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const Usage after = usageOf(ids);
        firstRss = after.rssKb;
        std::printf("idle 10 s: %.2f s of processor time, %.1f wake-ups a second; memory after 1 list %ld MB\n",
                    double(after.ticks - before.ticks) / double(tick), double(after.switches - before.switches) / 10.0,
                    firstRss / 1024);
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Usage last = usageOf(officeOf(office.profileFolder()));
    // The first list is reported separately. With 30 lists, 29 times remain and index 14 is the
    // middle one once sorted.
    std::vector<double> later(times.begin() + 1, times.end());
    std::sort(later.begin(), later.end());
    std::printf("memory after %d lists: %ld MB; the most after any list %ld MB (%.2fx the first)\n", lists,
                last.rssKb / 1024, highestRss / 1024,
                firstRss > 0 ? double(highestRss) / double(firstRss) : 0.0);
    std::printf("list times: first %.2f s, later median %.2f s, slowest %.2f s\n", times.front(),
                later.empty() ? 0.0 : later[later.size() / 2], later.empty() ? 0.0 : later.back());
    // Its owner ends it (the window closing): how long until it is gone.
    const std::string profile = office.profileFolder();
    const auto ending = std::chrono::steady_clock::now();
    // Two times come from this: when the destructor returns, and when the last process has
    // vanished, polled every 10 ms.
    owned.reset();
    const double ended = seconds(std::chrono::steady_clock::now() - ending);
    while (!officeOf(profile).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("ended by its owner in %.2f s, gone after %.2f s\n", ended,
                seconds(std::chrono::steady_clock::now() - ending));
  }
  // An owner killed: how long its office outlives it.
  int ready[2];
  // Carries the profile folder from the child to this process, which needs it to find the child's
  // office.
  if (::pipe(ready) != 0) return 1;
  const pid_t owner = ::fork();
  if (owner == 0) {
    ::close(ready[0]);
    auto own = SpreadsheetService::create(duvo::realPlatform());
    SpreadsheetService::KeptOffice office(*own);
    // The list is finished before the profile is sent, so the kill cannot come while it is still
    // being made.
    office.listCopies(html.string(), layout);
    // The newline marks the end; the reader cuts it off with n - 1, and a single byte means an
    // empty profile.
    const std::string profile = office.profileFolder() + "\n";
    (void)!::write(ready[1], profile.data(), profile.size());
    // Waits for SIGKILL, which runs no destructors, so the office gets no orderly end from its
    // owner.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char buffer[4096];
  // Blocks until the child writes. With the write end closed here, a child that dies first gives 0
  // instead of an endless wait.
  const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
  if (n <= 1) return 1;
  const std::string profile(buffer, static_cast<std::size_t>(n - 1));
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  const auto killed = std::chrono::steady_clock::now();
  // Gives up after 120 seconds, so a printed time of about 120 can mean that the office was still
  // running.
  while (!officeOf(profile).empty() && std::chrono::steady_clock::now() - killed < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("gone %.2f s after its owner was killed\n", seconds(std::chrono::steady_clock::now() - killed));
  fs::remove_all(work);
  return 0;
}
