// Runs the built duvo-pack on the example workbook, as a script would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "pkg_core/platform/platform.h"
#include "pkg_core/testing/scratch_folder.h"

#include "pkg_core/testing/run_command.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#ifndef _WIN32
#include <signal.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#endif

#include "pkg_spreadsheet/decoder/testing/zip_builder.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

using Result = duvo::testing::CommandResult;
using ::testing::HasSubstr;
using ::testing::Not;

Result run(const std::string& args) {
  return duvo::testing::runCommand(std::string("'") + DUVO_PACK + "' " + args);
}

// Standard output and standard error apart, as a script sees them.
struct Streams {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kExample =
    std::string(DUVO_EXAMPLES) + "/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx";

struct OutDir : testing::ScratchFolder {
  OutDir() : ScratchFolder("duvo-pack-") {}
};

// These run the built program through a POSIX shell, as a script would; on Windows the
// program is checked by the corpus run under Wine instead.
class DuvoPack : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "runs the program through a POSIX shell";
#endif
  }
};

// A word for the shell, whatever it holds.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Streams runApart(const std::string& args, const fs::path& folder, const std::string& env = "") {
  const fs::path errFile = folder / "stderr.txt";
  const Result r = duvo::testing::runCommand("{ " + env + "'" + DUVO_PACK + "' " + args +
                                             " 2>'" + errFile.string() + "'; }");
  Streams s{r.status, r.out, slurp(errFile)};
  fs::remove(errFile);
  return s;
}

TEST_F(DuvoPack, ExampleGivesTheExactPackingList) {
  OutDir out;
  const Streams r = runApart(
      "--workbook '" + kExample + "' --out '" + out.path.string() + "' --no-convert", out.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (out.path / "vorn.html").string() + "\n");
  // Standard error says what was read.
  EXPECT_EQ(r.err, "duvo-pack: sheet 'Planning wk 19-20' of " + kExample +
                       ": 36 packages with 133 content lines\n");
  EXPECT_EQ(slurp(out.path / "vorn.html"),
            slurp(std::string(DUVO_EXAMPLES) + "/expected-vorn.html"));
}

#ifndef _WIN32
// Starts duvo-pack with `args` on a terminal of its own (a pseudo-terminal, as a shell gives
// it); `terminal` is the other end, where a user reads and types.
pid_t startOnATerminal(const std::vector<std::string>& args, int& terminal) {
  terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return -1;
  const std::string side = ::ptsname(terminal);
  std::vector<char*> argv{const_cast<char*>(DUVO_PACK)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int tty = ::open(side.c_str(), O_RDWR);
    if (tty < 0) ::_exit(126);
#ifdef TIOCSCTTY
    ::ioctl(tty, TIOCSCTTY, 0);
#endif
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(tty, 2);
    ::execv(DUVO_PACK, argv.data());
    ::_exit(127);
  }
  return child;
}

