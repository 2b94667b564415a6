/*
 * Checks the LibreOffice conversion service first against fake platforms and then against an
 * installed LibreOffice. The fakes record each run, lock, rename, removal and ended process, so
 * the first group can compare exact command lines and profile choices without starting a program.
 * Small subclasses override a single platform call to stage a crash, an overlap, a lock that
 * cannot be opened or a process that will not end. The real conversions read the copies back and
 * compare cells, colours and layout, and the ones on the RealProfiles fixture are built only
 * outside Windows. In the fake tests the script (environment, results, processes) has to be set
 * before the conversion that consumes it.
 */
#include "pkg_local_services/services/spreadsheet_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <fstream>
#include <random>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <set>
#include <sstream>
#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

#include "pkg_core/platform/real_platform.h"
#include "pkg_core/testing/environment.h"
#include "pkg_core/testing/fake_platform.h"
#include "pkg_core/testing/run_command.h"
#include "pkg_core/testing/scratch_folder.h"
#include "pkg_local_services/libreoffice/testing/real_profiles.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;

TEST(SpreadsheetService, CommandLineAndWorkingDirectory) {
  FakePlatform p;
  p.executables = {"/usr/bin/soffice"};
  p.environment["HOME"] = "/home/u";
  // Exit status 1 together with output on both streams: the calls below must still return their
  // paths, because this way of converting hands the outcome to the caller through `lastRun`
  // instead of throwing.
  p.nextResult = {1, "convert /tmp/out/list.html\n", "warning\n"};
  auto service = SpreadsheetService::create(p);
  const std::string profile =
      "-env:UserInstallation=file:///home/u/.cache/duvo-pakkettenlijst/libreoffice/profile-1";

  EXPECT_EQ(service->toODS("/tmp/out/list.html"), "/tmp/out/list.ods");
  EXPECT_EQ(service->toXLSX("/tmp/out/list.html"), "/tmp/out/list.xlsx");
  ASSERT_EQ(p.calls.size(), 2u);
  EXPECT_EQ(p.calls[0].program, "/usr/bin/soffice");
  EXPECT_THAT(p.calls[0].args,
              ::testing::ElementsAre(profile, "--calc", "--headless", "--convert-to", "ods",
                                     "--infilter=\"csv:9,,UTF8,\"", "/tmp/out/list.html"));
  EXPECT_EQ(p.calls[0].workingDirectory, "/tmp/out");
  EXPECT_EQ(p.calls[1].args[4], "xlsx");
  EXPECT_EQ(p.calls[1].args[0], profile);  // free again once the first conversion is over
  EXPECT_EQ(p.lastLimit, std::chrono::minutes(5));
  // The suite's output is passed on as it came; its exit status is not a failure.
  EXPECT_EQ(p.out, "convert /tmp/out/list.html\nconvert /tmp/out/list.html\n");
  // Two runs with the same scripted result, so each stream holds its text twice; stderr goes to
  // our stderr and is not mixed into stdout.
  EXPECT_EQ(p.err, "warning\nwarning\n");
  EXPECT_EQ(service->lastRun(), p.nextResult);

  // From here the inputs are relative. The returned path stays relative to the caller, but
  // LibreOffice gets an absolute input, since it runs in the input's folder and would otherwise
  // resolve the name from there.
  p.currentDirectory = "/home/u";
  // Only the last extension is replaced: "report.final.html" becomes "report.final.ods", and a
  // bare name gets "./" as its folder, which is also the working directory.
  EXPECT_EQ(service->toODS("report.final.html"), "./report.final.ods");
  EXPECT_EQ(p.calls.back().args.back(), "/home/u/report.final.html");
  EXPECT_EQ(p.calls.back().workingDirectory, ".");
  EXPECT_EQ(service->toODS("rel/x.html"), "rel/x.ods");
  EXPECT_EQ(p.calls.back().workingDirectory, "rel");
  EXPECT_EQ(p.lookups, 2);  // looked up once for all conversions
}

