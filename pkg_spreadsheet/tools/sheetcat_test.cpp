// Runs the built sheetcat on fixtures and checks what it prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg_core/testing/run_command.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

using Result = duvo::testing::CommandResult;

// Quotes the program's path for the shell but passes args as they stand, so tests can add options,
// redirections and quoted fixtures.
Result sheetcat(const std::string& args) {
  return duvo::testing::runCommand(std::string("'") + DUVO_SHEETCAT + "' " + args);
}

std::string fixture(const std::string& name) {
  return std::string("'") + DUVO_TESTDATA + "/" + name + "'";
}

// These run the built program through a POSIX shell, as a script would; on Windows the
// program is checked by the corpus run under Wine instead.
class Sheetcat : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // A skip in SetUp keeps the test bodies from running, so none of them needs its own check.
    GTEST_SKIP() << "runs the program through a POSIX shell";
#endif
  }
};

TEST_F(Sheetcat, FormatsAndQueries) {
  EXPECT_EQ(sheetcat(fixture("tabs.tsv")).out, "a,b\tc\nd;e\tf\n");
  // Only the heading with a comma is quoted, and csv lines end in CR LF.
  EXPECT_EQ(sheetcat("--format csv " + fixture("bom.csv")).out,
            "Artikel,\"Aantal, totaal\"\r\nPoster,4\r\n");
  EXPECT_EQ(sheetcat("--list " + fixture("libreoffice.ods")).out, "Data\nNotities\n");
  EXPECT_EQ(sheetcat("--stats " + fixture("xlsxwriter-types.xlsx")).out,
            "Data\t6 rows\t8 columns\t21 cells\nNotities\t1 rows\t1 columns\t1 cells\n");
  EXPECT_EQ(
      sheetcat("--sheet Notities --format json " + fixture("libreoffice.xlsx")).out,
      "{\"sheets\":[{\"name\":\"Notities\",\"data\":[[\"tweede blad\"]],\"style\":[[{\"fontColor\":"
      "\"FF000000\",\"backgroundColor\":\"FFFFFFFF\",\"bold\":false,\"italic\":false}]]}]}\n");
  EXPECT_EQ(sheetcat("--headers " + fixture("openpyxl-fills.xlsx")).out,
            "{\"sheet\":\"Kleuren\",\"headerRow\":0,\"headers\":[\"geel\",\"\",\"\"]}\n");
}

TEST_F(Sheetcat, FailuresAndUsage) {
  // The error line goes to stderr, so out holds that stream as well.
  EXPECT_EQ(sheetcat("/no/such/file.csv").out, "sheetcat: File not found!\n");
  EXPECT_EQ(sheetcat("/no/such/file.csv").status, 1);
  EXPECT_EQ(sheetcat("book.xls").out, "sheetcat: Unhandled format '.xls'.\n");
  EXPECT_EQ(sheetcat("--sheet Nope " + fixture("tabs.tsv")).out,
            "sheetcat: no sheet named 'Nope'\n");
  // Usage errors come from the parsing and give 2, before the fixture is opened.
  EXPECT_EQ(sheetcat("--format xml " + fixture("tabs.tsv")).status, 2);
  EXPECT_EQ(sheetcat("").status, 2);
  EXPECT_THAT(sheetcat("--help").out, ::testing::HasSubstr("--stats"));
  EXPECT_EQ(sheetcat("--help").status, 0);
}

// Standard input, a sheet by its position, and the typed cells streamed.
TEST_F(Sheetcat, StandardInputPositionsAndRawCells) {
  // The shell takes the redirection out wherever it stands, so sheetcat sees - --sheet-index 2.
  // The bytes are an ods package with no file name to tell it by.
  EXPECT_EQ(sheetcat("- < " + fixture("libreoffice.ods") + " --sheet-index 2").out,
            sheetcat("--sheet Notities " + fixture("libreoffice.ods")).out);
  EXPECT_EQ(sheetcat("- --input-format csv < " + fixture("semicolon.csv")).out, "Artikel\tAantal\nCrème\t3\n");
  EXPECT_EQ(sheetcat("- < " + fixture("semicolon.csv")).status, 1);  // delimited text needs its format
  EXPECT_EQ(sheetcat("--sheet-index 3 " + fixture("libreoffice.ods")).out,
            "sheetcat: no sheet at position 3 (there are 2 sheets)\n");
  // The only cell printed is in B5: four empty lines for rows 1 to 4, then an empty first field
  // and its tab.
  EXPECT_EQ(sheetcat("--raw --sheet-index 2 " + fixture("xlsxwriter-dates.xlsx")).out,
            "\n\n\n\n\tvijfde rij\n");
  // 76 bytes are exactly two lines: 18 characters of headings and CR LF, then five dates of 10,
  // four commas and CR LF.
  EXPECT_EQ(sheetcat("--raw --format csv - < " + fixture("xlsxwriter-dates.xlsx")).out.substr(0, 76),
            "iso,nl,lang,us,dag\r\n2025-06-28,2025-06-28,2025-06-28,2025-06-28,2025-06-28\r\n");
  EXPECT_EQ(sheetcat("--raw --format json " + fixture("openpyxl-1904-dates.xlsx")).out,
            "{\"row\":1,\"cells\":[{\"dateTime\":\"2025-06-28\"}]}\n");
}

// A Dutch export with a stray quote and a Latin-1 byte among UTF-8: read as meant when asked.
TEST_F(Sheetcat, RawCsvWithOptions) {
  const std::string csv = "printf 'naam;maat\\nTV;5\" scherm\\nLi\\350ge;\\303\\251\\303\\251n\\n' | ";
  auto run = [&](const std::string& options) {
    return duvo::testing::runCommand(csv + "'" + DUVO_SHEETCAT + "' --raw --input-format csv " + options + " - 2>&1");
  };
  const Result meant = run("--separator auto --lenient");
  EXPECT_EQ(meant.status, 0);
  // Only the stray byte is read as Windows-1252; the UTF-8 pairs in the same line stay é, not Ã©.
  EXPECT_EQ(meant.out,
            "sheetcat: warning: line 3 of 'the bytes given' is not UTF-8: read as Windows-1252\n"
            "naam\tmaat\nTV\t5\" scherm\nLi\u00E8ge\t\u00E9\u00E9n\n");
  const Result strict = run("--separator semicolon --encoding utf-8");
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "sheetcat: cannot read 'the bytes given' as UTF-8: line 3 holds a byte that is not UTF-8\n");
  EXPECT_EQ(run("--separator semicolon").out,
            "sheetcat: warning: line 3 of 'the bytes given' is not UTF-8: read as Windows-1252\n"
            "sheetcat: Invalid row! Line 2 of 'the bytes given' has a quote inside a field that is "
            "not quoted (a lenient reading keeps it as text)\n");
}

}  // namespace