// A workbook encrypted to open: read with the password of --password-file, or typed at the
// terminal, where it does not show; without either it fails, saying why.
TEST_F(DuvoPack, AWorkbookWithAPasswordIsReadWithItsFileOrAtTheTerminal) {
  OutDir out;
  const std::string book = (out.path / "geheim.xlsx").string();
  fs::copy_file(fs::path(DUVO_RUN_TESTDATA) / "encrypted-wk19-20.xlsx", book);
  std::ofstream(out.path / "wachtwoord") << "geheim\n";
  std::ofstream(out.path / "fout") << "Geheim\n";
  const std::string args = "--workbook '" + book + "' --no-convert";
  Streams r = runApart(args + " --password-file '" + (out.path / "wachtwoord").string() + "'", out.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(out.path / "vorn.html"), slurp(std::string(DUVO_EXAMPLES) + "/expected-vorn.html"));
  fs::remove(out.path / "vorn.html");
  r = runApart(args + " --password-file '" + (out.path / "fout").string() + "'", out.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "duvo-pack: " + book + ": the password given does not open the workbook\n");
  r = runApart(args + " </dev/null", out.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "duvo-pack: " + book + ": " + Spreadsheet::encryptedMessage() + "\n");
  EXPECT_FALSE(fs::exists(out.path / "vorn.html"));

  // At a terminal: asked, a wrong one said and asked again; nothing typed is shown.
  int terminal = -1;
  const pid_t child = startOnATerminal({"--workbook", book, "--no-convert"}, terminal);
  ASSERT_GT(child, 0);
  std::string seen;
  std::size_t from = 0;  // what was seen before is not looked at again
  auto readUntil = [&](const std::string& what) {
    char buffer[512];
    while (seen.find(what, from) == std::string::npos) {
      const ssize_t got = ::read(terminal, buffer, sizeof buffer);
      if (got <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    from = seen.find(what, from) + what.size();
    return true;
  };
  ASSERT_TRUE(readUntil("password for " + book + ": ")) << seen;
  ASSERT_EQ(::write(terminal, "fout\n", 5), 5);
  ASSERT_TRUE(readUntil("wrong password")) << seen;
  ASSERT_TRUE(readUntil("password for " + book + ": ")) << seen;
  ASSERT_EQ(::write(terminal, "geheim\n", 7), 7);
  readUntil("\x01");  // to the end
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_THAT(seen, HasSubstr((out.path / "vorn.html").string()));
  EXPECT_THAT(seen, Not(HasSubstr("geheim\r")));
  EXPECT_THAT(seen, Not(HasSubstr("fout")));
  EXPECT_EQ(slurp(out.path / "vorn.html"), slurp(std::string(DUVO_EXAMPLES) + "/expected-vorn.html"));
}
#endif

// A list without packages replaces nothing; the sheet with the planning is named, and taken
// with --sheet; last week's workbook under this week's name is noted. The list itself is
// never a workbook.
TEST_F(DuvoPack, OnlyARealListIsPublished) {
  OutDir out;
  for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"}) std::ofstream(out.path / name) << "last week";
  std::ofstream(out.path / "adressen.csv") << "Naam;Adres\nJan;Spui 1\n";
  Streams r = runApart("--workbook adressen.csv --no-convert", out.path,
                       "cd '" + out.path.string() + "' && ");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "duvo-pack: adressen.csv: no row of the workbook says 'pakket' in column A: the "
                   "packing list would be empty, so nothing was replaced\n");
  EXPECT_EQ(slurp(out.path / "vorn.html"), "last week");

  const std::string book = std::string(DUVO_RUN_TESTDATA) + "/adressen eerst.xlsx";
  r = runApart("--workbook '" + book + "' --out '" + out.path.string() + "' --no-convert", out.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::EndsWith(
                         "nothing was replaced\nduvo-pack: sheet 'Planning wk 19-20' holds 36 "
                         "packages: use --sheet 'Planning wk 19-20'\n"));
  EXPECT_EQ(slurp(out.path / "vorn.html"), "last week");
  for (const char* sheet : {"'Planning wk 19-20'", "2"}) {
    r = runApart("--workbook '" + book + "' --out '" + out.path.string() + "' --no-convert --sheet " + sheet,
                 out.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, ::testing::StartsWith("duvo-pack: sheet 'Planning wk 19-20' of"));
    EXPECT_EQ(slurp(out.path / "vorn.html"), slurp(std::string(DUVO_EXAMPLES) + "/expected-vorn.html"));
  }
  r = runApart("--workbook '" + book + "' --out '" + out.path.string() + "' --no-convert --sheet Planning",
               out.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::HasSubstr("the workbook has no sheet 'Planning' (its sheets: 'Adressen', "
                                          "'Planning wk 19-20')"));

  const fs::path renamed = out.path / "DUVO DC POS winkelmateriaal wk 51-52 Qel en Umo 2022.xlsx";
  fs::copy_file(kExample, renamed);
  r = runApart("--workbook '" + renamed.string() + "' --no-convert", out.path, "DUVO_TODAY=2022-12-21 ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, ::testing::EndsWith(
                         "duvo-pack: note: the file name says week 51-52 but the list's heading says "
                         "week 19-20: is this this week's workbook?\nduvo-pack: note: the list is of "
                         "week 19-20; this is week 51\n"));

  std::ofstream(out.path / "vorn.xlsx") << "last week";
  r = runApart("--workbook '" + (out.path / "vorn.xlsx").string() + "'", out.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::HasSubstr("the packing list itself"));
  EXPECT_EQ(slurp(out.path / "vorn.xlsx"), "last week");
}