TEST(SpreadsheetService, EachConversionHasAProfileOfItsOwn) {
  FakePlatform p;
  p.executables = {"/usr/bin/soffice"};
  p.environment["HOME"] = "/Users/Zoë Crème";
  p.osKind = OsKind::macOs;
  auto service = SpreadsheetService::create(p);
  const std::string profiles = "/Users/Zoë Crème/Library/Caches/duvo-pakkettenlijst/libreoffice";
  EXPECT_EQ(service->profilesFolder(), profiles);
  // A profile in use (by another conversion or another program of ours) is passed over.
  const auto busy = p.tryLockFile(profiles + "/profile-1.lock");
  // A limit other than the default, so that the check on `lastLimit` shows that the setting
  // reaches the run.
  service->setTimeLimit(std::chrono::seconds(3));
  // With an output folder the command gains "--outdir" and runs in that folder. No input format is
  // passed, and the expected arguments hold no "--infilter" either, unlike the HTML conversions
  // above.
  const auto conversion = service->convert("/in/Prüfung wk 21.xls", "xlsx", "/tmp/werk map");
  EXPECT_EQ(conversion.output, "/tmp/werk map/Prüfung wk 21.xlsx");
  // The profile URL is percent-encoded byte by byte from UTF-8: "ë" is C3 AB and becomes "%C3%AB",
  // a space becomes "%20". The output folder and the input are plain arguments and keep their
  // spaces and accents.
  EXPECT_THAT(p.calls.back().args,
              ::testing::ElementsAre("-env:UserInstallation=file:///Users/Zo%C3%AB%20Cr%C3%A8me/"
                                     "Library/Caches/duvo-pakkettenlijst/libreoffice/profile-2",
                                     "--calc", "--headless", "--convert-to", "xlsx", "--outdir",
                                     "/tmp/werk map", "/in/Prüfung wk 21.xls"));
  EXPECT_EQ(p.calls.back().workingDirectory, "/tmp/werk map");
  EXPECT_EQ(p.lastLimit, std::chrono::seconds(3));
  EXPECT_TRUE(p.directories.count(profiles));
  EXPECT_TRUE(service->lastRun() == ProcessResult{});  // `convert` leaves it alone

  // Two conversions at once never share a profile.
  struct Overlapping : FakePlatform {
    std::mutex m;
    std::condition_variable cv;
    // Counts arrivals and is not lowered again, so a run that wakes late still sees 2 even when
    // the other has already left.
    int inside = 0;
    // Holds each run until a second one has arrived, so that both conversions hold their profiles
    // at the same moment. If they were run one after the other, the first would give up after ten
    // seconds instead of hanging the test, and both could then take profile-1, which the
    // comparison of the profile arguments would show.
    ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& wd) override {
      std::unique_lock lock(m);
      ++inside;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= 2; });
      // Released before the base class's run, so the other conversion can leave its wait without
      // queueing behind this one.
      lock.unlock();
      return FakePlatform::run(program, args, wd);
    }
  } both;
  both.executables = {"/usr/bin/soffice"};
  both.environment["HOME"] = "/home/u";
  auto shared = SpreadsheetService::create(both);
  // `std::launch::async` forces a thread of its own; with the default policy the call could be
  // deferred until `get()`, and the two conversions would not overlap.
  auto first = std::async(std::launch::async, [&] { return shared->convert("/o/v.html", "ods"); });
  shared->convert("/o/v.html", "xlsx");
  // Joins the other conversion, and rethrows what it threw, before `calls` is read on this thread.
  first.get();
  ASSERT_EQ(both.calls.size(), 2u);
  EXPECT_EQ(both.inside, 2);
  EXPECT_NE(both.calls[0].args[0], both.calls[1].args[0]);
  EXPECT_TRUE(both.locks->held.empty());  // both profiles free again

  // Without any cache folder a conversion gets a temporary profile, removed afterwards.
  p.environment.clear();
  // With HOME gone there is no cache folder to derive, so the profile comes from the temporary
  // folder and has to be deleted by the service itself once the run is over.
  service->toODS("/tmp/a.html");
  EXPECT_EQ(p.calls.back().args[0], "-env:UserInstallation=file:///tmp/duvo-libreoffice-1");
  EXPECT_THAT(p.removed, ::testing::ElementsAre("/tmp/duvo-libreoffice-1"));
}

