#include "app/my_home_page_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "pkg_core/extensions/civil_date.h"
#include "pkg_core/platform/real_platform.h"
#include "pkg_core/testing/fake_platform.h"
#include "pkg_core/testing/scratch_folder.h"
#include "pkg_core/testing/stand_in_office.h"
#include "app/run/output_folder.h"
#include "app/run/testing/run_testing.h"
#include "pkg_local_services/services/spreadsheet_service.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Rows = Sheet::Rows;

TEST(PackingListRun, ReadsWritesAndStartsAfreshEachTime) {
  Folder folder;
  const fs::path book = folder.path / MyHomePageState::kWorkbookName;
  fs::copy_file(fs::path(DUVO_EXAMPLES) / MyHomePageState::kWorkbookName, book);
  MyHomePageState state(folder.path.string(), nullptr);
  state._readdata();
  const std::string first = slurp(folder.path / "vorn.html");
  EXPECT_THAT(first,
              ::testing::StartsWith("<table border=1>\n<thead>\n<tr><th  bgcolor=\"yellow\">Duvo "
                                    "Pakket Inhoud Week 19-20 Qel en Umo</th>"));
  EXPECT_EQ(state.lastWritten(), std::vector<std::string>{(folder.path / "vorn.html").string()});
  state._readdata();
  EXPECT_EQ(slurp(folder.path / "vorn.html"), first);

  // The workbook removed: the run ends at the read and the earlier file stays.
  fs::remove(book);
  EXPECT_THROW(state._readdata(), std::runtime_error);
  EXPECT_EQ(slurp(folder.path / "vorn.html"), first);
}

TEST(PackingListRun, FailuresWriteNothingAndSayWhatTheyAreAbout) {
  Folder folder;
  auto writeCsv = [&](const std::string& text) {
    std::ofstream(folder.path / "plan.csv") << text;
    return RunPaths{(folder.path / "plan.csv").string(), folder.path.string()};
  };
  const std::string plan = (folder.path / "plan.csv").string();
  struct Case {
    const char* label;
    std::string csv;
    RunFailure failure;
    std::string message;  ///< as the run reports it
  };
  for (const Case& c : {
           Case{"a single-column header row", "Type\npakket\n", RunFailure::workbookUnreadable,
                plan + ": the header row has 1 column(s); the second column names the packing list"},
           Case{"a package row narrower than 20 columns", "Type,Week\npakket,x\n",
                RunFailure::workbookUnreadable, plan + ": row 2: package row has 2 cells, needs 20"},
           Case{"an empty file", "", RunFailure::workbookEmpty,
                plan + ": the workbook is empty: its first sheet holds nothing"},
           // The list would be empty: last week's list is worth more.
           Case{"no package", "Type,Week\nskip,x\n", RunFailure::noPackages,
                plan + ": no row of the workbook says 'pakket' in column A: the packing list would "
                       "be empty, so nothing was replaced"},
       }) {
    SCOPED_TRACE(c.label);
    MyHomePageState state(writeCsv(c.csv), nullptr);
    const RunOutcome outcome = state.run();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_EQ(entries(folder.path), std::set<std::string>{"plan.csv"});
  }
  // A missing output folder: the run fails naming the path, nothing is created.
  writeCsv(kPlan);
  MyHomePageState lost(RunPaths{plan, (folder.path / "nope").string()}, nullptr);
  const RunOutcome outcome = lost.run();
  EXPECT_EQ(outcome.failure, RunFailure::folderNotWritable);
  EXPECT_THAT(outcome.message, ::testing::HasSubstr((fs::path("nope") / "vorn.html").string()));
  EXPECT_FALSE(fs::exists(folder.path / "nope"));
  // A missing workbook.
  MyHomePageState missing(RunPaths{(folder.path / "weg.csv").string(), folder.path.string()},
                          nullptr);
  EXPECT_EQ(missing.run().failure, RunFailure::workbookMissing);
}