// Any name works as the workbook and its folder: a backslash, "#", "%", a quote, a line
// break, a leading dash, bytes that are not UTF-8, and a name as long as the file system
// allows. LibreOffice only sees short names of the run's own.
TEST_F(DuvoPack, AnyNameWorks) {
  OutDir out;
  const fs::path folder = out.path / "-a\\b #%\"q\nline \xff";
  fs::create_directories(folder);
  const fs::path book = folder / (std::string(250, 'L') + ".xls");
  fs::copy_file(kExample.substr(0, kExample.size() - 4) + "xls", book);
  const Streams r = runApart("--workbook " + quoted(book.string()), out.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // One file a line: a name with a line break is written in quotes, with C escapes.
  const std::string escaped = "\"" + out.path.string() + "/-a\\\\b #%\\\"q\\nline \xff/";
  EXPECT_EQ(r.out, escaped + "vorn.html\"\n" + escaped + "vorn.ods\"\n" + escaped + "vorn.xlsx\"\n");
  EXPECT_EQ(slurp(folder / "vorn.html"), slurp(std::string(DUVO_EXAMPLES) + "/expected-vorn.html"));
  EXPECT_GT(fs::file_size(folder / "vorn.xlsx"), 0u);
}

TEST_F(DuvoPack, CopiesReadBackWithTheLibrary) {
  OutDir out;
  const Streams r = runApart("--workbook '" + kExample + "' --out '" + out.path.string() + "'",
                             fs::temp_directory_path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Standard output lists exactly the three files; LibreOffice's chatter is on standard error.
  EXPECT_EQ(r.out, (out.path / "vorn.html").string() + "\n" + (out.path / "vorn.ods").string() +
                       "\n" + (out.path / "vorn.xlsx").string() + "\n");
  for (const char* copy : {"vorn.ods", "vorn.xlsx"}) {
    SCOPED_TRACE(copy);
    Spreadsheet book{(out.path / copy).string()};
    book.read().get();
    const auto& data = book.getFirstSheet()->data;
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0][0], "Duvo Pakket Inhoud Week 19-20 Qel en Umo");
    EXPECT_EQ(data[0][1], "Verdeling");
    EXPECT_EQ(data[1][0], "Pakket 101 – Amsterdam Centrum");
    bool sawEscapedText = false;
    for (const auto& row : data)
      sawEscapedText = sawEscapedText || row[0] == "Poster <A1> & standaard";
    EXPECT_TRUE(sawEscapedText);
  }
}

