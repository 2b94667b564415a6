// A folder the planners share: a run trusts nothing it finds there, keeps who may open the
// files, flushes like a database, and never reads a workbook that is still being written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <grp.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "app/my_home_page_state.h"
#include "app/run/output_folder.h"
#include "app/run/packing_list_run.h"
#include "app/run/testing/run_testing.h"
#include "pkg_core/platform/real_platform.h"
#include "pkg_core/testing/run_command.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {
namespace {

using ::testing::HasSubstr;

#ifndef _WIN32

RunOutcome runIn(const fs::path& folder, Platform& platform = realPlatform(),
                 SpreadsheetService* converter = nullptr, const std::string& workbook = "plan.csv") {
  RunSettings settings;
  settings.outputFolder = folder.string();
  settings.converter = converter;
  settings.settleLimit = std::chrono::milliseconds(3000);
  return runPackingList(ChosenWorkbook::at((folder / workbook).string(), platform), settings, platform,
                        StopToken{});
}

// A workbook written a while ago: the run reads it at once.
void writePlan(const fs::path& path, const std::string& text = kPlan) {
  std::ofstream(path, std::ios::binary) << text;
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

// A private folder as a colleague could leave one: a run's mark, and the rest as given.
fs::path plantedRun(const fs::path& folder, const std::string& name, const std::string& journal) {
  const fs::path run = folder / name;
  fs::create_directories(run);
  std::ofstream(run / ".duvo-run") << "mark";
  std::ofstream(run / "journal") << journal;
  return run;
}

// The same run as another user: every private folder found is someone else's.
struct AnotherUser : RealPlatform {
  std::optional<std::uint32_t> userId() const override { return 4242; }
};

// The real file system, whose steps in a folder go by path: its second rename, and every one
// after it, fails as an I/O error (a run that dies halfway through putting its files in place).
struct SecondRenameFails : RealPlatform {
  int renames = 0;
  std::unique_ptr<OpenFolder> openFolder(const std::string& path) override {
    return Platform::openFolder(path);
  }
  void renameFile(const std::string& from, const std::string& to) override {
    if (++renames >= 2)
      throw fs::filesystem_error("cannot replace file", fs::path(to), std::make_error_code(std::errc::io_error));
    RealPlatform::renameFile(from, to);
  }
};

// Nothing a colleague plants moves a file outside the folder, or a file through a link; such
// folders stay as they are and the run says so once.
TEST(SharedFolder, APlantedRunFolderMovesNothing) {
  testing::ScratchFolder root("duvo-share-");
  const fs::path shared = root.path / "shared", victim = root.path / "victim";
  fs::create_directories(shared);
  fs::create_directories(victim);
  std::ofstream(victim / "secret.txt") << "mine";
  std::ofstream(victim / "vorn.html") << "my own page";
  writePlan(shared / "plan.csv");
  lastWeek(shared);

  // A journal that names a path outside, with the file to move there.
  const fs::path escape = plantedRun(shared, ".duvo-run-escape", "state publishing\nkept ../victim/secret.txt\n");
  fs::create_directories(escape / ".old-.." / "victim");
  std::ofstream(escape / ".old-.." / "victim" / "secret.txt") << "planted";
  // A private folder that is a link to another folder.
  fs::create_directory_symlink(victim, shared / ".duvo-run-link");
  std::ofstream(victim / ".duvo-run") << "mark";
  std::ofstream(victim / "journal") << "state done\n";
  // A link inside, as last week's file, with a journal that would put it back.
  const fs::path inside = plantedRun(shared, ".duvo-run-inside",
                                     "state publishing\nkept vorn.html 1 2 3 4\nput vorn.html 5 6 7 8\n");
  fs::create_symlink(victim / "vorn.html", inside / ".old-vorn.html");

  const RunOutcome outcome = runIn(shared);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(slurp(victim / "secret.txt"), "mine");
  EXPECT_EQ(slurp(victim / "vorn.html"), "my own page");
  EXPECT_TRUE(fs::exists(victim / "journal"));
  EXPECT_THAT(slurp(shared / "vorn.html"), HasSubstr("Doos 1"));
  for (const char* left : {".duvo-run-escape", ".duvo-run-link", ".duvo-run-inside"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(shared / left))) << left;
  ASSERT_EQ(outcome.notes.size(), 1u);
  EXPECT_EQ(outcome.notes[0].kind, RunNote::Kind::foreignRunsLeft);
  EXPECT_EQ(outcome.notes[0].files.size(), 3u);
  EXPECT_THAT(outcome.notes[0].files, ::testing::Contains((shared / ".duvo-run-escape").string()));
}

// Where locks do not keep runs apart (a share whose locks do not reach other computers), a
// private folder whose run may still be at work is left alone: one of another computer until
// it has been untouched for an hour, one of this computer while its process runs.
TEST(SharedFolder, ARunThatMayBeAtWorkIsLeftAlone) {
  testing::ScratchFolder root("duvo-share-");
  const fs::path shared = root.path / "shared";
  fs::create_directories(shared);
  writePlan(shared / "plan.csv");
  RealPlatform& platform = static_cast<RealPlatform&>(realPlatform());
  // A process of this computer that runs for the test, and one that is gone.
  const auto living = testing::runCommand("sleep 30 >/dev/null 2>&1 & echo $!");
  const long alive = std::stol(living.out);
  const auto started = platform.processStart(alive);
  ASSERT_TRUE(started.has_value());
  const long gone = std::stol(testing::runCommand("sh -c 'echo $$'").out);
  const std::string here = platform.hostName();
  struct Case {
    const char* name;
    std::string mark;
    bool old;
    bool stays;
  };
  const std::vector<Case> cases = {
      {".duvo-run-elsewhere", "host another-pc\nprocess 4242 1\n", false, true},
      {".duvo-run-elsewhere-old", "host another-pc\nprocess 4242 1\n", true, false},
      {".duvo-run-alive", "host " + here + "\nprocess " + std::to_string(alive) + " " + std::to_string(*started) + "\n",
       false, true},
      {".duvo-run-gone", "host " + here + "\nprocess " + std::to_string(gone) + " 1\n", false, false},
      {".duvo-run-reused", "host " + here + "\nprocess " + std::to_string(alive) + " " + std::to_string(*started + 1) + "\n",
       false, false},
  };
  for (const Case& c : cases) {
    const fs::path run = plantedRun(shared, c.name, "state done\n");
    std::ofstream(run / ".duvo-run", std::ios::trunc) << "A run works here.\n" << c.mark;
    if (c.old) {
      const auto then = fs::file_time_type::clock::now() - std::chrono::hours(2);
      for (const auto& e : fs::directory_iterator(run)) fs::last_write_time(e.path(), then);
      fs::last_write_time(run, then);
    }
  }
  const RunOutcome outcome = runIn(shared);
  ::kill(static_cast<pid_t>(alive), SIGKILL);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  for (const Case& c : cases) EXPECT_EQ(fs::exists(shared / c.name), c.stays) << c.name;
}

// A colleague's litter costs a run a bounded time: so many private folders are judged, the
// rest counted in one note of one line, and later runs take them in turn.
TEST(SharedFolder, LitterCostsABoundedTime) {
  testing::ScratchFolder root("duvo-share-");
  const fs::path shared = root.path / "shared";
  fs::create_directories(shared);
  writePlan(shared / "plan.csv");
  const std::size_t litter = OutputFolder::kJudgedPerRun + 6;
  for (std::size_t i = 0; i < litter; ++i)
    plantedRun(shared, ".duvo-run-litter" + std::to_string(i), "state publishing\nkept ../x\n");
  const RunOutcome first = runIn(shared);
  ASSERT_TRUE(first.ok) << first.message;
  const auto notJudged = std::find_if(first.notes.begin(), first.notes.end(),
                                      [](const RunNote& n) { return n.kind == RunNote::Kind::runsNotJudged; });
  ASSERT_NE(notJudged, first.notes.end());
  EXPECT_EQ(notJudged->count, 6u);
  for (const RunNote& note : first.notes) EXPECT_LE(note.files.size(), OutputFolder::kJudgedPerRun);
}

// While a run converts, a colleague swaps its private folder for one of theirs whose copies
// are links to a file of the runner's, or swaps the output folder itself for a link: the run
// works on through what it opened, and nothing outside the folder changes.
TEST(SharedFolder, ASwapWhileARunWorksWritesNothingOutside) {
  ScriptedOffice office;
  office.writes = {{"ods", "new ods"}, {"xlsx", "new xlsx"}};
  auto converter = SpreadsheetService::create(office);
  for (const bool swapOutput : {false, true}) {
    SCOPED_TRACE(swapOutput ? "the output folder swapped" : "the private folder swapped");
    testing::ScratchFolder root("duvo-share-");
    const fs::path shared = root.path / "shared", victim = root.path / "victim";
    fs::create_directories(shared);
    fs::create_directories(victim);
    for (const char* name : {"secret.ods", "vorn.html", "vorn.ods", "vorn.xlsx"})
      std::ofstream(victim / name) << "mine";
    writePlan(shared / "plan.csv");
    lastWeek(shared);
    RunSettings settings;
    settings.outputFolder = shared.string();
    settings.converter = converter.get();
    const ChosenWorkbook plan = ChosenWorkbook::at((shared / "plan.csv").string(), realPlatform());
    fs::path moved;
    const RunOutcome outcome = runPackingList(plan, settings, realPlatform(), StopToken{}, [&](RunStep step) {
      if (step != RunStep::convertToOds) return;
      if (swapOutput) {
        moved = root.path / "shared-moved";
        fs::rename(shared, moved);
        fs::create_directory_symlink(victim, shared);
        return;
      }
      for (const auto& e : fs::directory_iterator(shared)) {
        if (!e.path().filename().string().starts_with(".duvo-run-")) continue;
        fs::rename(e.path(), shared / "aside");
        fs::create_directory(e.path());
        for (const char* copy : {"vorn.ods", "vorn.xlsx", "vorn.html"})
          fs::create_symlink(victim / "secret.ods", e.path() / copy);
      }
    });
    ASSERT_TRUE(outcome.ok) << outcome.message;
    for (const char* name : {"secret.ods", "vorn.html", "vorn.ods", "vorn.xlsx"})
      EXPECT_EQ(slurp(victim / name), "mine") << name;
    const fs::path published = swapOutput ? moved : shared;
    EXPECT_EQ(slurp(published / "vorn.ods"), "new ods");
    EXPECT_THAT(slurp(published / "vorn.html"), HasSubstr("Doos 1"));
    if (!swapOutput) {
      // The colleague's folder stays as it is; the run's own is emptied where it was moved.
      EXPECT_TRUE(fs::exists(fs::symlink_status(shared / "aside")));
      EXPECT_TRUE(fs::is_empty(shared / "aside"));
    }
  }
}

// A run that took no lock (or a colleague) replaces vorn.ods while this run converts: this
// run puts nothing in place, so the folder never holds a set of two runs.
TEST(SharedFolder, AFileReplacedMeanwhileMixesNoSet) {
  ScriptedOffice office;
  office.writes = {{"ods", "new ods"}, {"xlsx", "new xlsx"}};
  auto converter = SpreadsheetService::create(office);
  Folder folder;
  writePlan(folder.path / "plan.csv");
  lastWeek(folder.path);
  RunSettings settings;
  settings.outputFolder = folder.path.string();
  settings.converter = converter.get();
  const ChosenWorkbook plan = ChosenWorkbook::at((folder.path / "plan.csv").string(), realPlatform());
  const RunOutcome outcome = runPackingList(plan, settings, realPlatform(), StopToken{}, [&](RunStep step) {
    if (step != RunStep::convertToOds) return;
    std::ofstream(folder.path / "other.ods") << "the other run's";
    fs::rename(folder.path / "other.ods", folder.path / "vorn.ods");
  });
  EXPECT_EQ(outcome.failure, RunFailure::folderBusy) << outcome.message;
  EXPECT_THAT(outcome.message, HasSubstr("(nothing was replaced)"));
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's vorn.html");
  EXPECT_EQ(slurp(folder.path / "vorn.ods"), "the other run's");
  EXPECT_EQ(slurp(folder.path / "vorn.xlsx"), "last week's vorn.xlsx");
}

// The disk (or share) mounted again after a run died mid-publish: its journal's device numbers
// are stale, and even the inodes where the share gives new ones; the next run still knows the
// file that run put in place and puts last week's back.
TEST(SharedFolder, AJournalOutlivesARemount) {
  Folder folder;
  writePlan(folder.path / "plan.csv");
  lastWeek(folder.path);
  ScriptedOffice office;
  office.writes = {{"ods", "week 19 ods"}, {"xlsx", "week 19 xlsx"}};
  auto converter = SpreadsheetService::create(office);
  // The second rename fails, and so does every rename back: vorn.html is week 19's.
  SecondRenameFails died;
  ASSERT_FALSE(runIn(folder.path, died, converter.get()).ok);
  fs::path run;
  for (const auto& e : fs::directory_iterator(folder.path))
    if (e.path().filename().string().starts_with(".duvo-run-")) run = e.path();
  ASSERT_FALSE(run.empty());
  // Every device number another, and the inode of the file put in place too.
  std::istringstream lines(slurp(run / "journal"));
  std::string line, journal;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word, name, device, inode, rest;
    words >> word >> name >> device >> inode;
    std::getline(words, rest);
    if (word == "kept" || word == "put")
      line = word + " " + name + " 99 " + (word == "put" ? std::string("1") : inode) + rest;
    journal += line + "\n";
  }
  std::ofstream(run / "journal", std::ios::trunc) << journal;

  office.writes = {{"ods", "week 20 ods"}, {"xlsx", "week 20 xlsx"}};
  const RunOutcome next = runIn(folder.path, realPlatform(), nullptr);
  ASSERT_TRUE(next.ok) << next.message;
  EXPECT_TRUE(next.notes.empty());  // no "newer list kept": the file was known as that run's
  for (const char* name : {"vorn.ods", "vorn.xlsx"})
    EXPECT_EQ(slurp(folder.path / name), std::string("last week's ") + name);
  EXPECT_FALSE(fs::exists(run));
}

// A's publish dies halfway; B's run makes a newer list; A's next run leaves B's list in place,
// says so, and tidies its own folder up.
TEST(SharedFolder, AnOldJournalNeverUndoesANewerList) {
  Folder folder;
  writePlan(folder.path / "plan.csv");
  lastWeek(folder.path);
  ScriptedOffice office;
  office.writes = {{"ods", "week 19 ods"}, {"xlsx", "week 19 xlsx"}};
  auto converter = SpreadsheetService::create(office);
  // A's second rename fails, and so does every rename back: vorn.html is week 19's.
  SecondRenameFails a;
  const RunOutcome died = runIn(folder.path, a, converter.get());
  ASSERT_FALSE(died.ok);
  ASSERT_THAT(died.message, HasSubstr("put back by the next run"));

  // B: another user, whose run passes A's folder by (and says so).
  AnotherUser b;
  writePlan(folder.path / "plan.csv",
            "Type,Week\npakket,x,,,,,,,Week 20,,,,,,,,,,,t\ninhoud,,,,,,,,,,Poster,,,,,2,,,,,t\n");
  office.writes = {{"ods", "week 20 ods"}, {"xlsx", "week 20 xlsx"}};
  const RunOutcome newer = runIn(folder.path, b, converter.get());
  ASSERT_TRUE(newer.ok) << newer.message;
  ASSERT_EQ(newer.notes.size(), 1u);
  EXPECT_EQ(newer.notes[0].kind, RunNote::Kind::foreignRunsLeft);
  EXPECT_EQ(newer.notes[0].who, std::vector<std::string>{"root"});

  // A again: week 20's list stays, A's folder goes.
  const RunOutcome again = runIn(folder.path, realPlatform(), nullptr);
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(slurp(folder.path / "vorn.ods"), "week 20 ods");
  EXPECT_EQ(slurp(folder.path / "vorn.xlsx"), "week 20 xlsx");
  ASSERT_EQ(again.notes.size(), 1u);
  EXPECT_EQ(again.notes[0].kind, RunNote::Kind::newerListKept);
  for (const auto& e : fs::directory_iterator(folder.path))
    EXPECT_FALSE(e.path().filename().string().starts_with(".duvo-run-")) << e.path();
}

// A journal left empty or cut short (an earlier version's power cut) never makes a run delete
// the only copy of last week's file.
TEST(SharedFolder, ABrokenJournalKeepsTheOnlyCopy) {
  for (const char* journal : {"", "state publ", "state publishing\nkept vorn.html\n"}) {
    SCOPED_TRACE(journal);
    Folder folder;
    writePlan(folder.path / "plan.csv");
    std::ofstream(folder.path / "vorn.html") << "this week's, half published";
    const fs::path run = plantedRun(folder.path, ".duvo-run-0123", journal);
    std::ofstream(run / ".old-vorn.html") << "last week's, the only copy";
    const RunOutcome outcome = runIn(folder.path);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(slurp(run / ".old-vorn.html"), "last week's, the only copy");
  }
}

// Each new file is on the disk before it replaces last week's, the folder after the renames,
// and the journal says "done" only then.
TEST(SharedFolder, FilesAreFlushedBeforeTheyReplaceLastWeeks) {
  struct Recording : RealPlatform {
    std::vector<std::string> steps;
    std::unique_ptr<OpenFolder> openFolder(const std::string& path) override {
      return Platform::openFolder(path);
    }
    static std::string name(const std::string& path) { return fs::path(path).filename().string(); }
    void flushFile(const std::string& path) override {
      steps.push_back("flush " + name(path));
      RealPlatform::flushFile(path);
    }
    void flushFolder(const std::string& path) override {
      steps.push_back("flush folder " + std::string(name(path).starts_with(".duvo-run-") ? "private" : "output"));
      RealPlatform::flushFolder(path);
    }
    void renameFile(const std::string& from, const std::string& to) override {
      if (name(to) != "journal" && name(to) != ".duvo-run") steps.push_back("rename " + name(to));
      RealPlatform::renameFile(from, to);
    }
    void writeFile(const std::string& path, std::string_view bytes) override {
      if (name(path) == "journal") steps.push_back("journal " + std::string(bytes.substr(0, bytes.find('\n'))));
      RealPlatform::writeFile(path, bytes);
    }
  };
  Folder folder;
  writePlan(folder.path / "plan.csv");
  lastWeek(folder.path);
  ScriptedOffice office;
  office.writes = {{"ods", "new ods"}, {"xlsx", "new xlsx"}};
  auto converter = SpreadsheetService::create(office);
  Recording platform;
  const RunOutcome outcome = runIn(folder.path, platform, converter.get());
  ASSERT_TRUE(outcome.ok) << outcome.message;
  const std::vector<std::string> publish(
      std::find(platform.steps.begin(), platform.steps.end(), "flush vorn.html"), platform.steps.end());
  EXPECT_EQ(publish, (std::vector<std::string>{
                         "flush vorn.html", "flush vorn.ods", "flush vorn.xlsx",
                         "journal state publishing", "flush folder private",
                         "rename vorn.html", "rename vorn.ods", "rename vorn.xlsx",
                         "flush folder output", "journal state done", "flush folder private"}));
}

// The real descriptors flush too: the system calls, in order, as strace sees them.
TEST(SharedFolder, TheRealFlushesReachTheSystem) {
  if (testing::runCommand("strace -qq -o /dev/null true").status != 0) GTEST_SKIP() << "no strace here";
  Folder folder;
  writePlan(folder.path / "plan.csv");
  lastWeek(folder.path);
  const std::string trace = (folder.path / "trace").string();
  // (LeakSanitizer does not work under ptrace: a sanitized build leaves leaks unchecked here.)
  const auto result = testing::runCommand("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fsync,renameat,rename,renameat2 -o '" + trace +
                                          "' '" DUVO_PACK "' --no-convert --workbook '" +
                                          (folder.path / "plan.csv").string() + "'");
  ASSERT_EQ(result.status, 0) << result.out;
  std::vector<std::string> calls;
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("fsync(") != std::string::npos) calls.push_back("fsync");
    else if (line.find("\"vorn.html\"") != std::string::npos && line.find("rename") != std::string::npos &&
             line.find(".duvo-run") == std::string::npos)
      calls.push_back("rename vorn.html");
  }
  const auto rename = std::find(calls.begin(), calls.end(), "rename vorn.html");
  ASSERT_NE(rename, calls.end()) << slurp(trace);
  EXPECT_GE(std::count(calls.begin(), rename, "fsync"), 3) << slurp(trace);  // file, journal, folder
  EXPECT_GE(std::count(rename, calls.end(), "fsync"), 2) << slurp(trace);    // folder, journal
}