TEST(PackingListRun, ReplacesAllThreeFilesOrNone) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> writes;
    std::string failure;  ///< "" for success; else the message's end after the folder
  };
  const std::string said =
      ": Error: Please verify input parameters... (SfxBaseModel::impl_store failed) (nothing "
      "was replaced)";
  for (const Case& c : {
           Case{"writes both", {{"ods", "PK ods"}, {"xlsx", "PK xlsx"}}, ""},
           Case{"writes the same bytes as last week", {{"ods", "last week's vorn.ods"}, {"xlsx", "last week's vorn.xlsx"}}, ""},
           Case{"writes nothing", {}, "vorn.ods and FOLDER/vorn.xlsx" + said},
           Case{"writes an empty ods", {{"ods", ""}, {"xlsx", "PK"}}, "vorn.ods" + said},
           Case{"writes only the ods", {{"ods", "PK ods"}}, "vorn.xlsx" + said},
       }) {
    SCOPED_TRACE(c.name);
    Folder folder;
    std::ofstream(folder.path / "plan.csv") << kPlan;
    lastWeek(folder.path);
    ScriptedOffice office;
    office.writes = c.writes;
    auto converter = SpreadsheetService::create(office);
    MyHomePageState state(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                          converter.get());
    std::vector<RunStep> steps;
    state.setStepObserver([&](RunStep step) { steps.push_back(step); });
    const RunOutcome outcome = state.run();
    std::vector<std::string> three;
    for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"})
      three.push_back((folder.path / name).string());
    if (c.failure.empty()) {
      EXPECT_TRUE(outcome.ok) << outcome.message;
      EXPECT_EQ(steps, (std::vector<RunStep>{RunStep::read, RunStep::header, RunStep::group,
                                             RunStep::write, RunStep::convertToOds,
                                             RunStep::done}));
      EXPECT_EQ(outcome.packageCount, 1u);
      EXPECT_EQ(outcome.contentCount, 1u);
      EXPECT_EQ(outcome.written, three);
      EXPECT_EQ(slurp(folder.path / "vorn.ods"), c.writes.at("ods"));
      EXPECT_THAT(slurp(folder.path / "vorn.html"), ::testing::HasSubstr("Doos 1"));
    } else {
      const std::string prefix = "LibreOffice did not write " + folder.path.string() + kSeparator;
      std::string failure = c.failure;
      if (const auto at = failure.find("FOLDER/"); at != std::string::npos)
        failure.replace(at, 7, folder.path.string() + kSeparator);
      EXPECT_EQ(outcome.message, prefix + failure);
      EXPECT_EQ(outcome.failure, RunFailure::conversionFailed);
      EXPECT_TRUE(outcome.written.empty());
      for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"})
        EXPECT_EQ(slurp(folder.path / name), std::string("last week's ") + name);
    }
    EXPECT_EQ(office.calls.size(), 2u);
    // The run's private folder is gone, however it ended.
    EXPECT_EQ(entries(folder.path),
              (std::set<std::string>{"plan.csv", "vorn.html", "vorn.ods", "vorn.xlsx"}));
  }
}

std::string odsWorkbook(const std::vector<std::pair<std::string, Rows>>& sheets) {
  return testing::makeZip(testing::odsMembers(testing::odsTables(sheets)));
}

Rows planning(const std::vector<std::string>& packages) {
  Rows rows = {row("Type", {{1, "Week 21-22"}})};
  for (const std::string& name : packages) {
    rows.push_back(row("pakket", {{1, "wk"}, {8, name}, {20, "Marketing"}}));
    rows.push_back(row("inhoud", {{1, "wk"}, {10, "Affiche " + name}, {15, "1x"}}));
  }
  return rows;
}

// The window stays open all week: each press reads the workbook as it is at that moment,
// whatever became of its sheets, and says which sheet it read.
TEST(PackingListRun, EachRunReadsTheWorkbookAsItIsNow) {
  Folder folder;
  const fs::path book = folder.path / "planning.ods";
  auto save = [&](const std::vector<std::pair<std::string, Rows>>& sheets) {
    std::ofstream(book, std::ios::binary) << odsWorkbook(sheets);
  };
  save({{"Planning wk 19-20", planning({"P1", "P2", "P3", "P4"})}});
  MyHomePageState state(RunPaths{book.string(), folder.path.string()}, nullptr);
  RunOutcome outcome = state.run();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.sheet, "Planning wk 19-20");
  EXPECT_EQ(outcome.workbook, book.string());
  EXPECT_EQ(outcome.packageCount, 4u);

  struct Case {
    const char* label;
    std::vector<std::pair<std::string, Rows>> sheets;
    std::string sheet;
    std::size_t packages;
  };
  for (const Case& c : {
           Case{"renamed, fewer rows", {{"Planning wk 21-22", planning({"N1"})}}, "Planning wk 21-22", 1},
           Case{"another sheet put first",
                {{"Archief", planning({"A1", "A2"})}, {"Planning wk 21-22", planning({"N1"})}},
                "Archief", 2},
           Case{"that sheet deleted", {{"Planning wk 21-22", planning({"N1", "N2", "N3"})}},
                "Planning wk 21-22", 3},
       }) {
    SCOPED_TRACE(c.label);
    save(c.sheets);
    outcome = state.run();
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.sheet, c.sheet);
    EXPECT_EQ(outcome.packageCount, c.packages);
    EXPECT_EQ(outcome.contentCount, c.packages);
    const std::string html = slurp(folder.path / "vorn.html");
    EXPECT_THAT(html, ::testing::Not(::testing::HasSubstr("P4")));
  }
  // The file replaced by a csv of the same name is read as what it is now.
  fs::remove(book);
  EXPECT_EQ(state.run().failure, RunFailure::workbookMissing);
}