// The copies read and print as a list. Read back with openpyxl: the sheet's Dutch name, the
// heading frozen, each column as wide as its texts (a name too long for 12 cm wraps there),
// the heading repeated, one page wide, no page header, the Dutch page footer. Printed by LibreOffice: the heading on
// every page, "Pagina N van M" under it, every name whole.
TEST_F(DuvoPack, CopiesReadAndPrintAsAList) {
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import openpyxl' 2>/dev/null").c_str()) != 0 ||
      std::system("pdftotext -v >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs openpyxl and pdftotext";
  OutDir out;
  const std::string longName = "Raamsticker met een naam die zo lang is dat hij in geen kolom van "
                               "twaalf centimeter past en dus over regels loopt";
  std::ofstream(out.path / "plan.csv")
      << "Type,Week\npakket,x,,,,,,,Doos 1,,,,,,,,,,,t\ninhoud,,,,,,,,,,Poster,,,,,2,,,,,t\n"
      << "inhoud,,,,,,,,,,\"" << longName << "\",,,,,1,,,,,t\n";
  for (const fs::path& book : {fs::path(kExample), out.path / "plan.csv"}) {
    SCOPED_TRACE(book.filename().string());
    const fs::path folder = out.path / book.stem();
    fs::create_directory(folder);
    const Streams r = runApart("--workbook " + quoted(book.string()) + " --out " + quoted(folder.string()), out.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const Result layout = duvo::testing::runCommand(
        python + " -c '\n"
        "import openpyxl, sys\n"
        "wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.worksheets[0]\n"
        "a, b = ws.column_dimensions[\"A\"].width, ws.column_dimensions[\"B\"].width\n"
        "print(wb.sheetnames, ws.freeze_panes, ws.print_title_rows, ws.page_setup.fitToWidth, ws.page_setup.fitToHeight,\n"
        "      ws.sheet_properties.pageSetUpPr.fitToPage, ws.page_setup.orientation, ws.page_setup.paperSize,\n"
        "      repr(ws.oddHeader.center.text), repr(ws.oddHeader.left.text), repr(ws.oddFooter.center.text))\n"
        "print(round(a), round(b))\n"
        "' " + quoted((folder / "vorn.xlsx").string()));
    ASSERT_EQ(layout.status, 0) << layout.out;
    std::istringstream lines(layout.out);
    std::string settings, widths;
    std::getline(lines, settings);
    std::getline(lines, widths);
    EXPECT_EQ(settings, "['Pakkettenlijst'] A2 $1:$1 1 0 True portrait 9 None None 'Pagina &P van &N'");
    // The ods's view: the sheet's rows split, and frozen, below the heading.
    const Result view = duvo::testing::runCommand("unzip -p " + quoted((folder / "vorn.ods").string()) + " settings.xml");
    EXPECT_THAT(view.out, HasSubstr("<config:config-item-map-entry config:name=\"Pakkettenlijst\">"));
    EXPECT_THAT(view.out, HasSubstr("\"VerticalSplitMode\" config:type=\"short\">2<"));
    EXPECT_THAT(view.out, HasSubstr("\"VerticalSplitPosition\" config:type=\"int\">1<"));
    int a = 0, b = 0;
    std::istringstream(widths) >> a >> b;
    const bool isPlan = book.extension() == ".csv";
    if (isPlan) {
      // 12 cm, about 53 of Excel's characters (LibreOffice's import wraps every cell's text).
      EXPECT_NEAR(a, 53, 3) << widths;
    } else {
      // As wide as "Duvo Pakket Inhoud Week 19-20 Qel en Umo" in bold, "Verdeling" narrow.
      EXPECT_GT(a, 38) << widths;
      EXPECT_LT(a, 53) << widths;
      EXPECT_LT(b, 20) << widths;
    }
    // Every row one line high but the long name's, which takes its own lines.
    if (isPlan) {
      std::string said;
      const std::vector<double> rows = duvo::testing::xlsxRowHeights(python, (folder / "vorn.xlsx").string(), 4, &said);
      ASSERT_EQ(rows.size(), 4u) << said;
      for (int r = 0; r < 3; ++r) EXPECT_LT(rows[static_cast<std::size_t>(r)], 20.0) << "row " << r + 1;
      EXPECT_GT(rows[3], 20.0);
    }
    // Gnumeric reads both copies without a word of warning.
    if (std::system("ssconvert --version >/dev/null 2>&1") == 0) {
      for (const char* copy : {"vorn.xlsx", "vorn.ods"}) {
        const Result read = duvo::testing::runCommand("ssconvert " + quoted((folder / copy).string()) + " " +
                                                      quoted((folder / (std::string(copy) + ".csv")).string()) + " 2>&1");
        EXPECT_EQ(read.status, 0) << copy;
        EXPECT_EQ(read.out, "") << copy;
      }
    }
    // Both copies as LibreOffice prints them.
    for (const char* copy : {"vorn.xlsx", "vorn.ods"}) {
      SCOPED_TRACE(copy);
      const fs::path pdf = folder / "pdf";
      const Result printed = duvo::testing::runCommand(
          "soffice -env:UserInstallation=file://" + (out.path / "profile").string() +
          " --headless --convert-to pdf --outdir " + quoted(pdf.string()) + " " +
          quoted((folder / copy).string()) + " >/dev/null 2>&1 && pdftotext -layout " +
          quoted((pdf / (fs::path(copy).stem().string() + ".pdf")).string()) + " -");
      ASSERT_EQ(printed.status, 0) << printed.out;
      std::vector<std::string> pages;
      std::string text = printed.out;
      for (std::size_t at; (at = text.find('\f')) != std::string::npos; text.erase(0, at + 1))
        pages.push_back(text.substr(0, at));
      if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
      ASSERT_FALSE(pages.empty());
      if (!isPlan) {
        EXPECT_GE(pages.size(), 2u) << "the example fills more than one page";
      }
      for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_THAT(pages[i], HasSubstr(isPlan ? "Duvo Pakket Inhoud x" : "Duvo Pakket Inhoud Week 19-20 Qel en Umo"));
        EXPECT_THAT(pages[i], HasSubstr("Pagina " + std::to_string(i + 1) + " van " + std::to_string(pages.size())));
        EXPECT_THAT(pages[i], Not(HasSubstr("Sheet1")));
        EXPECT_THAT(pages[i], Not(HasSubstr("Page ")));
      }
      const std::string all = printed.out;
      if (isPlan) {
        // Wrapped, the long name's words are all there, none cut.
        std::istringstream words(longName);
        for (std::string word; words >> word;) EXPECT_THAT(all, HasSubstr(word));
      } else {
        for (const char* name : {"Schapstrook actie 2+1 gratis", "Pakket 117 – ’s-Hertogenbosch Pensmarkt",
                                 "Raamsticker ‘Nieuw: crème brûlée’", "Poster <A1> & standaard"})
          EXPECT_THAT(all, HasSubstr(name));
      }
    }
  }
}

TEST_F(DuvoPack, FailuresAreOneLine) {
  OutDir out;
  Result r = run("--workbook '" + (out.path / "missing.xlsx").string() + "' --no-convert");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, ::testing::StartsWith("duvo-pack: cannot read"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  r = run("--workbook plan.xls --no-convert");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "duvo-pack: plan.xls: Unhandled format '.xls'.\n");
  const std::string missingCsv = (out.path / "missing.csv").string();
  r = run("--workbook '" + missingCsv + "' --no-convert");
  EXPECT_EQ(r.out, "duvo-pack: " + missingCsv + ": File not found!\n");
  // A workbook without any sheet is named.
  const std::string noSheet = (out.path / "grafieken.xlsx").string();
  auto members = testing::xlsxMembers("");
  members[0].second = "<workbook><sheets/></workbook>";
  std::ofstream(noSheet, std::ios::binary) << testing::makeZip(members);
  r = run("--workbook '" + noSheet + "' --no-convert");
  EXPECT_EQ(r.out, "duvo-pack: " + noSheet + ": the workbook has no sheet\n");
  EXPECT_EQ(run("--bogus").status, 2);
  EXPECT_EQ(run("--version").out, "duvo-pack " DUVO_VERSION_TEXT "\n");
}

TEST_F(DuvoPack, AFailedRunReplacesNothing) {
  OutDir out;
  fs::create_directory(out.path / "vorn.ods");  // no file can be put there
  std::ofstream(out.path / "vorn.html") << "last week";
  std::ofstream(out.path / "vorn.xlsx") << "left from an earlier run";
  const Streams r = runApart("--workbook '" + kExample + "' --out '" + out.path.string() + "'",
                             fs::temp_directory_path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "duvo-pack: " + (out.path / "vorn.ods").string() +
                       " is a folder, not a file: move it away and start again\n");
  EXPECT_EQ(slurp(out.path / "vorn.html"), "last week");
  EXPECT_EQ(slurp(out.path / "vorn.xlsx"), "left from an earlier run");
}

// Workbooks that LibreOffice opens and the library does not: LibreOffice (a real writer) made
// these from the example workbook; they give the same packing list. Nothing but the three
// files is left beside the workbook, and the private copy in the temporary folder is gone.
TEST_F(DuvoPack, WorkbooksLibreOfficeOpensGiveTheSameList) {
  for (const char* extension : {"xls", "fods"}) {
    SCOPED_TRACE(extension);
    OutDir home;
    const fs::path folder = home.path / "Zoë's lijsten";
    const fs::path temp = home.path / "tmp";
    fs::create_directories(folder);
    fs::create_directories(temp);
    const fs::path book = folder / (std::string("wk 19-20.") + extension);
    fs::copy_file(kExample.substr(0, kExample.size() - 4) + extension, book);
    const Streams r =
        runApart("--workbook " + quoted(book.string()), home.path, "TMPDIR=" + quoted(temp.string()) + " ");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (folder / "vorn.html").string() + "\n" + (folder / "vorn.ods").string() +
                         "\n" + (folder / "vorn.xlsx").string() + "\n");
    EXPECT_EQ(slurp(folder / "vorn.html"),
              slurp(std::string(DUVO_EXAMPLES) + "/expected-vorn.html"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"vorn.html", "vorn.ods", "vorn.xlsx", book.filename().string()}));
    EXPECT_TRUE(fs::is_empty(temp));
  }
  // A missing one is named before LibreOffice is asked for anything.
  OutDir out;
  const fs::path missing = out.path / "weg.xls";
  const Streams r = runApart("--workbook '" + missing.string() + "'", out.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "duvo-pack: " + missing.string() + ": File not found!\n");
  EXPECT_FALSE(fs::exists(out.path / "vorn.html"));

  // A half-written .xls (a copy that broke off) is damaged, never a list: LibreOffice is
  // told it is an Excel workbook, so it does not read its bytes as text.
  const fs::path half = out.path / "half.xls";
  {
    const std::string whole = slurp(kExample.substr(0, kExample.size() - 4) + "xls");
    std::ofstream(half, std::ios::binary) << whole.substr(0, 20000);
  }
  std::ofstream(out.path / "vorn.html") << "last week";
  const Streams damaged = runApart("--workbook " + quoted(half.string()), out.path);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_THAT(damaged.err, ::testing::HasSubstr(half.string() + ": the workbook is damaged"));
  EXPECT_EQ(slurp(out.path / "vorn.html"), "last week");
}

