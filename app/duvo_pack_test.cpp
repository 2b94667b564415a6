// Runs the built duvo-pack on the example workbook, as a script would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg_core/testing/run_command.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

using Result = duvo::testing::CommandResult;

// The arguments go into the command as typed, so callers put single quotes around paths: the
// example's name has spaces. A path with a single quote in it would end that quoting early. The
// result's out holds standard error too, as the failure test finds the program's error line there.
Result run(const std::string& args) {
  return duvo::testing::runCommand(std::string("'") + DUVO_PACK + "' " + args);
}

// Binary mode keeps the bytes as they are on disk, line ends included. A file that cannot be
// opened reads as empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kExample =
    std::string(DUVO_EXAMPLES) + "/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx";

// A folder for one test, removed when the test's scope ends, also when an ASSERT returns early.
struct OutDir {
  fs::path path =
      fs::temp_directory_path() / ("duvo-pack-" + std::to_string(std::random_device{}()));
  OutDir() { fs::create_directories(path); }
  ~OutDir() {
    std::error_code ec;
    // The form with an error_code does not throw when the removal fails; an exception leaving a
    // destructor would end the whole test program.
    fs::remove_all(path, ec);
  }
};

TEST(DuvoPack, ExampleGivesTheExactPackingList) {
  OutDir out;
  const Result r =
      run("--workbook '" + kExample + "' --out '" + out.path.string() + "' --no-convert");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, (out.path / "vorn.html").string() + "\n");
  EXPECT_EQ(slurp(out.path / "vorn.html"),
            slurp(std::string(DUVO_EXAMPLES) + "/expected-vorn.html"));
}

TEST(DuvoPack, CopiesReadBackWithTheLibrary) {
  OutDir out;
  const Result r = run("--workbook '" + kExample + "' --out '" + out.path.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  // Looked for and not compared whole: LibreOffice's own output goes to standard error, which out
  // holds as well.
  EXPECT_THAT(r.out, ::testing::HasSubstr((out.path / "vorn.ods").string() + "\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr((out.path / "vorn.xlsx").string() + "\n"));
  for (const char* copy : {"vorn.ods", "vorn.xlsx"}) {
    SCOPED_TRACE(copy);
    Spreadsheet book{(out.path / copy).string()};
    book.read().get();
    const auto& data = book.getFirstSheet()->data;
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0][0], "Duvo Pakket Inhoud Week 19-20 Qel en Umo");
    EXPECT_EQ(data[0][1], "Verdeling");
    EXPECT_EQ(data[1][0], "Pakket 101 – Amsterdam Centrum");
    // The list is written as HTML, where <, > and & have to be escaped. Finding the plain text in
    // the copies shows that the escaping was undone on the way.
    bool sawEscapedText = false;
    for (const auto& row : data)
      sawEscapedText = sawEscapedText || row[0] == "Poster <A1> & standaard";
    EXPECT_TRUE(sawEscapedText);
  }
}

TEST(DuvoPack, FailuresAreOneLine) {
  OutDir out;
  Result r = run("--workbook '" + (out.path / "missing.xlsx").string() + "' --no-convert");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, ::testing::StartsWith("duvo-pack: cannot read"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  r = run("--workbook plan.xls --no-convert");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "duvo-pack: Unhandled format '.xls'.\n");
  // Wrong options give 2, so a script can tell them from a run that failed, which gives 1.
  EXPECT_EQ(run("--bogus").status, 2);
  EXPECT_EQ(run("--version").out, "duvo-pack " DUVO_VERSION_TEXT "\n");
}

}  // namespace
}  // namespace duvo