// A workbook that yields no package, or that is the list itself, does not pass for this
// week's list.
TEST(PackingListRun, AWrongPickIsToldApartFromAGoodList) {
  Folder folder;
  lastWeek(folder.path);
  // Another layout: no package, so nothing is replaced and the run says why.
  const fs::path other = folder.path / "adressen.csv";
  std::ofstream(other) << "Naam,Adres\nJan,Spui 1\n";
  MyHomePageState state(RunPaths{other.string(), folder.path.string()}, nullptr);
  const RunOutcome empty = state.run();
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.failure, RunFailure::noPackages);
  EXPECT_EQ(empty.message, other.string() + ": no row of the workbook says 'pakket' in column A: the "
                                            "packing list would be empty, so nothing was replaced");
  EXPECT_TRUE(empty.sheets.empty());
  for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"})
    EXPECT_EQ(slurp(folder.path / name), std::string("last week's ") + name);

  // The run's own files, by name or as the same file under another name: refused before
  // anything is read or written.
  lastWeek(folder.path);
  std::vector<fs::path> own = {folder.path / "vorn.xlsx", folder.path / "vorn.ods"};
#ifndef _WIN32
  fs::create_hard_link(folder.path / "vorn.xlsx", folder.path / "kopie.xlsx");
  fs::create_symlink(folder.path / "vorn.ods", folder.path / "link.ods");
  own.push_back(folder.path / "kopie.xlsx");
  own.push_back(folder.path / "link.ods");
#endif
  for (const fs::path& workbook : own) {
    SCOPED_TRACE(workbook.string());
    ScriptedOffice office;
    auto converter = SpreadsheetService::create(office);
    MyHomePageState mine(RunPaths{workbook.string(), folder.path.string()}, converter.get());
    const RunOutcome refused = mine.run();
    EXPECT_EQ(refused.failure, RunFailure::workbookIsPackingList);
    EXPECT_THAT(refused.message, ::testing::HasSubstr("the packing list itself"));
    EXPECT_TRUE(office.calls.empty());
    for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"})
      EXPECT_EQ(slurp(folder.path / name), std::string("last week's ") + name);
  }
  // A file named like the list in another folder is a workbook like any other.
  EXPECT_EQ(packingListFileOf((folder.path / "vorn.xlsx").string(), (folder.path / "uit").string(),
                              realPlatform()),
            "");
}

// The planning on the second sheet, addresses on the first: the first sheet is read, as
// always, but its empty list replaces nothing and the failure names the sheet with the
// planning; the sheet is chosen by name or by number.
TEST(PackingListRun, TheSheetWithThePlanningIsNamedOrChosen) {
  Folder folder;
  lastWeek(folder.path);
  const fs::path book = folder.path / "adressen eerst.xlsx";
  fs::copy_file(fs::path(DUVO_RUN_TESTDATA) / "adressen eerst.xlsx", book);
  MyHomePageState state(RunPaths{book.string(), folder.path.string()}, nullptr);
  RunOutcome outcome = state.run();
  EXPECT_EQ(outcome.failure, RunFailure::noPackages);
  EXPECT_EQ(outcome.sheetRead, "Adressen");
  EXPECT_EQ(outcome.sheets, (std::vector<SheetPackages>{{"Planning wk 19-20", 36, 2}}));
  EXPECT_THAT(outcome.message, ::testing::HasSubstr("no row of sheet 'Adressen' of the workbook says 'pakket'"));
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's vorn.html");

  for (const std::string sheet : {"Planning wk 19-20", "2"}) {
    SCOPED_TRACE(sheet);
    state.setSheet(sheet);
    outcome = state.run();
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.sheet, "Planning wk 19-20");
    EXPECT_EQ(outcome.packageCount, 36u);
  }
  EXPECT_EQ(slurp(folder.path / "vorn.html"), slurp(fs::path(DUVO_EXAMPLES) / "expected-vorn.html"));
  for (const std::string sheet : {"Planning", "3", "0"}) {
    SCOPED_TRACE(sheet);
    state.setSheet(sheet);
    outcome = state.run();
    EXPECT_EQ(outcome.failure, RunFailure::noSuchSheet);
    EXPECT_EQ(outcome.message, book.string() + ": the workbook has no sheet '" + sheet +
                                   "' (its sheets: 'Adressen', 'Planning wk 19-20'); nothing was replaced");
  }
  // The same workbook keeps its sheet; another starts again from its first.
  state.setWorkbook(book.string());
  EXPECT_EQ(state.sheet(), "0");
  fs::copy_file(book, folder.path / "ander.xlsx");
  state.setWorkbook((folder.path / "ander.xlsx").string());
  EXPECT_EQ(state.sheet(), "");
}