#ifndef _WIN32
// A LibreOffice the user has open, on the default profile, is not touched by a run: it is
// still running afterwards, and both copies are written.
TEST_F(DuvoPack, TheUsersOwnLibreOfficeKeepsRunning) {
  OutDir home;
  const fs::path pidFile = home.path / "office.pid";
  const std::string env = "HOME='" + home.path.string() + "' XDG_CONFIG_HOME= XDG_CACHE_HOME= ";
  ASSERT_EQ(std::system(("cd '" + home.path.string() + "' && " + env +
                         "nohup soffice --headless --norestore --nologo >/dev/null 2>&1 & echo $! >'" +
                         pidFile.string() + "'")
                            .c_str()),
            0);
  const int pid = std::stoi(slurp(pidFile));
  // Running once its profile is in place and locked.
  const fs::path lock = home.path / ".config" / "libreoffice" / "4" / ".lock";
  for (int i = 0; i < 600 && !fs::exists(lock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(lock));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  OutDir out;
  const Streams r = runApart("--workbook '" + kExample + "' --out '" + out.path.string() + "'",
                             home.path, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out.path / "vorn.ods"));
  EXPECT_TRUE(fs::exists(out.path / "vorn.xlsx"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(::kill(pid, 0), 0) << "the user's LibreOffice ended";
  std::system(("pkill -TERM -P " + std::to_string(pid) + "; kill " + std::to_string(pid)).c_str());
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A workbook whose list differs from the example's: its own header text and one package.
std::string otherWeek(const fs::path& folder) {
  const fs::path csv = folder / "wk 21.csv";
  std::ofstream(csv) << "Type,Week 21 Noord\n"
                        "pakket,,,,,,,,Alleen wk 21,,,,,,,,,,,t\n"
                        "inhoud,,,,,,,,,,Vlag,,,,,3,,,,,t\n";
  return csv.string();
}

// Two runs into one folder at once, of two weeks: both succeed, one after the other, and the
// folder holds one run's three files, never a mix.
TEST_F(DuvoPack, TwoRunsIntoOneFolderTakeTurns) {
  OutDir out;
  const std::string other = otherWeek(out.path);
  // A run is over in well under a second: the folder is held for one here, so that both
  // meet a run going on.
  std::unique_ptr<FileLock> held = realPlatform().tryLockFolder(out.path.string());
  ASSERT_TRUE(held);
  std::thread release([&held] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    held.reset();
  });
  const Result r = duvo::testing::runCommand(
      "cd '" + out.path.string() + "' && { '" + DUVO_PACK + "' --workbook '" + kExample +
      "' --out . >a.out 2>a.err & '" + DUVO_PACK + "' --workbook '" + other +
      "' --out . >b.out 2>b.err & wait %1; echo $?; wait %2; echo $?; }");
  release.join();
  EXPECT_EQ(r.out, "0\n0\n") << slurp(out.path / "a.err") << slurp(out.path / "b.err");
  // They waited and said so.
  EXPECT_THAT(slurp(out.path / "a.err") + slurp(out.path / "b.err"),
              ::testing::HasSubstr("duvo-pack: waiting for another run in .…"));
  const bool week21 = slurp(out.path / "vorn.html").find("Alleen wk 21") != std::string::npos;
  for (const char* copy : {"vorn.ods", "vorn.xlsx"}) {
    Spreadsheet book((out.path / copy).string());
    book.read().get();
    bool found = false;
    for (const auto& row : book.getFirstSheet()->data)
      found |= std::find(row.begin(), row.end(), "Alleen wk 21") != row.end();
    EXPECT_EQ(found, week21) << copy << " holds the other run's list";
  }
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(out.path)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a.err", "a.out", "b.err", "b.out", "vorn.html",
                                          "vorn.ods", "vorn.xlsx", "wk 21.csv"}));
}