// LibreOffice's reason, chosen by rule from what it printed.
TEST(SpreadsheetService, ReasonsByRule) {
  struct Case {
    const char* label;
    ProcessResult run;
    std::string reason;
    bool profile;  ///< the failure points at the profile
  };
  // A line LibreOffice may print on runs that are otherwise fine. It is placed in several cases to
  // show that it does not end up in the reason, not even from between two lines that do.
  const std::string javaldx = "Warning: failed to launch javaldx - java may not function correctly\n";
  // Each run is given as exit status, stdout, stderr, then the timed-out flag, one more flag and
  // the signal. Statuses above 128 stand for a signal: 137 - 128 = 9 and 134 - 128 = 6, which is
  // why 137 without a recorded signal still reads as SIGKILL. Kept lines are joined by single
  // spaces. The timed-out case has the same reason as a kill but does not blame the profile,
  // whereas a silent success without a copy does.
  const std::vector<Case> cases = {
      {"killed: the signal, not the javaldx warning", {137, "", javaldx, false, false, 9},
       "LibreOffice was ended by signal 9 (SIGKILL)", true},
      {"an error line among warnings",
       {1, "convert /o/v.html -> /o/v.ods using filter : calc8\n",
        javaldx + "Error: source file could not be loaded\nWarning: font cache\n"},
       "Error: source file could not be loaded", false},
      {"a crash explains itself",
       {134, "", "terminate called after throwing an instance of "
                 "'com::sun::star::deployment::DeploymentException'\n" + javaldx +
                     "Unspecified Application Error\n", false, false, 6},
       "LibreOffice was ended by signal 6 (SIGABRT): terminate called after throwing an instance "
       "of 'com::sun::star::deployment::DeploymentException' Unspecified Application Error",
       true},
      {"a first start without access rights",
       {81, "", "\n[Java framework] Error in function createSettingsDocument (elements.cxx).\n"
                "User installation could not be completed. \n"},
       "[Java framework] Error in function createSettingsDocument (elements.cxx). User "
       "installation could not be completed.", true},
      {"silence and an exit status", {77, "", "\n\n"}, "LibreOffice ended with exit status 77",
       true},
      {"silence and success", {0, "convert a -> b using filter : calc8\n", ""}, "", true},
      {"timed out", {137, "", "", true, false, 9}, "LibreOffice was ended by signal 9 (SIGKILL)",
       false},
      {"the office killed, its launcher passing on 137", {137, "", javaldx},
       "LibreOffice was ended by signal 9 (SIGKILL)", true},
      {"a full disk",
       {1, "", "Error: Please verify input parameters... (SfxBaseModel::impl_store "
               "<file:///o/v.ods> failed: 0x507(Error Area:Io Class:Space Code:7) "
               "/build/sfx2/source/doc/sfxbasemodel.cxx:3205 at ...)\n"},
       "no space left on the disk: free space and start again", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SpreadsheetService::reasonOf(c.run), c.reason);
    EXPECT_EQ(SpreadsheetService::pointsAtProfile(c.run), c.profile);
  }
}