// Last week's workbook saved under this week's name: the list is made, and the outcome says
// which weeks the name and the heading name, and how far the calendar is past them.
TEST(PackingListRun, TheWeekOfTheListIsSaid) {
  Folder folder;
  const fs::path renamed = folder.path / "DUVO DC POS winkelmateriaal wk 51-52 Qel en Umo 2022.xlsx";
  fs::copy_file(fs::path(DUVO_EXAMPLES) / MyHomePageState::kWorkbookName, renamed);
  struct Case {
    fs::path workbook;
    std::int64_t today;
    bool namesDiffer;
    bool past;
    int now;
  };
  const fs::path example = fs::path(DUVO_EXAMPLES) / MyHomePageState::kWorkbookName;
  for (const Case& c : {Case{renamed, daysFromCivil(2022, 5, 12), true, false, 19},
                        Case{example, daysFromCivil(2022, 5, 19), false, false, 20},
                        Case{example, daysFromCivil(2022, 5, 23), false, true, 21},
                        Case{example, daysFromCivil(2022, 6, 1), false, true, 22},
                        Case{renamed, daysFromCivil(2022, 12, 21), true, true, 51}}) {
    SCOPED_TRACE(c.workbook.filename().string() + " " + std::to_string(c.now));
    RunSettings settings{folder.path.string(), nullptr};
    settings.today = c.today;
    const RunOutcome outcome =
        runPackingList(ChosenWorkbook::at(c.workbook.string(), realPlatform()), settings, realPlatform(), StopToken{});
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.weeks.heading, "19-20");
    EXPECT_EQ(outcome.weeks.fileName, c.namesDiffer ? "51-52" : "19-20");
    EXPECT_EQ(outcome.weeks.namesDiffer, c.namesDiffer);
    EXPECT_EQ(outcome.weeks.past, c.past);
    EXPECT_EQ(outcome.weeks.now, c.now);
    EXPECT_EQ(outcome.weekDoubt(), c.namesDiffer || c.past);
  }
}

// Excel's Dutch "CSV (puntkomma)" export of the example workbook (semicolons, decimal commas,
// Windows-1252) gives the same list as the workbook itself.
TEST(PackingListRun, ASemicolonCsvGivesTheListOfItsWorkbook) {
  Folder folder;
  const fs::path csv = fs::path(DUVO_EXAMPLES) /
                       "DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.csv";
  MyHomePageState state(RunPaths{csv.string(), folder.path.string()}, nullptr);
  const RunOutcome outcome = state.run();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.packageCount, 36u);
  EXPECT_EQ(slurp(folder.path / "vorn.html"),
            slurp(fs::path(DUVO_EXAMPLES) / "expected-vorn.html"));
}

// A copy open in another program (its lock file beside it) stops the run before anything is
// written, naming the file and who has it open; the user may replace it anyway.
TEST(PackingListRun, AFileOpenElsewhereIsNamedAndCanBeReplacedAnyway) {
  struct Case {
    const char* lockName;
    std::string lock;
    std::string message;
  };
  for (const Case& c : {
           Case{".~lock.vorn.ods#", "U,Jan Jansen,pc12,16.12.2026 10:12,file:///home/jan/.config;",
                "vorn.ods is open in LibreOffice (Jan Jansen on pc12): close it and start again"},
           Case{".~lock.vorn.html#", "", "vorn.html is open in LibreOffice: close it and start again"},
           Case{"~$vorn.xlsx", std::string("\x04Piet") + std::string(50, ' '),
                "vorn.xlsx is open in Excel (Piet): close it and start again"},
       }) {
    SCOPED_TRACE(c.lockName);
    Folder folder;
    std::ofstream(folder.path / "plan.csv") << kPlan;
    lastWeek(folder.path);
    std::ofstream(folder.path / c.lockName, std::ios::binary) << c.lock;
    ScriptedOffice office;
    office.writes = {{"ods", "PK ods"}, {"xlsx", "PK xlsx"}};
    auto converter = SpreadsheetService::create(office);
    MyHomePageState state(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                          converter.get());
    const RunOutcome refused = state.run();
    EXPECT_EQ(refused.failure, RunFailure::copyOpen);
    EXPECT_EQ(refused.message, c.message);
    EXPECT_TRUE(office.calls.empty());
    EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's vorn.html");

    state.setReplaceOpenFiles(true);
    EXPECT_TRUE(state.run().ok);
    EXPECT_EQ(slurp(folder.path / "vorn.ods"), "PK ods");
    // The lock that was overridden is gone with it: the next run does not stop on it again.
    EXPECT_FALSE(fs::exists(folder.path / c.lockName));
    state.setReplaceOpenFiles(false);
    EXPECT_TRUE(state.run().ok);
  }
}