// The real descriptors' way back, with the real LibreOffice: strace makes the rename of
// vorn.ods into the folder fail as an I/O error would (and, with "+", every rename after it).
TEST(SharedFolder, ARealRenameThatFailsLosesNothing) {
  if (testing::runCommand("strace -qq -o /dev/null true").status != 0) GTEST_SKIP() << "no strace here";
  // Renames in the run's folders: the mark, vorn.html staged, the journal, then vorn.html,
  // vorn.ods, ... put in place.
  for (const char* when : {"5", "5+"}) {
    SCOPED_TRACE(when);
    Folder folder;
    writePlan(folder.path / "plan.csv");
    lastWeek(folder.path);
    const auto result = testing::runCommand(std::string("ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e trace=renameat -e inject=renameat:error=EIO:when=") +
                                            when + " '" DUVO_PACK "' --workbook '" + (folder.path / "plan.csv").string() + "'");
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_THAT(result.out, HasSubstr("Input/output error"));
    if (std::string(when) == "5") {
      EXPECT_THAT(result.out, HasSubstr("(nothing was replaced)"));
      for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"})
        EXPECT_EQ(slurp(folder.path / name), std::string("last week's ") + name);
      EXPECT_EQ(entries(folder.path), (std::set<std::string>{"plan.csv", "vorn.html", "vorn.ods", "vorn.xlsx"}));
      continue;
    }
    EXPECT_THAT(result.out, HasSubstr("put back by the next run"));
    const auto next = testing::runCommand("'" DUVO_PACK "' --no-convert --workbook '" + (folder.path / "plan.csv").string() + "'");
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(slurp(folder.path / "vorn.ods"), "last week's vorn.ods");
    EXPECT_EQ(slurp(folder.path / "vorn.xlsx"), "last week's vorn.xlsx");
    EXPECT_EQ(entries(folder.path), (std::set<std::string>{"plan.csv", "vorn.html", "vorn.ods", "vorn.xlsx"}));
  }
}