// A LibreOffice stand-in that writes the copy, into the working folder, only from the n-th
// start on, and says what a crashed first start says before that.
struct FailsFirst : FakePlatform {
  // The first start that writes the copy: 1 makes every start succeed, 2 makes the first crash and
  // the retry succeed, and 99 is out of reach for the two tries a conversion gets.
  int writesFrom = 2;
  int starts = 0;
  std::set<std::string> unopenable;  ///< lock files that cannot be opened
  FailsFirst() {
    executables = {"/usr/bin/soffice"};
    environment["HOME"] = "/home/u";
  }
  // The copy's stamp appears only during the run, so the service sees a file that was absent
  // before and can take it as written by this conversion. The name is fixed, so inputs have to be
  // called "v.html" and converted to ods.
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& wd) override {
    if (++starts >= writesFrom) stamps[wd + "/v.ods"] = FileStamp{true, 10, 1, 1, 1, 1};
    // Called for its record in `calls`; its result is dropped in favour of the ones below.
    FakePlatform::run(program, args, wd);
    if (starts >= writesFrom) return {};
    // Ended by signal 6 with no "Error:" line, which is the kind of failure that is blamed on the
    // profile and so earns a second try.
    return {134, "", "Unspecified Application Error\n", false, false, 6};
  }
  // Throws for the listed paths, which is a different case from a lock that another holder has:
  // the service has to survive the exception and move on to the next profile.
  std::unique_ptr<FileLock> tryLockFile(const std::string& path) override {
    if (unopenable.count(path))
      throw std::filesystem::filesystem_error("cannot open lock file", path,
                                              std::make_error_code(std::errc::permission_denied));
    return FakePlatform::tryLockFile(path);
  }
};

TEST(SpreadsheetService, ProfilesHeal) {
  const std::string profiles = "/home/u/.cache/duvo-pakkettenlijst/libreoffice";
  auto profileOf = [](const FakePlatform::Call& call) { return call.args[0].substr(29); };

  // A crash on the first profile: once more with a fresh temporary one, and the damaged
  // profile set aside; the copy is there.
  FailsFirst crash;
  // Indexing the map creates the entry, so the fake knows profile-1 as an existing folder that can
  // be renamed.
  crash.directories[profiles + "/profile-1"];
  // Profiles set aside before: only the two newest stay, with the one set aside now.
  crash.directories[profiles] = {"profile-1", "profile-2.broken-20261101-080000",
                                 "profile-1.broken-20261201-080000", "profile-3.broken-20260101-080000",
                                 "profile-9.broken-29991231-235959"};
  auto service = SpreadsheetService::create(crash);
  EXPECT_EQ(service->convertInto("/o/v.html", "ods"), "/o/v.ods");
  ASSERT_EQ(crash.calls.size(), 2u);
  EXPECT_EQ(profileOf(crash.calls[0]), "/home/u/.cache/duvo-pakkettenlijst/libreoffice/profile-1");
  EXPECT_EQ(profileOf(crash.calls[1]), "/tmp/duvo-libreoffice-1");
  ASSERT_EQ(crash.renamed.size(), 1u);
  EXPECT_EQ(crash.renamed[0].first, profiles + "/profile-1");
  EXPECT_THAT(crash.renamed[0].second, ::testing::StartsWith(profiles + "/profile-1.broken-"));
  // Age is judged by the time in the name, not by the profile number: profile-9 (2999) and
  // profile-1 (20261201) stay, while profile-2 (20261101) and profile-3 (20260101) go. The
  // temporary profile of the second try is removed as well.
  EXPECT_THAT(crash.removed, ::testing::UnorderedElementsAre(
                                 "/tmp/duvo-libreoffice-1", profiles + "/profile-2.broken-20261101-080000",
                                 profiles + "/profile-3.broken-20260101-080000"));

  // Failing with a fresh profile too: the reason of the second try, naming the copy.
  FailsFirst broken;
  broken.writesFrom = 99;
  auto failing = SpreadsheetService::create(broken);
  try {
    failing->convertInto("/o/v.html", "ods");
    ADD_FAILURE() << "no copy, yet no failure";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.kind, ConversionError::Kind::failed);
    EXPECT_EQ(e.copy, "/o/v.ods");
    EXPECT_STREQ(e.what(), "LibreOffice did not write /o/v.ods: LibreOffice was ended by signal 6 "
                           "(SIGABRT): Unspecified Application Error");
  }
  // The second try is also the last: a crash on a fresh profile does not lead to a third.
  EXPECT_EQ(broken.calls.size(), 2u);

  // A lock file that cannot be opened (another account's): the next profile.
  FailsFirst locked;
  // Writing from the first start on means there is no retry, so `calls[0]` shows purely which
  // profile was chosen.
  locked.writesFrom = 1;
  locked.unopenable = {profiles + "/profile-1.lock"};
  auto passing = SpreadsheetService::create(locked);
  EXPECT_EQ(passing->convertInto("/o/v.html", "ods"), "/o/v.ods");
  EXPECT_EQ(profileOf(locked.calls[0]), profiles + "/profile-2");

  // Every lock unopenable, or no cache folder: a temporary profile.
  FailsFirst none;
  none.writesFrom = 1;
  // Blocks profile-1 up to and including profile-64. Number 65 would still open, so ending up on
  // the temporary folder shows that the search stops at 64 at the latest.
  for (int n = 1; n <= 64; ++n) none.unopenable.insert(profiles + "/profile-" + std::to_string(n) + ".lock");
  auto temporary = SpreadsheetService::create(none);
  temporary->convertInto("/o/v.html", "ods");
  EXPECT_EQ(profileOf(none.calls[0]), "/tmp/duvo-libreoffice-1");
}