// What runs that died left behind goes with the next run in the folder.
TEST(PackingListRun, LeftoversOfDeadRunsAreRemoved) {
  Folder folder;
  std::ofstream(folder.path / "plan.csv") << kPlan;
  // A run that died before publishing: its private folder (with a run's mark) goes.
  fs::create_directories(folder.path / ".duvo-run-0123abcd" / "sub");
  std::ofstream(folder.path / ".duvo-run-0123abcd" / ".duvo-run") << "mark";
  std::ofstream(folder.path / ".duvo-run-0123abcd" / "vorn.html") << "half";
  // A folder of the user's that happens to be named alike: kept.
  fs::create_directories(folder.path / ".duvo-run-mine");
  std::ofstream(folder.path / ".duvo-run-mine" / "notes.txt") << "mine";
  std::ofstream(folder.path / "lu12345abc.tmp");
  fs::last_write_time(folder.path / "lu12345abc.tmp",
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  std::ofstream(folder.path / "lu999fresh.tmp");  // a LibreOffice saving right now: kept
  std::ofstream(folder.path / "lu777full.tmp") << "data";  // not empty: kept
  MyHomePageState state(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                        nullptr);
  EXPECT_TRUE(state.run().ok);
  EXPECT_EQ(entries(folder.path), (std::set<std::string>{"plan.csv", "vorn.html", ".duvo-run-mine",
                                                          "lu999fresh.tmp", "lu777full.tmp"}));
}

// The real file system, whose Nth rename fails (and with `after`, every one after it), as an
// I/O error, or a colleague's chmod of the folder while the files are put in place, makes them.
struct FailingRenames : RealPlatform {
  int failAt;
  bool after;
  int renames = 0;
  FailingRenames(int failAt, bool after) : failAt(failAt), after(after) {}
  // Steps in the folder go through renameFile, where the failures are.
  std::unique_ptr<OpenFolder> openFolder(const std::string& path) override {
    return Platform::openFolder(path);
  }
  void renameFile(const std::string& from, const std::string& to) override {
    ++renames;
    if (renames == failAt || (after && renames > failAt)) {
      throw fs::filesystem_error("cannot replace file", fs::path(to),
                                 std::make_error_code(std::errc::io_error));
    }
    RealPlatform::renameFile(from, to);
  }
};

// Last week's files are never lost: whichever rename fails, each of the three is last week's
// or this week's, never missing; when the way back fails too, the message says which are this
// week's and where last week's are kept, and the next run puts them back.
TEST(PackingListRun, APublishThatFailsLosesNothing) {
  ScriptedOffice office;
  office.writes = {{"ods", "new ods"}, {"xlsx", "new xlsx"}};
  auto converter = SpreadsheetService::create(office);
  // Renames 1 to 3 put the files in place; the way back comes after them.
  for (int failAt = 1; failAt <= 4; ++failAt) {
    for (const bool wayBackFails : {false, true}) {
      SCOPED_TRACE("rename " + std::to_string(failAt) + (wayBackFails ? " and all after" : ""));
      Folder folder;
      std::ofstream(folder.path / "plan.csv") << kPlan;
      lastWeek(folder.path);
      FailingRenames platform(failAt, wayBackFails);
      MyHomePageState state(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                            converter.get(), platform);
      const RunOutcome outcome = state.run();
      if (failAt == 4) {  // all three were in place before anything failed
        EXPECT_TRUE(outcome.ok) << outcome.message;
        continue;
      }
      EXPECT_EQ(outcome.failure, RunFailure::folderNotWritable);
      int lastWeeks = 0;
      for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"}) {
        const std::string text = slurp(folder.path / name);
        EXPECT_FALSE(text.empty()) << name << " is missing";
        lastWeeks += text == std::string("last week's ") + name;
      }
      if (!wayBackFails || failAt == 1) {
        EXPECT_EQ(lastWeeks, 3);
        EXPECT_THAT(outcome.message, ::testing::EndsWith("(nothing was replaced)"));
        continue;
      }
      EXPECT_EQ(lastWeeks, 3 - (failAt - 1));
      EXPECT_EQ(outcome.replaced.size(), static_cast<std::size_t>(failAt - 1));
      EXPECT_THAT(outcome.replaced, ::testing::Contains("vorn.html"));
      EXPECT_THAT(outcome.message, ::testing::HasSubstr("vorn.html"));
      EXPECT_THAT(outcome.message, ::testing::HasSubstr("this week's"));
      EXPECT_THAT(outcome.message, ::testing::HasSubstr("put back by the next run"));
      // The next run that takes the folder first puts last week's files back.
      MyHomePageState next(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                           nullptr);
      const RunOutcome after = next.run();
      EXPECT_TRUE(after.ok) << after.message;
      EXPECT_EQ(slurp(folder.path / "vorn.ods"), "last week's vorn.ods");
      EXPECT_EQ(slurp(folder.path / "vorn.xlsx"), "last week's vorn.xlsx");
      for (const auto& e : fs::directory_iterator(folder.path))
        EXPECT_FALSE(e.path().filename().string().starts_with(".duvo-run-")) << e.path();
    }
  }
}