std::string aclOf(const fs::path& path) {
  return testing::runCommand("getfacl -cp '" + path.string() + "'").out;
}

// In a set-group-id folder with a default access list, a run under umask 027 gives the new
// files the folder's group and list; last week's files hand theirs on.
TEST(SharedFolder, TheFilesKeepWhoMayOpenThem) {
  if (::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl is missing";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files a group of its choice";
  const struct group* planners = ::getgrnam("users");
  const struct group* other = ::getgrnam("nogroup");
  if (planners == nullptr || other == nullptr) GTEST_SKIP() << "groups users and nogroup missing";
  Folder folder;
  writePlan(folder.path / "plan.csv");
  ASSERT_EQ(::chown(folder.path.c_str(), static_cast<uid_t>(-1), planners->gr_gid), 0);
  ASSERT_EQ(::chmod(folder.path.c_str(), 02775), 0);
  const auto set = testing::runCommand("setfacl -d -m u::rwx,g::rwx,o::r-x,u:nobody:rwx '" +
                                       folder.path.string() + "'");
  if (set.status != 0) GTEST_SKIP() << "no access lists here: " << set.out;
  // Last week's vorn.ods: another group, its own list.
  std::ofstream(folder.path / "vorn.ods") << "last week's";
  ASSERT_EQ(::chown((folder.path / "vorn.ods").c_str(), static_cast<uid_t>(-1), other->gr_gid), 0);
  ASSERT_EQ(testing::runCommand("setfacl -b -m u::rw-,g::r--,o::---,u:daemon:r-- '" +
                                (folder.path / "vorn.ods").string() + "'").status, 0);
  const std::string odsList = aclOf(folder.path / "vorn.ods");

  ScriptedOffice office;
  office.writes = {{"ods", "new ods"}, {"xlsx", "new xlsx"}};
  auto converter = SpreadsheetService::create(office);
  const mode_t mask = ::umask(027);
  const RunOutcome outcome = runIn(folder.path, realPlatform(), converter.get());
  ::umask(mask);
  ASSERT_TRUE(outcome.ok) << outcome.message;

  struct stat html {}, ods {};
  ASSERT_EQ(::stat((folder.path / "vorn.html").c_str(), &html), 0);
  ASSERT_EQ(::stat((folder.path / "vorn.ods").c_str(), &ods), 0);
  EXPECT_EQ(html.st_gid, planners->gr_gid);  // the folder's group
  EXPECT_EQ(html.st_mode & 0777, 0664u);     // the default list, not the umask
  EXPECT_THAT(aclOf(folder.path / "vorn.html"), HasSubstr("user:nobody:rwx\t#effective:rw-"));
  EXPECT_EQ(ods.st_gid, other->gr_gid);  // last week's group and list
  EXPECT_EQ(aclOf(folder.path / "vorn.ods"), odsList);
  EXPECT_EQ(slurp(folder.path / "vorn.ods"), "new ods");
}

// Last week's file as a link is refused with words, the link and its file untouched; a file
// with other names is replaced, and the run says that the other names keep last week's list.
TEST(SharedFolder, LinksAreKeptOrSaid) {
  Folder folder, web;
  writePlan(folder.path / "plan.csv");
  std::ofstream(web.path / "vorn.html") << "last week's";
  fs::create_symlink(web.path / "vorn.html", folder.path / "vorn.html");
  RunOutcome outcome = runIn(folder.path);
  EXPECT_EQ(outcome.failure, RunFailure::fileIsLink);
  EXPECT_EQ(outcome.openFile, "vorn.html");
  EXPECT_THAT(outcome.message, HasSubstr("symbolic link"));
  EXPECT_TRUE(fs::is_symlink(folder.path / "vorn.html"));
  EXPECT_EQ(slurp(web.path / "vorn.html"), "last week's");

  fs::remove(folder.path / "vorn.html");
  std::ofstream(folder.path / "vorn.html") << "last week's";
  fs::create_hard_link(folder.path / "vorn.html", web.path / "archive.html");
  outcome = runIn(folder.path);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(slurp(web.path / "archive.html"), "last week's");
  ASSERT_EQ(outcome.notes.size(), 1u);
  EXPECT_EQ(outcome.notes[0].kind, RunNote::Kind::otherNamesKeepLastWeek);
}

// A workbook being written is waited for while it grows, refused when it does not stop, and a
// csv cut off in the middle of a row is not a list; nothing is replaced either way.
// A folder that cannot be flushed after the renames: the files are in place and the run has
// succeeded, but it says that they are not yet safe on the disk. A quota used up is said as one.
TEST(SharedFolder, AFailedFlushAndAQuotaAreSaid) {
  struct Share : RealPlatform {
    bool quota = false;
    std::unique_ptr<OpenFolder> openFolder(const std::string& path) override {
      return Platform::openFolder(path);
    }
    void flushFolder(const std::string& path) override {
      if (!fs::path(path).filename().string().starts_with(".duvo-run-"))
        throw fs::filesystem_error("cannot write in folder", fs::path(path), std::make_error_code(std::errc::io_error));
      RealPlatform::flushFolder(path);
    }
    void writeFile(const std::string& path, std::string_view bytes) override {
      if (quota) throw fs::filesystem_error("cannot write file", fs::path(path), std::error_code(EDQUOT, std::generic_category()));
      RealPlatform::writeFile(path, bytes);
    }
  } share;
  Folder folder;
  writePlan(folder.path / "plan.csv");
  RunOutcome outcome = runIn(folder.path, share);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  ASSERT_EQ(outcome.notes.size(), 1u);
  EXPECT_EQ(outcome.notes[0].kind, RunNote::Kind::notYetOnDisk);
  EXPECT_THAT(slurp(folder.path / "vorn.html"), HasSubstr("Doos 1"));

  share.quota = true;
  outcome = runIn(folder.path, share);
  EXPECT_EQ(outcome.failure, RunFailure::diskFull) << outcome.message;
  EXPECT_TRUE(outcome.quota);
  EXPECT_EQ(outcome.message, "your disk quota on " + folder.path.string() +
                                 " is used up: free space and start again (nothing was replaced)");
}

// A share whose server keeps another clock (five minutes behind, an hour ahead): a workbook
// copied there in bursts is still waited for and read whole, judged by the share's clock.
TEST(SharedFolder, AShareWithAnotherClockStillWaitsForACopy) {
  struct ShareClock : RealPlatform {
    std::chrono::nanoseconds off{};
    std::optional<FileStamp> fileStamp(const std::string& path) const override {
      auto stamp = RealPlatform::fileStamp(path);
      if (stamp) stamp->modifiedNs += off.count();
      return stamp;
    }
    std::optional<std::int64_t> timeAt(const std::string& folder) override {
      const auto now = RealPlatform::timeAt(folder);
      return now ? std::optional<std::int64_t>(*now + off.count()) : std::nullopt;
    }
  };
  for (const auto off : {-std::chrono::nanoseconds(std::chrono::minutes(5)),
                         std::chrono::nanoseconds(std::chrono::hours(1))}) {
    SCOPED_TRACE(off.count());
    Folder folder;
    lastWeek(folder.path);
    const fs::path plan = folder.path / "plan.csv";
    const std::string whole = std::string(kPlan) + "inhoud,,,,,,,,,,Wobbler,,,,,4,,,,,t\n";
    std::ofstream(plan, std::ios::binary) << whole.substr(0, 40);
    auto writer = std::async(std::launch::async, [&] {
      for (std::size_t at = 40; at < whole.size(); at += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(plan, std::ios::binary | std::ios::app) << whole.substr(at, 20);
      }
    });
    ShareClock share;
    share.off = off;
    const RunOutcome outcome = runIn(folder.path, share);
    writer.get();
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.contentCount, 2u);
  }
}