TEST(SpreadsheetService, NoConversionWaitsOnALibreOfficeLeftBehind) {
  const std::string profiles = "/home/u/.cache/duvo-pakkettenlijst/libreoffice";
  // Processes are matched by this whole argument, so it has to be spelled exactly as the service
  // passes it to LibreOffice.
  const std::string onProfile1 = "-env:UserInstallation=file://" + profiles + "/profile-1";
  auto profileOf = [](const FakePlatform::Call& call) { return call.args[0].substr(29); };

  // A run died and left its LibreOffice on profile-1 (the lock went with the run): it is
  // ended, and profile-1 serves. Another program's processes are left alone.
  FailsFirst leftover;
  leftover.writesFrom = 1;
  // Ids 41 and 42 carry the profile's argument, in different positions, and both count as left on
  // it; id 7 does not carry it and must survive.
  leftover.processes = {{41, {"--headless", onProfile1}}, {42, {onProfile1}}, {7, {"vim", "notes"}}};
  SpreadsheetService::create(leftover)->convertInto("/o/v.html", "ods");
  EXPECT_THAT(leftover.ended, ::testing::UnorderedElementsAre(41, 42));
  EXPECT_EQ(profileOf(leftover.calls[0]), profiles + "/profile-1");

  // One that will not go: the next profile.
  struct Unkillable : FailsFirst {
    // Records the request but leaves the process in the list, so the service finds it still there
    // after trying to end it and has to give up this profile.
    void endProcess(long id) noexcept override { ended.push_back(id); }
  } stuck;
  stuck.writesFrom = 1;
  stuck.processes = {{41, {onProfile1}}};
  SpreadsheetService::create(stuck)->convertInto("/o/v.html", "ods");
  EXPECT_EQ(profileOf(stuck.calls[0]), profiles + "/profile-2");

  // At the time limit, whatever still runs on the profile is ended and the profile set aside.
  struct Hangs : FailsFirst {
    // Adds process 99 during the run, so it was not there when the profile was taken and can only
    // be found by the clean-up after the time limit. The result is flagged as timed out, with
    // signal 9.
    ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& wd) override {
      FakePlatform::run(program, args, wd);
      processes[99] = {args[0]};  // the office itself, gone from the launcher's group
      return {137, "", "", true, false, 9};
    }
  } hangs;
  hangs.directories[profiles + "/profile-1"];
  // The parent's listing and the entry for the folder itself are separate in the fake; this one is
  // what a search through the profiles folder sees.
  hangs.directories[profiles] = {"profile-1"};
  try {
    SpreadsheetService::create(hangs)->convertInto("/o/v.html", "ods");
    ADD_FAILURE() << "a conversion past its time limit succeeded";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.kind, ConversionError::Kind::timedOut);
  }
  // The office outlives the launcher that was killed, so ending the run alone is not enough: the
  // profile's processes are looked up again and ended before the folder is renamed.
  EXPECT_EQ(hangs.ended, std::vector<long>{99});
  ASSERT_EQ(hangs.renamed.size(), 1u);
  EXPECT_THAT(hangs.renamed[0].second, ::testing::StartsWith(profiles + "/profile-1.broken-"));
}