// A full disk is named as one, with the folder whose disk it is, and a folder the run cannot
// write in is named as the user's folder, never as the run's private one.
TEST(PackingListRun, AFullDiskAndAnUnwritableFolderAreNamed) {
  struct Failing : RealPlatform {
    std::errc writeFails{}, folderFails{};
    // Steps in the folder go through the calls below, where the failures are.
    std::unique_ptr<OpenFolder> openFolder(const std::string& path) override {
      return Platform::openFolder(path);
    }
    void writeFile(const std::string& path, std::string_view bytes) override {
      if (writeFails != std::errc{})
        throw fs::filesystem_error("cannot write file", fs::path(path), std::make_error_code(writeFails));
      RealPlatform::writeFile(path, bytes);
    }
    std::string makeFolderIn(const std::string& parent, const std::string& prefix) override {
      if (folderFails != std::errc{})
        throw fs::filesystem_error("cannot make a folder", fs::path(parent) / (prefix + "5eed"),
                                   std::make_error_code(folderFails));
      return RealPlatform::makeFolderIn(parent, prefix);
    }
  };
  ScriptedOffice office;
  office.nextResult.err =
      "Error: Please verify input parameters... (SfxBaseModel::impl_store <file:///tmp/x/vorn.ods> "
      "failed: 0x507(Error Area:Io Class:Space Code:7))\n";
  auto fullTemporaryDisk = SpreadsheetService::create(office);
  std::string temporary = fs::temp_directory_path().string();
  while (temporary.size() > 1 && (temporary.back() == '/' || temporary.back() == '\\')) temporary.pop_back();

  struct Case {
    const char* label;
    std::errc writeFails, folderFails;
    SpreadsheetService* converter;
    RunFailure failure;
    std::string fullFolder;  ///< "" for the output folder
    const char* workbook = "plan.csv";
  };
  Folder folder;
  std::ofstream(folder.path / "plan.csv") << kPlan;
  std::ofstream(folder.path / "plan.xls") << "a workbook of an older kind";
  lastWeek(folder.path);
  const std::string out = folder.path.string();
  for (const Case& c : {
           Case{"no space for the list", std::errc::no_space_on_device, {}, nullptr, RunFailure::diskFull, ""},
           Case{"no space for the private folder", {}, std::errc::no_space_on_device, nullptr,
                RunFailure::diskFull, ""},
           Case{"no space for LibreOffice's copies", {}, {}, fullTemporaryDisk.get(),
                RunFailure::diskFull, temporary},
           Case{"no space for LibreOffice's import", {}, {}, fullTemporaryDisk.get(),
                RunFailure::diskFull, temporary, "plan.xls"},
           Case{"a folder we may not write in", {}, std::errc::permission_denied, nullptr,
                RunFailure::folderNotWritable, ""},
       }) {
    SCOPED_TRACE(c.label);
    Failing platform;
    platform.writeFails = c.writeFails;
    platform.folderFails = c.folderFails;
    MyHomePageState state(RunPaths{(folder.path / c.workbook).string(), out}, c.converter, platform);
    const RunOutcome outcome = state.run();
    EXPECT_EQ(outcome.failure, c.failure) << outcome.message;
    EXPECT_THAT(outcome.message, ::testing::Not(::testing::HasSubstr(".duvo-run-")));
    if (c.failure == RunFailure::diskFull) {
      const std::string full = c.fullFolder.empty() ? out : c.fullFolder;
      EXPECT_EQ(outcome.fullFolder, full);
      EXPECT_EQ(outcome.message,
                "no space left on " + full + ": free space and start again (nothing was replaced)");
    } else {
      EXPECT_EQ(outcome.message, "cannot write in " + out + ": " +
                                     std::make_error_code(c.folderFails).message() +
                                     " (nothing was replaced)");
    }
    EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's vorn.html");
  }
}

#ifndef _WIN32
// An office program that blocks: a stop from another thread ends it with what it started,
// removes the run's private folder and replaces nothing.
// An office program that blocks until it is stopped.
// A sleep of this test process alone, so that other runs on the machine are not counted.
const std::string kSleeper = "611." + std::to_string(::getpid());

struct BlockingOffice : testing::StandInOffice {
  BlockingOffice() : StandInOffice("sleep " + kSleeper + " & wait") {}
};