TEST(SharedFolder, AWorkbookIsReadOnlyWhenItStandsStill) {
  Folder folder;
  lastWeek(folder.path);
  const fs::path plan = folder.path / "plan.csv";
  const std::string whole = std::string(kPlan) + "inhoud,,,,,,,,,,Wobbler,,,,,4,,,,,t\n";

  // A copy that goes on for a while, then ends: the run waits and reads it whole.
  std::ofstream(plan, std::ios::binary) << whole.substr(0, 40);
  auto writer = std::async(std::launch::async, [&] {
    for (std::size_t at = 40; at < whole.size(); at += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::ofstream(plan, std::ios::binary | std::ios::app) << whole.substr(at, 20);
    }
  });
  RunOutcome outcome = runIn(folder.path);
  writer.get();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.contentCount, 2u);

  // One that never stops within the limit.
  lastWeek(folder.path);
  std::atomic<bool> done{false};
  std::atomic<int> appended{0};
  writer = std::async(std::launch::async, [&] {
    while (!done) {
      std::ofstream(plan, std::ios::binary | std::ios::app) << "skip\n";
      ++appended;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  while (appended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // writing now
  outcome = runIn(folder.path);
  done = true;
  writer.get();
  EXPECT_EQ(outcome.failure, RunFailure::workbookChanging);
  EXPECT_THAT(outcome.message, HasSubstr("still being copied or saved"));
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's vorn.html");

  // Cut off in the middle of a row, and quiet (in a quoted field, the reader refuses it).
  for (const auto& [cut, failure] : {std::pair{whole.substr(0, whole.size() - 12), RunFailure::workbookIncomplete},
                                     std::pair{std::string(kPlan) + "inhoud,\"Wob", RunFailure::workbookUnreadable}}) {
    writePlan(plan, cut);
    outcome = runIn(folder.path);
    EXPECT_EQ(outcome.failure, failure) << cut;
    EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's vorn.html");
  }
  // A last row as long as the one before is whole, line break or not.
  writePlan(plan, whole.substr(0, whole.size() - 1));
  EXPECT_TRUE(runIn(folder.path).ok);
}

// A fifo is refused at once; nothing waits for a writer.
TEST(SharedFolder, APipeIsNoWorkbook) {
  Folder folder;
  ASSERT_EQ(::mkfifo((folder.path / "plan.csv").c_str(), 0600), 0);
  auto outcome = std::async(std::launch::async, [&] { return runIn(folder.path); });
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const RunOutcome result = outcome.get();
  EXPECT_EQ(result.failure, RunFailure::workbookOtherKind);
  EXPECT_THAT(result.message, HasSubstr("not a file but a pipe"));
}

// A conversion that fails on a full temporary folder is said as one, naming that folder,
// whatever LibreOffice said.
TEST(SharedFolder, AFullTemporaryFolderIsNamed) {
  struct FullTemp : RealPlatform {
    std::string temporary = fs::temp_directory_path().string();
    std::optional<std::uintmax_t> freeSpace(const std::string& path) const override {
      if (path.starts_with(temporary)) return 4096;
      return RealPlatform::freeSpace(path);
    }
  } platform;
  ScriptedOffice office;
  office.nextResult.err = "Error: Please verify input parameters... (SfxBaseModel::impl_store failed: Class: Write)\n";
  Folder folder;
  writePlan(folder.path / "plan.csv");
  lastWeek(folder.path);
  auto converter = SpreadsheetService::create(office);
  const RunOutcome outcome = runIn(folder.path, platform, converter.get());
  EXPECT_EQ(outcome.failure, RunFailure::diskFull);
  EXPECT_EQ(fs::path(outcome.fullFolder), fs::path(platform.temporary).lexically_normal());
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's vorn.html");
}

#endif

}  // namespace
}  // namespace duvo