// Last week's vorn.ods open in LibreOffice: the run says so and replaces nothing, unless told
// to replace it anyway.
TEST_F(DuvoPack, ACopyOpenInLibreOfficeIsNamed) {
  OutDir out;
  std::ofstream(out.path / "vorn.ods") << "last week";
  std::ofstream(out.path / ".~lock.vorn.ods#") << "U,Jan Jansen,kantoor-3,16.12.2026 09:12,file:///home/jan/.config/libreoffice/4;";
  const std::string args = "--workbook '" + kExample + "' --out '" + out.path.string() + "'";
  Streams r = runApart(args, fs::temp_directory_path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "duvo-pack: vorn.ods is open in LibreOffice (Jan Jansen on kantoor-3): close it and start again\n");
  EXPECT_EQ(slurp(out.path / "vorn.ods"), "last week");
  EXPECT_FALSE(fs::exists(out.path / "vorn.html"));
  r = runApart(args + " --replace-open", fs::temp_directory_path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(slurp(out.path / "vorn.ods"), ::testing::StartsWith("PK"));
}

// SIGTERM, SIGINT or SIGHUP during the conversions: once duvo-pack has ended no LibreOffice of
// the run is left, nothing is replaced, and the exit status says which signal it was.
TEST_F(DuvoPack, ASignalStopsTheRun) {
  for (const auto& [signal, status] : {std::pair{"TERM", 143}, std::pair{"INT", 130}}) {
    SCOPED_TRACE(signal);
    OutDir out;
    std::ofstream(out.path / "vorn.html") << "last week";
    // The run's temporary folders are made in a folder of this test's own.
    fs::create_directory(out.path / "tmp");
    // LibreOffice's profiles too, so that its LibreOffice is told from any other by them.
    // ("[d]" keeps the pattern from matching the shell that runs it.)
    const std::string ownCopy = quoted(out.path.string() + "/cache/[d]uvo-pakkettenlijst/libreoffice");
    const Result r = duvo::testing::runCommand(
        "cd '" + out.path.string() + "' && { XDG_CACHE_HOME=" + quoted((out.path / "cache").string()) +
        " TMPDIR=" + quoted((out.path / "tmp").string()) +
        " '" + DUVO_PACK + "' --workbook '" + kExample +
        "' --out . >run.out 2>run.err & pid=$!; "
        // Waits until LibreOffice works on the run's copies (this test's own: other runs on the
        // machine are none of its business).
        "for i in $(seq 400); do pgrep -f " + ownCopy + " >/dev/null && break; sleep 0.05; done; "
        "sleep 0.3; kill -" + std::string(signal) + " $pid; wait $pid; echo $?; "
        "pgrep -f " + ownCopy + " >/dev/null && echo LEFT; true; }");
    std::istringstream said(r.out);
    int exitStatus = 0;
    said >> exitStatus;
    EXPECT_EQ(exitStatus, status) << r.out << slurp(out.path / "run.err");
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("LEFT")));
    EXPECT_EQ(slurp(out.path / "run.out"), "");
    EXPECT_THAT(slurp(out.path / "run.err"),
                ::testing::HasSubstr("duvo-pack: stopped: nothing was replaced\n"));
    EXPECT_EQ(slurp(out.path / "vorn.html"), "last week");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out.path)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"cache", "run.err", "run.out", "tmp", "vorn.html"}));
    // None of the run's own temporary folders stay (LibreOffice's own "lu…tmp" may).
    for (const auto& e : fs::directory_iterator(out.path / "tmp"))
      EXPECT_FALSE(e.path().filename().string().starts_with("duvo-")) << e.path();
  }
}