bool sleeperRunning() {
  return std::system(("pgrep -f '^sleep " + kSleeper + "$' >/dev/null").c_str()) == 0;
}

TEST(PackingListRun, AStopEndsLibreOfficeAndReplacesNothing) {
  BlockingOffice office;
  Folder folder;
  std::ofstream(folder.path / "plan.csv") << kPlan;
  lastWeek(folder.path);
  auto converter = SpreadsheetService::create(office);
  MyHomePageState state(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                        converter.get(), office);
  std::promise<void> converting;
  state.setStepObserver([&](RunStep step) {
    if (step == RunStep::convertToOds) converting.set_value();
  });
  auto run = std::async(std::launch::async, [&] { return state.run(); });
  converting.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  state.stop();
  const RunOutcome outcome = run.get();
  EXPECT_EQ(outcome.failure, RunFailure::stopped);
  EXPECT_EQ(outcome.message, "stopped: nothing was replaced");
  EXPECT_FALSE(sleeperRunning());
  EXPECT_EQ(entries(folder.path),
            (std::set<std::string>{"plan.csv", "vorn.html", "vorn.ods", "vorn.xlsx"}));
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's vorn.html");

  // A stop asked for between runs holds for the next one, unless it is forgotten; the run
  // after a stop starts afresh: an office that now ends at once lets it through to its check.
  state.setStepObserver(nullptr);
  state.stop();
  EXPECT_EQ(state.run().failure, RunFailure::stopped);
  state.stop();
  state.forgetStop();
  office.script = "exit 1";
  const RunOutcome next = state.run();
  EXPECT_EQ(next.failure, RunFailure::conversionFailed) << next.message;
}

// A second run in the same folder waits for the first and says so; both succeed.
TEST(PackingListRun, OneRunAtATimeInAFolder) {
  BlockingOffice slow;
  slow.script = "sleep 1; echo PK > vorn.ods; echo PK > vorn.xlsx";
  Folder folder;
  std::ofstream(folder.path / "plan.csv") << kPlan;
  auto converter = SpreadsheetService::create(slow);
  MyHomePageState first(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                        converter.get(), slow);
  MyHomePageState second(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                         converter.get(), slow);
  std::promise<void> converting;
  first.setStepObserver([&](RunStep step) {
    if (step == RunStep::convertToOds) converting.set_value();
  });
  std::vector<RunStep> steps;
  second.setStepObserver([&](RunStep step) { steps.push_back(step); });
  auto one = std::async(std::launch::async, [&] { return first.run(); });
  converting.get_future().wait();
  const RunOutcome two = second.run();
  EXPECT_TRUE(one.get().ok);
  EXPECT_TRUE(two.ok) << two.message;
  EXPECT_EQ(steps, (std::vector<RunStep>{RunStep::read, RunStep::header, RunStep::group,
                                         RunStep::waitForFolder, RunStep::write,
                                         RunStep::convertToOds, RunStep::done}));
}
#endif

// A share whose file system refuses to lock a folder: a lock file in it keeps runs apart
// instead, and the outcome says so; one that refuses both gets no run, unless the user said
// that one run at a time uses it.
TEST(PackingListRun, AFolderThatCannotBeLockedUsesALockFile) {
  struct Share : RealPlatform {
    bool fileLocks = true;
    bool withoutLocks = false;
    // The folder's locks go through the lock calls below.
    std::unique_ptr<OpenFolder> openFolder(const std::string& path) override {
      return Platform::openFolder(path);
    }
    std::optional<std::string> env(std::string_view name) const override {
      if (name == "DUVO_WITHOUT_LOCKS" && withoutLocks) return "1";
      return RealPlatform::env(name);
    }
    std::unique_ptr<FileLock> tryLockFolder(const std::string& path) override {
      throw std::filesystem::filesystem_error("cannot lock folder", path,
                                              std::make_error_code(std::errc::no_lock_available));
    }
    std::unique_ptr<FileLock> tryLockFile(const std::string& path) override {
      if (!fileLocks)
        throw std::filesystem::filesystem_error("cannot lock file", path,
                                                std::make_error_code(std::errc::no_lock_available));
      return RealPlatform::tryLockFile(path);
    }
  } share;
  Folder folder;
  std::ofstream(folder.path / "plan.csv") << kPlan;
  const ChosenWorkbook plan = ChosenWorkbook::at((folder.path / "plan.csv").string(), realPlatform());
  const RunSettings settings{folder.path.string()};

  RunOutcome outcome = runPackingList(plan, settings, share, {});
  EXPECT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.folderGuard, FolderGuard::lockFile);

  {  // another run holds the lock file: this one waits for it
    const auto other = share.tryLockFile((folder.path / OutputFolder::kLockFile).string());
    StopSource stop;
    outcome = runPackingList(plan, settings, share, stop.token(), [&](RunStep step) {
      if (step == RunStep::waitForFolder) stop.requestStop();
    });
    EXPECT_EQ(outcome.failure, RunFailure::stopped) << outcome.message;
  }

  share.fileLocks = false;
  std::ofstream(folder.path / "vorn.html") << "last week's";
  outcome = runPackingList(plan, settings, share, {});
  EXPECT_EQ(outcome.failure, RunFailure::folderNotLockable) << outcome.message;
  EXPECT_THAT(outcome.message, ::testing::HasSubstr("DUVO_WITHOUT_LOCKS=1"));
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week's");

  share.withoutLocks = true;
  outcome = runPackingList(plan, settings, share, {});
  EXPECT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.folderGuard, FolderGuard::none);
}