// No executable is registered, so the presence check throws before a profile is used or a program
// started.
TEST(SpreadsheetService, MissingSuiteRunsNothing) {
  FakePlatform p;
  auto service = SpreadsheetService::create(p);
  EXPECT_THROW(service->toODS("/tmp/a.html"), LocalServiceNotPresentException);
  EXPECT_TRUE(p.calls.empty());
}

TEST(SpreadsheetService, RealConversionKeepsTheTexts) {
  auto& service = SpreadsheetService::instance();
#ifdef _WIN32
  // Windows builds are tested under Wine, where no office suite is installed.
  try {
    // A missing suite is reported by an exception, which only the Windows build turns into a skip;
    // elsewhere it passes out of the test and fails it.
    service.isPresent();
  } catch (const LocalServiceNotPresentException& e) {
    GTEST_SKIP() << e.what();
  }
#endif
  if (!service.isPresent()) GTEST_SKIP() << "soffice found but not a file";
  // A random suffix keeps test runs at the same moment out of each other's folder.
  const fs::path dir =
      fs::temp_directory_path() / ("duvo-convert-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path html = dir / "lijst.html";
  // The stream is a temporary, closed and flushed at the end of this statement, so LibreOffice
  // reads a complete file. Accents, a sharp s and the escaped characters "<", ">" and "&" are
  // there to show that encoding and entities survive the import.
  std::ofstream(html) << "<table border=1>\n<tr><td>Crème brûlée</td><td>Één</td></tr>\n"
                         "<tr bgcolor=\"orange\"><td>Affiche &lt;A2&gt; &amp; "
                         "poster</td><td>ß</td></tr>\n</table>\n";
  const std::string ods = service.toODS(html.string());
  const std::string xlsx = service.toXLSX(html.string());
  EXPECT_EQ(ods, (dir / "lijst.ods").string());
  for (const std::string& copy : {ods, xlsx}) {
    SCOPED_TRACE(copy);
    Spreadsheet book{copy};
    book.read().get();
    const auto sheet = book.getFirstSheet();
    EXPECT_EQ(sheet->data, (Sheet::Rows{{"Crème brûlée", "Één"}, {"Affiche <A2> & poster", "ß"}}));
    // Row 1, column 0 is the first cell of the orange row. The colour is written with its alpha
    // first: FF, then FFA500 for the HTML name "orange".
    EXPECT_EQ(sheet->style[1][0].backgroundColor, "FFFFA500");
  }
  fs::remove_all(dir);
}

#ifndef _WIN32
// Both copies of a list from one LibreOffice: the same cells, texts and colours as a plain
// conversion gives, with the layout added. Where the macro fails (here: the ods copy's name is
// a folder's) the conversion fails with its words, and no copy is left.
TEST_F(RealProfiles, ListCopiesFromOneImport) {
  auto service = SpreadsheetService::create(realPlatform());
  const fs::path html = work.path / "vorn.html";
  std::ofstream(html) << "<table border=1>\n<thead><tr><th bgcolor=\"yellow\">Duvo Pakket Inhoud Week 1</th>"
                         "<th bgcolor=\"yellow\">Verdeling</th></tr></thead>\n<tbody>\n"
                         "<tr bgcolor=\"orange\"><td>Pakket 1 – Crème</td><td></td></tr>\n"
                         "<tr><td>Affiche &lt;A2&gt; &amp; poster</td><td>2x winkel 1</td></tr>\n"
                         "<tr><td>Een tekst die veel langer is dan de breedste kolom die de lijst heeft, zodat "
                         "hij over meer dan een regel loopt, en dan nog een stuk om het zeker te maken</td>"
                         "<td>1x</td></tr>\n</tbody></table>\n";
  SpreadsheetService::ListLayout layout;
  layout.sheetName = "Pakkettenlijst";
  layout.pageFooter = "Pagina &P van &N";
  layout.widestColumn = 6000;  // 6 cm: the long text wraps
  const SpreadsheetService::ListCopies copies = service->listCopies(html.string(), layout);
  // Rows as high as their text, set after the widths: one line each, the long text's its
  // own lines (read back with openpyxl and from the ods's row styles).
  if (testing::runCommand("/usr/bin/python3 -c 'import openpyxl'").status == 0) {
    std::string said;
    const std::vector<double> rows = testing::xlsxRowHeights("/usr/bin/python3", copies.xlsx, 4, &said);
    ASSERT_EQ(rows.size(), 4u) << said;
    // Heights are in points. The heading and the two short rows stay below 20, room for one line,
    // while the long text in a column of at most 6 cm has to exceed 24.
    for (int r = 0; r < 3; ++r) EXPECT_LT(rows[static_cast<std::size_t>(r)], 20.0) << "row " << r + 1;
    EXPECT_GT(rows[3], 24.0);
  }
  // An ods file is a zip archive whose content.xml holds the row styles. No row may have a fixed
  // height, since such a row would not grow with its text.
  const auto odsRows = testing::runCommand("unzip -p '" + copies.ods + "' content.xml");
  EXPECT_THAT(odsRows.out, ::testing::HasSubstr("style:use-optimal-row-height=\"true\""));
  EXPECT_THAT(odsRows.out, ::testing::Not(::testing::HasSubstr("style:use-optimal-row-height=\"false\"")));
  EXPECT_EQ(copies.ods, (work.path / "vorn.ods").string());
  EXPECT_EQ(copies.xlsx, (work.path / "vorn.xlsx").string());
  EXPECT_FALSE(fs::exists(work.path / "vorn.ods.report"));
  const fs::path plain = work.path / "plain";
  fs::create_directory(plain);
  for (const char* extension : {"ods", "xlsx"}) {
    SCOPED_TRACE(extension);
    // The same HTML through the plain conversion, written to another folder so that it does not
    // overwrite the laid-out copies, serves as the reference for cells and colours.
    const std::string other = service->convertInto(html.string(), extension, plain.string());
    Spreadsheet laidOut{(work.path / ("vorn." + std::string(extension))).string()};
    Spreadsheet asImported{other};
    laidOut.read().get();
    asImported.read().get();
    EXPECT_EQ(laidOut.getFirstSheet()->data, asImported.getFirstSheet()->data);
    EXPECT_EQ(laidOut.getFirstSheet()->data[2][0], "Affiche <A2> & poster");
    EXPECT_EQ(laidOut.getFirstSheet()->style[1][0].backgroundColor,
              asImported.getFirstSheet()->style[1][0].backgroundColor);
    EXPECT_EQ(laidOut.getSheets(), std::vector<std::string>{"Pakkettenlijst"});
  }

  // A separate folder, because the successful copies above would otherwise make the check for a
  // missing xlsx meaningless.
  const fs::path again = work.path / "again";
  fs::create_directory(again);
  fs::copy_file(html, again / "vorn.html");
  // A folder under the name of the ods copy makes the macro's write fail with an error of its own,
  // without any need for changed access rights.
  fs::create_directory(again / "vorn.ods");
  try {
    service->listCopies((again / "vorn.html").string(), layout);
    ADD_FAILURE() << "a copy was written over a folder";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.kind, ConversionError::Kind::failed);
    EXPECT_THAT(e.what(), ::testing::HasSubstr("error while writing the ods copy"));
  }
  // The failure must leave the folder that was in the way untouched, and must not leave an xlsx
  // without its ods.
  EXPECT_TRUE(fs::is_directory(again / "vorn.ods"));
  EXPECT_FALSE(fs::exists(again / "vorn.xlsx"));
  EXPECT_FALSE(fs::exists(again / "vorn.ods.report"));
}

