#include "pkg_local_services/services/spreadsheet_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "pkg_core/platform/real_platform.h"
#include "pkg_local_services/libreoffice/testing/real_profiles.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
TEST_F(RealProfiles, ALibreOfficeKilledDuringItsFirstStartIsTriedAgain) {
  // Kills the first LibreOffice as soon as it starts to build its new profile.
  struct KillsFirstStart : RealPlatform {
    fs::path watched;
    std::atomic<bool> killed{false};
    int starts = 0;
    using RealPlatform::runWithin;
    ProcessResult runWithin(const std::string& program, const std::vector<std::string>& args,
                            const std::string& wd, std::chrono::milliseconds limit,
                            StopToken stop) override {
      std::thread killer;
      if (++starts == 1) {
        killer = std::thread([this] {
          for (int i = 0; i < 2000 && !fs::exists(watched); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          // "[U]" keeps the pattern from matching the shell that runs pkill.
          killed = std::system(("pkill -KILL -f '[U]serInstallation=file://" +
                                watched.parent_path().string() + "'")
                                   .c_str()) == 0;
        });
      }
      ProcessResult result = RealPlatform::runWithin(program, args, wd, limit, stop);
      if (killer.joinable()) killer.join();
      return result;
    }
    void writeErr(std::string_view) override {}
  } platform;
  platform.watched = profile(1) / "user";
  auto service = SpreadsheetService::create(platform);
  const std::string copy = service->convertInto((work.path / "lijst.html").string(), "xlsx");
  EXPECT_GT(fs::file_size(copy), 0u);
  if (!platform.killed) GTEST_SKIP() << "LibreOffice was done before it could be killed";
  EXPECT_EQ(platform.starts, 2);
  EXPECT_EQ(setAside(), 1);
  // The next conversion builds a new profile-1.
  service->convertInto((work.path / "lijst.html").string(), "ods");
  EXPECT_TRUE(fs::exists(profile(1) / "user"));
}
// A LibreOffice kept running makes list after list without a start of its own, and heals: one
// killed between lists, stopped during one, or hung past the time limit is replaced, and
// the list is made or the failure says why. It ends with its owner, or by itself when its
// owner's heartbeat goes; one left behind is ended by the next start.
TEST_F(RealProfiles, AKeptOfficeMakesListAfterListAndHeals) {
  RealPlatform platform;
  auto service = SpreadsheetService::create(platform);
  const fs::path kept = cache.path / "duvo-pakkettenlijst" / "libreoffice" / "kept";
  const std::string argument = "-env:UserInstallation=" + fileUrlFromPath(kept.string());
  const fs::path html = work.path / "vorn.html";
  std::ofstream(html) << "<table><tr><th>Duvo Pakket Inhoud Week 1</th></tr><tr><td>Één</td></tr></table>\n";
  SpreadsheetService::ListLayout layout;
  layout.sheetName = "Pakkettenlijst";
  auto makesList = [&](SpreadsheetService::KeptOffice& office) {
    fs::remove(work.path / "vorn.ods");
    fs::remove(work.path / "vorn.xlsx");
    const SpreadsheetService::ListCopies copies = office.listCopies(html.string(), layout);
    Spreadsheet book{copies.xlsx};
    book.read().get();
    EXPECT_EQ(book.getFirstSheet()->data[1][0], "Één");
    EXPECT_GT(fs::file_size(copies.ods), 0u);
    EXPECT_FALSE(fs::exists(work.path / "vorn.ods.report"));
  };
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 600 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  {
    SpreadsheetService::KeptOffice office(*service);
    office.start();
    makesList(office);
    EXPECT_EQ(office.profileFolder(), kept.string());
    const std::vector<long> first = platform.processesWithArgument(argument);
    ASSERT_FALSE(first.empty());
    makesList(office);
    EXPECT_EQ(platform.processesWithArgument(argument), first) << "the second list started an office";
    EXPECT_FALSE(fs::exists(profile(1))) << "a list was made by a LibreOffice of its own";

    // Killed between lists: the next list is still made, and a fresh office runs after it.
    for (long id : first) ::kill(static_cast<pid_t>(id), SIGKILL);
    makesList(office);
    EXPECT_TRUE(waitFor([&] { return office.profileFolder() == kept.string(); }));

    // Stopped during a list: it ends at once, as stopped.
    {
      StopSource stop;
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.requestStop();
      });
      const auto started = std::chrono::steady_clock::now();
      try {
        office.listCopies(html.string(), layout, stop.token());
        ADD_FAILURE() << "a stopped list was made";
      } catch (const ConversionError& e) {
        EXPECT_EQ(e.kind, ConversionError::Kind::stopped);
      }
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
      stopper.join();
    }

    // Hung past the time limit: ended, and the next list has a fresh office.
    makesList(office);  // (its LibreOffice is up: every process of it is stopped)
    const std::vector<long> hung = platform.processesWithArgument(argument);
    for (long id : hung) ::kill(static_cast<pid_t>(id), SIGSTOP);
    service->setTimeLimit(std::chrono::seconds(2));
    try {
      office.listCopies(html.string(), layout);
      ADD_FAILURE() << "a hung office made the list";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.kind, ConversionError::Kind::timedOut);
      EXPECT_THAT(e.what(), ::testing::HasSubstr("within 2 seconds"));
    }
    // (An ended process may stay a zombie where nothing reaps orphans: its command line is gone.)
    auto runs = [&](long id) {
      const std::vector<long> now = platform.processesWithArgument(argument);
      return std::find(now.begin(), now.end(), id) != now.end();
    };
    for (long id : hung) EXPECT_FALSE(runs(id)) << "the hung office still runs";
    service->setTimeLimit(SpreadsheetService::kTimeLimit);
    makesList(office);
  }
  // It ended with its owner.
  EXPECT_TRUE(platform.processesWithArgument(argument).empty());

  // After so many lists it is renewed between lists, so that its memory does not grow.
  {
    SpreadsheetService::KeptOffice office(*service);
    makesList(office);
    const std::vector<long> first = platform.processesWithArgument(argument);
    for (int i = 1; i < SpreadsheetService::KeptOffice::kListsPerOffice; ++i) makesList(office);
    EXPECT_TRUE(waitFor([&] {
      const std::vector<long> now = platform.processesWithArgument(argument);
      return !now.empty() && now != first;
    })) << "the office was not renewed";
    makesList(office);
  }

  // One whose owner is killed is gone with it, within a second (it waits on a link to its
  // owner, which ends with the owner's process).
  {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t owner = ::fork();
    if (owner == 0) {
      ::close(ready[0]);
      SpreadsheetService::KeptOffice office(*service);
      office.listCopies(html.string(), layout);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char made = 0;
    ASSERT_EQ(::read(ready[0], &made, 1), 1);
    ::close(ready[0]);
    ASSERT_FALSE(platform.processesWithArgument(argument).empty());
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return platform.processesWithArgument(argument).empty(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(3));
  }

  // Where no link can be made, the office looks for its jobs by itself, and one whose
  // owner's heartbeat goes ends by itself.
  {
    struct NoLinks : RealPlatform {
      std::unique_ptr<LocalLink> listenAt(const std::string&) override { return nullptr; }
    } unlinked;
    auto alone = SpreadsheetService::create(unlinked);
    SpreadsheetService::KeptOffice office(*alone);
    makesList(office);
    makesList(office);
    fs::remove(kept / "user" / "duvo-serve.alive");
    EXPECT_TRUE(waitFor([&] { return !office.running(); }));
    EXPECT_TRUE(platform.processesWithArgument(argument).empty());
  }

  // One left behind (here stopped, so that a list handed to it would never be made) is ended
  // by the next start.
  const std::string start = "setsid soffice '" + argument + "' --headless --norestore '--accept=pipe,name=duvo-kept-" +
                            std::to_string(::getpid()) + ";urp;' >/dev/null 2>&1 &";
  fs::remove(kept / "user" / "registrymodifications.xcu");
  ASSERT_EQ(std::system(start.c_str()), 0);
  // (Up once it has written its configuration.)
  ASSERT_TRUE(waitFor([&] { return fs::exists(kept / "user" / "registrymodifications.xcu"); }));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::vector<long> leftover = platform.processesWithArgument(argument);
  for (long id : leftover) ::kill(static_cast<pid_t>(id), SIGSTOP);
  {
    SpreadsheetService::KeptOffice office(*service);
    makesList(office);
    EXPECT_EQ(office.profileFolder(), kept.string());
    const std::vector<long> now = platform.processesWithArgument(argument);
    for (long id : leftover)
      EXPECT_EQ(std::find(now.begin(), now.end(), id), now.end()) << "the leftover office still runs";
  }
  for (long id : platform.processesWithArgument(argument)) ::kill(static_cast<pid_t>(id), SIGKILL);
}
#endif

}  // namespace
}  // namespace duvo