#ifndef _WIN32
// An office program that never ends: each conversion is ended at the time limit, with what it
// started, and the run fails naming the copy and the limit.
TEST(PackingListRun, AConversionPastItsTimeLimitIsEndedAndNamed) {
  BlockingOffice office;
  Folder folder;
  std::ofstream(folder.path / "plan.csv")
      << "Type,Week\npakket,x,,,,,,,Doos 1,,,,,,,,,,,t\n";
  auto converter = SpreadsheetService::create(office);
  converter->setTimeLimit(std::chrono::milliseconds(300));
  MyHomePageState state(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                        converter.get(), office);
  const RunOutcome outcome = state.run();
  EXPECT_EQ(outcome.message, "LibreOffice did not write " + (folder.path / "vorn.ods").string() +
                                 " and " + (folder.path / "vorn.xlsx").string() +
                                 " within 300 ms: it was stopped (nothing was replaced)");
  EXPECT_EQ(outcome.failure, RunFailure::conversionTimedOut);
  EXPECT_TRUE(state.lastWritten().empty());
  EXPECT_FALSE(fs::exists(folder.path / "vorn.html"));
  EXPECT_FALSE(sleeperRunning());
  EXPECT_EQ(describeDuration(SpreadsheetService::kTimeLimit), "5 minutes");
}
#endif

// A workbook LibreOffice reads for us: an encrypted one is refused with the library's message
// and never handed to LibreOffice; without a converter the format is refused as before.
TEST(PackingListRun, EncryptedWorkbooksAreNotHandedToLibreOffice) {
  Folder folder;
  const fs::path book = folder.path / "geheim.xlsb";
  std::string bytes = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0');
  for (char c : std::string("EncryptionInfo")) bytes += std::string{c, '\0'};
  std::ofstream(book, std::ios::binary) << bytes << std::string(64, '\0');
  testing::FakePlatform office;
  office.executables = {"/usr/bin/soffice"};
  auto converter = SpreadsheetService::create(office);
  MyHomePageState state(RunPaths{book.string(), folder.path.string()}, converter.get());
  try {
    state._readdata();
    ADD_FAILURE() << "an encrypted workbook was read";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              book.string() + ": the workbook is encrypted (password-protected) and of a kind "
                              "LibreOffice reads for us (xlsb), which is not read with a password: "
                              "save it without one, or as an xlsx with one");
  }
  EXPECT_EQ(state.lastStep(), RunStep::importWorkbook);
  EXPECT_TRUE(office.calls.empty());
  EXPECT_THAT([&] { MyHomePageState(RunPaths{book.string(), folder.path.string()}, nullptr); },
              ThrowsMessage<SpreadsheetError>(StrEq("Unhandled format '.xlsb'.")));
  EXPECT_EQ(state.run().failure, RunFailure::workbookEncryptionUnsupported);
  EXPECT_TRUE(RunState::canRead("a.XLS", true, realPlatform()));
  EXPECT_FALSE(RunState::canRead("a.xls", false, realPlatform()));
  EXPECT_FALSE(RunState::canRead("a.pdf", true, realPlatform()));
}

TEST(PackingListRun, FixedPaths) {
  testing::FakePlatform mac;
  EXPECT_EQ(MyHomePageState::defaultSheetsFolder(mac), "/Users/wirtelom/Desktop/DUVO_SHEETS");
  MyHomePageState state(MyHomePageState::defaultSheetsFolder(mac), nullptr, mac);
  EXPECT_EQ(state.paths().workbook,
            "/Users/wirtelom/Desktop/DUVO_SHEETS/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo "
            "2022.xlsx");
  testing::FakePlatform windows;
  windows.separator = "\\";
  EXPECT_EQ(MyHomePageState::defaultSheetsFolder(windows),
            "\\Users\\wirtelom\\Desktop\\DUVO_SHEETS");
}

}  // namespace
}  // namespace duvo
