#include "app/my_home_page_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "pkg_core/platform/real_platform.h"
#include "pkg_core/testing/fake_platform.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Rows = Sheet::Rows;

// A row of `width` cells with the marker in A, and the given cells set.
std::vector<std::string> row(const std::string& marker, std::map<int, std::string> cells = {},
                             std::size_t width = 21) {
  // Cells not listed stay empty strings. The width must exceed the highest index given, as nothing
  // here checks the bounds: a width of 15 can hold cell 8 but not cell 15.
  std::vector<std::string> r(width);
  r[0] = marker;
  for (auto& [i, text] : cells) r[static_cast<std::size_t>(i)] = text;
  return r;
}

// The state refers to the platform, so the platform has to stay declared above it: members are
// built in this order and destroyed in reverse. The paths are placeholders, since the tests using
// this call only group, render and packages.
struct Builder {
  testing::FakePlatform platform;
  MyHomePageState state{RunPaths{"/in/book.xlsx", "/out"}, nullptr, platform};
};

TEST(PackingList, WorkedExample) {
  Builder b;
  // A package takes its name from cell 8; a content row gives its two texts from cells 10 and 15.
  // N1 thus gets the pairs a1/b1 and a2/b2, and N2 stays without content.
  b.state.group({row("pakket", {{8, "N1"}}), row("inhoud", {{10, "a1"}, {15, "b1"}}),
                 row("inhoud", {{10, "a2"}, {15, "b2"}}), row("pakket", {{8, "N2"}})});
  // The comparison is exact, so the odd spacing counts too: two spaces in the first th, the space
  // in "<tr >" and the empty line before the closing tbody. A tidier template would fail here.
  EXPECT_EQ(b.state.render("H"),
            "<table border=1>\n"
            "<thead>\n"
            "<tr><th  bgcolor=\"yellow\">Duvo Pakket Inhoud H</th><th "
            "bgcolor=\"yellow\">Verdeling</th></tr>\n"
            "</thead>\n"
            "<tbody>\n"
            "<tr bgcolor=\"orange\">\n"
            "<td>N1</td><td></td>\n"
            "</tr>\n"
            "<tr >\n"
            "<td>a1</td><td>b1</td>\n"
            "</tr>\n"
            "<tr >\n"
            "<td>a2</td><td>b2</td>\n"
            "</tr>\n"
            "<tr bgcolor=\"orange\">\n"
            "<td>N2</td><td></td>\n"
            "</tr>\n"
            "\n"
            "</tbody>\n"
            "</table>\n");
}