// As a user other than the owner of the profiles: a profile left read-only by another account
// and a profile lock file that cannot be opened are passed over or healed, never a crash.
// (CI runs as root: the run is made as "nobody" through setpriv.)
TEST_F(DuvoPack, ProfilesOfAnotherAccountAreHealed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run duvo-pack as another user";
  const std::string asNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  if (std::system((asNobody + "test -x '" + DUVO_PACK + "'").c_str()) != 0)
    GTEST_SKIP() << "nobody cannot run " << DUVO_PACK << " (setpriv missing or the build unreadable)";
  OutDir home;
  const fs::path profiles = home.path / ".cache" / "duvo-pakkettenlijst" / "libreoffice";
  // profile-1 made by LibreOffice, then owned by root and read-only; profile-2's lock is root's.
  fs::create_directories(profiles);
  ASSERT_EQ(std::system(("soffice -env:UserInstallation=file://" + (profiles / "profile-1").string() +
                         " --headless --terminate_after_init >/dev/null 2>&1").c_str()),
            0);
  std::ofstream(profiles / "profile-2.lock");
  fs::copy_file(kExample, home.path / "plan.xlsx");
  std::system(("chown -R nobody '" + home.path.string() + "' && chown -R root '" +
               (profiles / "profile-1").string() + "' '" + (profiles / "profile-2.lock").string() +
               "' && chmod -R a-w '" + (profiles / "profile-1").string() + "' && chmod 600 '" +
               (profiles / "profile-2.lock").string() + "'").c_str());
  const Streams r = runApart("--workbook '" + (home.path / "plan.xlsx").string() + "'", home.path,
                             asNobody + "env HOME='" + home.path.string() + "' XDG_CACHE_HOME= ");
  std::system(("chmod -R u+w '" + home.path.string() + "'").c_str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("terminate called")));
  EXPECT_GT(fs::file_size(home.path / "vorn.ods"), 0u);
  EXPECT_GT(fs::file_size(home.path / "vorn.xlsx"), 0u);
  EXPECT_FALSE(fs::exists(profiles / "profile-1"));  // set aside, then a new one below
  bool setAside = false;
  for (const auto& e : fs::directory_iterator(profiles))
    setAside |= e.path().filename().string().starts_with("profile-1.broken-");
  EXPECT_TRUE(setAside);
}
#endif

}  // namespace
}  // namespace duvo