TEST_F(RealProfiles, AGarbageRegistryIsHealed) {
  fs::create_directories(profile(1) / "user");
  // This is the file in which LibreOffice keeps a profile's user settings; here it is not even
  // XML. The escape "\x01" ends before the "g", which is not a hexadecimal digit.
  std::ofstream(profile(1) / "user" / "registrymodifications.xcu") << "\x01garbage<<<\xff";
  RealPlatform platform;
  auto service = SpreadsheetService::create(platform);
  const std::string copy = service->convertInto((work.path / "lijst.html").string(), "ods");
  // Checks the outcome only: a non-empty copy, whether it came from profile-1 or from the retry on
  // a fresh profile.
  EXPECT_GT(fs::file_size(copy), 0u);
}

TEST_F(RealProfiles, ALibreOfficeLeftBehindIsEndedNotWaitedOn) {
  // What a killed run leaves: its LibreOffice still on profile-1, here stopped as well, so
  // that a conversion that waited on it would wait for its whole time limit.
  RealPlatform platform;
  // Built with the same URL conversion for paths, since the service recognises a leftover by its
  // exact argument.
  const std::string argument = "-env:UserInstallation=" + fileUrlFromPath(profile(1).string());
  // `setsid` gives the office a session of its own, as if its parent had died, and "&" lets the
  // shell return at once. A status of 0 therefore only says that the shell ran. The process id in
  // the pipe's name keeps parallel test runs apart.
  const std::string start = "setsid soffice '" + argument +
                            "' --headless --norestore '--accept=pipe,name=duvo-leftover-" +
                            std::to_string(::getpid()) + ";urp;' >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(start.c_str()), 0);
  std::vector<long> leftover;
  // Waits up to 600 x 50 ms = 30 seconds for the settings file, a sign that LibreOffice has set up
  // the profile; the extra second after it lets the start settle.
  for (int i = 0; i < 600 && !fs::exists(profile(1) / "user" / "registrymodifications.xcu"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  leftover = platform.processesWithArgument(argument);
  ASSERT_FALSE(leftover.empty()) << "the leftover LibreOffice did not start";
  // A stopped process keeps its id and its hold on the profile but answers nothing, and an
  // ordinary termination request would stay pending until it is continued. Only SIGKILL ends it in
  // this state.
  for (long id : leftover) ::kill(static_cast<pid_t>(id), SIGSTOP);

  auto service = SpreadsheetService::create(platform);
  // Well below the default five minutes, so that a conversion that did wait on the leftover would
  // fail sooner.
  service->setTimeLimit(std::chrono::seconds(90));
  const std::string copy = service->convertInto((work.path / "lijst.html").string(), "ods");
  EXPECT_GT(fs::file_size(copy), 0u);
  EXPECT_TRUE(platform.processesWithArgument(argument).empty());
  // The profile itself was sound, so ending the leftover must be enough: nothing is renamed to a
  // ".broken-" folder.
  EXPECT_EQ(setAside(), 0);
  // Cleans up after a failed check above, which does not end the test; the processes are looked up
  // afresh, so ids that are already gone are not signalled.
  for (long id : platform.processesWithArgument(argument)) ::kill(static_cast<pid_t>(id), SIGKILL);
}

#endif

}  // namespace
}  // namespace duvo