TEST(PackingList, Grouping) {
  struct Case {
    const char* label;
    Rows rows;
    std::vector<RowData> packages;
  };
  // Markers match exactly, so "Inhoud" and "PAKKET" are passed over like "skip". A package row
  // opens a package even when its name is empty, while content with no package open is dropped.
  // The last case is the narrowest content row allowed: 16 cells, so that cell 15 exists.
  const std::vector<Case> cases = {
      {"content before the first package is dropped",
       {row("inhoud", {{10, "lost"}, {15, "x"}}), row("pakket", {{8, "P"}}),
        row("inhoud", {{10, "k"}, {15, "v"}})},
       {{"P", {{{"k", "v"}}}}}},
      {"empty package",
       {row("pakket", {{8, "A"}}), row("pakket", {{8, "B"}})},
       {{"A", {{}}}, {"B", {{}}}}},
      {"skip rows and other markers are ignored",
       {row("pakket", {{8, "A"}}), row("skip", {{10, "no"}, {15, "no"}}),
        row("Inhoud", {{10, "no"}}), row("PAKKET", {{8, "no"}}), row("", {{10, "no"}}),
        row("inhoud", {{10, "yes"}, {15, "1x"}})},
       {{"A", {{{"yes", "1x"}}}}}},
      {"empty package name", {row("pakket")}, {{"", {{}}}}},
      {"no packages", {row("Type", {{1, "Week"}}), row("inhoud", {{10, "a"}})}, {}},
      {"content rows need only 16 cells",
       {row("pakket", {{8, "A"}}), row("inhoud", {{10, "k"}, {15, "v"}}, 16)},
       {{"A", {{{"k", "v"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new state for each case keeps the packages of one case out of the next.
    Builder b;
    b.state.group(c.rows);
    EXPECT_EQ(b.state.packages(), c.packages);
  }
}

TEST(PackingList, ShortRowsEndTheGroupingKeepingClosedPackages) {
  Builder b;
  EXPECT_THAT(
      [&] {
        // The number in the message counts from 1 and includes rows that are otherwise ignored:
        // the skip row is row 2, so the short package row is row 3. It has 19 cells where 20 are
        // needed, although its name in cell 8 is present.
        b.state.group({row("pakket", {{8, "A"}}), row("skip"), row("pakket", {{8, "B"}}, 19)});
      },
      ThrowsMessage<std::out_of_range>(StrEq("row 3: package row has 19 cells, needs 20")));
  // An exception does not undo the grouping done so far: A is still there, and B, whose row was
  // refused, is not.
  EXPECT_EQ(b.state.packages(), (std::vector<RowData>{{"A", {{}}}}));

  Builder c;
  EXPECT_THAT(
      [&] {
        // Both rows are too short; the first one met is reported and ends the grouping.
        c.state.group({row("pakket", {{8, "A"}}, 15), row("inhoud", {}, 15)});
      },
      ThrowsMessage<std::out_of_range>(StrEq("row 1: package row has 15 cells, needs 20")));
  Builder d;
  // The width is checked before the row is dropped for lack of a package: this content row would
  // be ignored if it were wide enough, yet with 15 cells it still throws.
  EXPECT_THAT([&] { d.state.group({row("inhoud", {}, 15)}); },
              ThrowsMessage<std::out_of_range>(StrEq("row 1: content row has 15 cells, needs 16")));
}

TEST(PackingList, TextsAreEscaped) {
  Builder b;
  // Cell texts are plain text, not markup. An "&amp;" already in the sheet is therefore escaped
  // again to "&amp;amp;", so that a browser shows exactly what the cell holds.
  b.state.group({row("pakket", {{8, "Doos <1> & 2"}}),
                 row("inhoud", {{10, "Affiche <A2> & poster"}, {15, "&amp; 1>0"}})});
  const std::string html = b.state.render("Kop & <staart>");
  EXPECT_THAT(html, ::testing::HasSubstr("Duvo Pakket Inhoud Kop &amp; &lt;staart&gt;</th>"));
  EXPECT_THAT(html, ::testing::HasSubstr("<td>Doos &lt;1&gt; &amp; 2</td><td></td>\n"));
  EXPECT_THAT(html, ::testing::HasSubstr(
                        "<td>Affiche &lt;A2&gt; &amp; poster</td><td>&amp;amp; 1&gt;0</td>\n"));
  // Rendering without any grouping gives a complete table with an empty body; the space after the
  // fixed part of the heading stays even when the title is empty.
  Builder empty;
  EXPECT_THAT(empty.state.render(""), ::testing::HasSubstr(">Duvo Pakket Inhoud </th>"));
  EXPECT_THAT(empty.state.render(""), ::testing::HasSubstr("<tbody>\n\n</tbody>\n"));
}

// A temporary folder that lives as long as the object. Don't copy it: the copy's destructor would
// remove the folder the original still uses.
struct Folder {
  fs::path path =
      fs::temp_directory_path() / ("duvo-run-" + std::to_string(std::random_device{}()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    // With an error code, a removal that fails is ignored; an exception leaving a destructor would
    // end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Reads in binary so that line ends arrive unchanged. A file that can't be opened gives an empty
// string, so absence has to be tested with fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  // The run leaves no packages behind in the state, so the second run below can't add to those of
  // the first and writes the same bytes.
  EXPECT_TRUE(state.packages().empty());
  EXPECT_EQ(state.lastWritten(), std::vector<std::string>{(folder.path / "vorn.html").string()});
  state._readdata();
  EXPECT_EQ(slurp(folder.path / "vorn.html"), first);

  // The workbook removed: the run ends at the read and the earlier file stays.
  fs::remove(book);
  EXPECT_THROW(state._readdata(), std::runtime_error);
  EXPECT_EQ(slurp(folder.path / "vorn.html"), first);
}

TEST(PackingListRun, FailuresWriteNothing) {
  Folder folder;
  // Every call overwrites the same plan.csv, so a state has to run before the next call. The
  // stream is a temporary that closes at the end of its statement, which puts the text on disk
  // before the paths are returned.
  auto writeCsv = [&](const std::string& text) {
    std::ofstream(folder.path / "plan.csv") << text;
    return RunPaths{(folder.path / "plan.csv").string(), folder.path.string()};
  };
  // A single-column header row: fewer than two header names.
  MyHomePageState narrow(writeCsv("Type\npakket\n"), nullptr);
  EXPECT_THROW(narrow._readdata(), std::out_of_range);
  EXPECT_FALSE(fs::exists(folder.path / "vorn.html"));
  // A package row narrower than 20 columns.
  MyHomePageState shortRows(writeCsv("Type,Week\npakket,x\n"), nullptr);
  // The header line counts as row 1, so the package row is row 2; "pakket,x" splits into 2 cells.
  EXPECT_THAT([&] { shortRows._readdata(); },
              ThrowsMessage<std::out_of_range>(StrEq("row 2: package row has 2 cells, needs 20")));
  EXPECT_FALSE(fs::exists(folder.path / "vorn.html"));
  // No packages at all still writes an empty table.
  MyHomePageState none(writeCsv("Type,Week\nskip,x\n"), nullptr);
  none._readdata();
  EXPECT_THAT(slurp(folder.path / "vorn.html"), ::testing::HasSubstr("<tbody>\n\n</tbody>"));
  // A missing output folder: the write fails naming the path, nothing is created.
  MyHomePageState lost(
      RunPaths{(folder.path / "plan.csv").string(), (folder.path / "nope").string()}, nullptr);
  // This run reads the plan.csv left by the previous case, which is valid, so only the write can
  // fail. The expected path is joined by fs::path to get the separator of the system the test runs
  // on.
  EXPECT_THAT([&] { lost._readdata(); },
              ThrowsMessage<std::filesystem::filesystem_error>(
                  ::testing::HasSubstr((fs::path("nope") / "vorn.html").string())));
  EXPECT_FALSE(fs::exists(folder.path / "nope"));
}

// A LibreOffice stand-in: writes the listed copies (content by extension) into the working
// directory, and says on its error output what the real one says when it cannot save.
struct ScriptedOffice : testing::FakePlatform {
  std::map<std::string, std::string> writes;  ///< extension -> bytes of the copy it writes
  ScriptedOffice() {
    executables = {"/usr/bin/soffice"};
    // The same error output comes with every call, also when a copy is written. Of its three lines
    // only the one starting with "Error:" is expected in the run's message.
    nextResult.err =
        "Warning: failed to launch javaldx - java may not function correctly\n"
        "Error: Please verify input parameters... (SfxBaseModel::impl_store failed)\n"
        "Warning: font cache\n";
  }
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workingDirectory) override {
    // The argument after --convert-to is taken as the bare extension, so the flag must be present
    // with a value behind it. An extension missing from the map writes nothing, which plays a
    // conversion that failed.
    const auto to = std::find(args.begin(), args.end(), "--convert-to");
    const std::string& extension = *(to + 1);
    if (auto it = writes.find(extension); it != writes.end()) {
      std::ofstream(fs::path(workingDirectory) / ("vorn." + extension), std::ios::binary)
          << it->second;
    }
    return FakePlatform::run(program, args, workingDirectory);
  }
};

TEST(PackingListRun, ReportsNoCopyThatWasNotWritten) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> writes;
    bool staleCopies;     ///< copies of an earlier run lie in the folder
    std::string failure;  ///< "" for success; else the copy named in the error
    std::vector<std::string> written;  ///< the copies that count as written
  };
  const std::string said = ": Error: Please verify input parameters... (SfxBaseModel::impl_store failed)";
  // Both copies are made at once: a failed ods copy does not keep the xlsx copy from being
  // written, and the run names the first copy that failed.
  for (const Case& c : {
           // A rewritten copy counts even when its bytes equal the stale ones, while a stale copy
           // left alone or an empty new file does not. With an empty ods and a good xlsx, the
           // error names vorn.ods and the written list still holds vorn.xlsx.
           Case{"writes both", {{"ods", "PK ods"}, {"xlsx", "PK xlsx"}}, true, "", {"ods", "xlsx"}},
           Case{"same bytes as the stale copies", {{"ods", "old ods"}, {"xlsx", "old xlsx"}}, true, "", {"ods", "xlsx"}},
           Case{"writes nothing, stale copies", {}, true, "vorn.ods", {}},
           Case{"writes nothing, no copies", {}, false, "vorn.ods", {}},
           Case{"writes an empty ods", {{"ods", ""}, {"xlsx", "PK"}}, false, "vorn.ods", {"xlsx"}},
           Case{"writes only the ods", {{"ods", "PK ods"}}, true, "vorn.xlsx", {"ods"}},
       }) {
    SCOPED_TRACE(c.name);
    Folder folder;
    // The commas place the cells: "Doos 1" lands in cell 8 and the closing "t" in cell 19, giving
    // the package row its required 20 cells. In the content row "Poster" is cell 10 and "2" is
    // cell 15.
    std::ofstream(folder.path / "plan.csv")
        << "Type,Week\npakket,x,,,,,,,Doos 1,,,,,,,,,,,t\ninhoud,,,,,,,,,,Poster,,,,,2,,,,,t\n";
    if (c.staleCopies) {
      for (const char* ext : {"ods", "xlsx"}) {
        const fs::path copy = folder.path / (std::string("vorn.") + ext);
        std::ofstream(copy) << "old " << ext;
        // Dating the stale copies an hour back makes a fresh write differ in time even where the
        // bytes are the same.
        fs::last_write_time(copy, fs::file_time_type::clock::now() - std::chrono::hours(1));
      }
    }
    ScriptedOffice office;
#ifdef _WIN32
    // The run's paths are this system's: so are the stand-in's.
    office.osKind = OsKind::windowsOs;
    office.separator = "\\";
    office.files = {"C:\\Program Files\\LibreOffice\\program\\soffice.exe"};
#endif
    office.writes = c.writes;
    auto converter = SpreadsheetService::create(office);
    MyHomePageState state(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                          converter.get());
    std::vector<RunStep> steps;
    state.setStepObserver([&](RunStep step) { steps.push_back(step); });
    const std::string html = (folder.path / "vorn.html").string();
    std::vector<std::string> written = {html};
    for (const std::string& ext : c.written) written.push_back((folder.path / ("vorn." + ext)).string());
    if (c.failure.empty()) {
      state._readdata();
      EXPECT_EQ(state.lastStep(), RunStep::done);
      // A csv file is read directly, so no importWorkbook step appears between the start and the
      // header.
      EXPECT_EQ(steps, (std::vector<RunStep>{RunStep::read, RunStep::header, RunStep::group,
                                             RunStep::write, RunStep::convertToOds,
                                             RunStep::convertToXlsx, RunStep::done}));
      EXPECT_EQ(state.lastPackageCount(), 1u);
      EXPECT_EQ(state.lastContentCount(), 1u);
    } else {
      const std::string missing = (folder.path / c.failure).string();
      EXPECT_THAT([&] { state._readdata(); },
                  ThrowsMessage<std::runtime_error>(
                      StrEq("LibreOffice did not write " + missing + said)));
      EXPECT_EQ(state.lastStep(),
                c.failure == "vorn.ods" ? RunStep::convertToOds : RunStep::convertToXlsx);
    }
    // The list is checked after failures too: the HTML file comes first, then the copies that
    // succeeded, ods before xlsx.
    EXPECT_EQ(state.lastWritten(), written);
    // Two calls in every case: a failed ods conversion does not cancel the xlsx one.
    EXPECT_EQ(office.calls.size(), 2u);
    EXPECT_TRUE(fs::exists(html));
  }
}

#ifndef _WIN32
// An office program that never ends: each conversion is ended at the time limit, with what it
// started, and the run fails naming the copy and the limit.
TEST(PackingListRun, AConversionPastItsTimeLimitIsEndedAndNamed) {
  struct NeverEnds : RealPlatform {
    bool isFile(const std::string& path) const override {
      return path == "/usr/bin/soffice" || RealPlatform::isFile(path);
    }
    bool isExecutableFile(const std::string& path) const override {
      return path == "/usr/bin/soffice" || RealPlatform::isExecutableFile(path);
    }
    ProcessResult runWithin(const std::string&, const std::vector<std::string>&,
                            const std::string& workingDirectory,
                            std::chrono::milliseconds limit) override {
      // The shell starts sleep as a child and waits for it, so there is a second process besides
      // the one started directly. The real runWithin still applies the limit it was given.
      return RealPlatform::runWithin("/bin/sh", {"-c", "sleep 600 & wait"}, workingDirectory,
                                     limit);
    }
  } office;
  Folder folder;
  std::ofstream(folder.path / "plan.csv")
      << "Type,Week\npakket,x,,,,,,,Doos 1,,,,,,,,,,,t\n";
  auto converter = SpreadsheetService::create(office);
  converter->setTimeLimit(std::chrono::milliseconds(300));
  MyHomePageState state(RunPaths{(folder.path / "plan.csv").string(), folder.path.string()},
                        converter.get(), office);
  EXPECT_THAT([&] { state._readdata(); },
              ThrowsMessage<std::runtime_error>(StrEq("LibreOffice did not write " +
                                                      (folder.path / "vorn.ods").string() +
                                                      " within 300 ms: it was stopped")));
  // The HTML file is written before the conversions start, so it stays and is listed although they
  // ran out of time.
  EXPECT_EQ(state.lastWritten(), std::vector<std::string>{(folder.path / "vorn.html").string()});
  EXPECT_EQ(describeLimit(SpreadsheetService::kTimeLimit), "5 minutes");
}
#endif

// A workbook LibreOffice reads for us: an encrypted one is refused with the library's message
// and never handed to LibreOffice; without a converter the format is refused as before.
TEST(PackingListRun, EncryptedWorkbooksAreNotHandedToLibreOffice) {
  Folder folder;
  const fs::path book = folder.path / "geheim.xlsb";
  std::string bytes = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0');
  // Each letter is followed by a zero byte, the two-byte form of the name, so its 14 letters take
  // 28 bytes. They start right after the first 512 bytes (8 plus 504 zeros).
  for (char c : std::string("EncryptionInfo")) bytes += std::string{c, '\0'};
  std::ofstream(book, std::ios::binary) << bytes << std::string(64, '\0');
  testing::FakePlatform office;
  office.executables = {"/usr/bin/soffice"};
  auto converter = SpreadsheetService::create(office);
  MyHomePageState state(RunPaths{book.string(), folder.path.string()}, converter.get());
  // The exception is caught by hand because failureMessage needs the object itself to make the
  // text that is compared.
  try {
    state._readdata();
    ADD_FAILURE() << "an encrypted workbook was read";
  } catch (const std::exception& e) {
    EXPECT_EQ(state.failureMessage(e),
              book.string() + ": the workbook is encrypted (password-protected): open it in "
                              "Excel or LibreOffice and save it without a password");
  }
  EXPECT_EQ(state.lastStep(), RunStep::importWorkbook);
  EXPECT_TRUE(office.calls.empty());
  // Without a converter the constructor already refuses the format, before any run.
  EXPECT_THAT([&] { MyHomePageState(RunPaths{book.string(), folder.path.string()}, nullptr); },
              ThrowsMessage<SpreadsheetError>(StrEq("Unhandled format '.xlsb'.")));
  // The second argument says whether a converter is available: xls needs one, pdf is refused even
  // with one, and the case of the extension does not matter.
  EXPECT_TRUE(MyHomePageState::canRead("a.XLS", true));
  EXPECT_FALSE(MyHomePageState::canRead("a.xls", false));
  EXPECT_FALSE(MyHomePageState::canRead("a.pdf", true));
}

TEST(PackingListRun, FixedPaths) {
  testing::FakePlatform mac;
  EXPECT_EQ(MyHomePageState::defaultSheetsFolder(mac), "/Users/wirtelom/Desktop/DUVO_SHEETS");
  MyHomePageState state(MyHomePageState::defaultSheetsFolder(mac), nullptr, mac);
  EXPECT_EQ(state.paths().workbook,
            "/Users/wirtelom/Desktop/DUVO_SHEETS/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo "
            "2022.xlsx");
  testing::FakePlatform windows;
  // Only the separator differs from the first platform, and the whole folder path follows it.
  windows.separator = "\\";
  EXPECT_EQ(MyHomePageState::defaultSheetsFolder(windows),
            "\\Users\\wirtelom\\Desktop\\DUVO_SHEETS");
}

}  // namespace
}  // namespace duvo
