/*
 * Exercises the spreadsheet library through its front door: telling a file's format from its path
 * and bytes, reading csv, tsv, ods and xlsx into sheets, and the errors that come out when this
 * fails. A test that needs a file writes it to a scratch folder, constructs a Spreadsheet on its
 * path, and calls read() and then get() on the returned future, where both the result and any read
 * failure arrive. Expected sheets are spelled out as whole tables of rows, so a changed cell rule
 * shows as a changed literal. The rest work without a file, on a table built in memory, or on
 * sample workbooks from the test data folder.
 */
#include "pkg_spreadsheet/spreadsheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "pkg_core/testing/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/testing/print_to.h"
#include "pkg_spreadsheet/decoder/testing/table_to_sheet.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Rows = Sheet::Rows;

// write() hands back the path of the file it made, so calls to it can stand directly where the
// case tables want a path.
struct TempDir : testing::ScratchFolder {
  TempDir() : ScratchFolder("duvo-sheet-") {}
};

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened gives an empty string rather than an error, so a missing sample shows up later
// as a wrong result.
std::string slurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// DUVO_TESTDATA has to be a string literal supplied by the build; it names the folder without a
// closing slash.
std::string testdata(const std::string& name) {
  return std::string(DUVO_TESTDATA) + "/" + name;
}

// What a file is, by its bytes where they tell: encrypted and legacy workbooks whatever their
// names, the rest by extension.
TEST(Spreadsheet, FormatOfAFile) {
  TempDir dir;
  // Copies a sample under another name so that contents and extension disagree, which shows which
  // of the two decides.
  auto copyAs = [&](const std::string& from, const std::string& name) {
    std::ifstream in(from, std::ios::binary);
    return dir.write(name, std::string(std::istreambuf_iterator<char>(in), {}));
  };
  // This sample lies outside the test data folder, two levels up under examples, so the test needs
  // that folder beside it too.
  const std::string legacy = std::string(DUVO_TESTDATA) +
                             "/../../examples/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xls";
  // The eight signature bytes of an OLE compound file and 504 zeros make 512 bytes, so the stream
  // name added next starts right after the header.
  std::string encryptedPackage = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0');
  // Compound files keep their entry names in UTF-16LE, hence a zero after each letter: 14 letters
  // become 28 bytes.
  for (char c : std::string("EncryptionInfo")) encryptedPackage += std::string{c, '\0'};
  struct Case {
    std::string path;
    SpreadsheetFormat format;
  };
  using F = SpreadsheetFormat;
  // Bytes win where they are recognised: the encrypted .xls stays encrypted as renamed.xlsx, and
  // PDF bytes make offerte.xlsx unknown. Where they say nothing, as with the empty leeg.xls or a
  // path that does not exist, the extension decides, in upper or lower case. A path with neither
  // is unknown.
  for (const Case& c : {
           // LibreOffice's own password-protected .xls: a FILEPASS record
           Case{testdata("libreoffice-encrypted.xls"), F::encrypted},
           Case{copyAs(testdata("libreoffice-encrypted.xls"), "renamed.xlsx"), F::encrypted},
           Case{dir.write("geheim.xlsb", encryptedPackage + std::string(64, '\0')), F::encrypted},
           Case{dir.write("geheim.XLSX", encryptedPackage), F::encrypted},
           Case{legacy, F::needsOfficeSuite},
           Case{copyAs(legacy, "oud.xlsx"), F::needsOfficeSuite},
           Case{testdata("libreoffice.xlsx"), F::direct},
           Case{testdata("libreoffice.ods"), F::direct},
           Case{testdata("semicolon.csv"), F::direct},
           Case{dir.write("lijst.pdf", "%PDF-1.4"), F::unknown},
           Case{dir.write("leeg.xls", ""), F::needsOfficeSuite},
           Case{"/no/such/plan.NUMBERS", F::needsOfficeSuite},
           Case{"/no/such/plan.fods", F::needsOfficeSuite},
           Case{"/no/such/plan.Tsv", F::direct},
           Case{"/no/such/plan", F::unknown},
           // named as a workbook, another kind of file
           Case{dir.write("offerte.xlsx", "%PDF-1.7\n"), F::unknown},
           Case{copyAs(testdata("libreoffice-encrypted.xls"), "renamed.ods"), F::encrypted},
       }) {
    EXPECT_EQ(Spreadsheet::formatOf(c.path), c.format) << c.path;
  }
  // What detect says besides the format: the type the office suite is asked to read, and
  // what a file is instead of a workbook. An ods whose manifest marks its content encrypted
  // is encrypted before it is read, as its reading says.
  auto members = testing::odsMembers("<table:table table:name=\"T\"/>");
  // The content member itself is plain; this manifest entry with its encryption-data is the only
  // sign of encryption, so the case proves that the manifest is consulted.
  members.emplace_back("META-INF/manifest.xml",
                       R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"><manifest:encryption-data manifest:checksum-type="SHA1"/></manifest:file-entry></manifest:manifest>)");
  const std::string lockedOds = dir.write("geheim.ods", testing::makeZip(members));
  struct Detected {
    std::string path;
    SpreadsheetFormat format;
    std::string type;
    std::string found;
  };
  // An unknown file has an empty type and a description in found. An empty .ods is the mixed case:
  // its extension still makes it direct, while found says "empty". The compound file filled with
  // zeros has the right signature but no workbook inside, which sets it apart from the encrypted
  // ones above.
  for (const Detected& d : {
           Detected{lockedOds, F::encrypted, "ods", ""},
           Detected{copyAs(legacy, "oud.xlsx"), F::needsOfficeSuite, "xls", ""},
           Detected{dir.write("plan.fods", "<?xml"), F::needsOfficeSuite, "fods", ""},
           Detected{dir.write("foto.xlsx", "\x89PNG\r\n\x1A\n"), F::unknown, "", "a PNG image"},
           Detected{dir.write("doc.xlsx", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(1024, '\0')), F::unknown,
                    "", "an OLE compound file (an older Office document) that holds no workbook"},
           Detected{dir.write("leeg.ods", ""), F::direct, "ods", "empty"},
           Detected{testdata("libreoffice.xlsx"), F::direct, "xlsx", ""},
           Detected{testdata("tabs.tsv"), F::direct, "tsv", ""},
       }) {
    SCOPED_TRACE(d.path);
    const FileType type = Spreadsheet::detect(d.path);
    EXPECT_EQ(type.format, d.format);
    EXPECT_EQ(type.type, d.type);
    EXPECT_EQ(type.found, d.found);
    std::ifstream in(d.path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The overload that is given the bytes must agree with the one that opens the file; format and
    // found are compared, type is not.
    const FileType ofBytes = Spreadsheet::detect(d.path, bytes);
    EXPECT_EQ(ofBytes.format, d.format);
    EXPECT_EQ(ofBytes.found, d.found);
  }
  EXPECT_THAT([&] { Spreadsheet{lockedOds}.read().get(); },
              ThrowsMessage<DecodeError>(StrEq(Spreadsheet::encryptedMessage())));
  // Reading an encrypted workbook through the library says how to save it.
  Spreadsheet book{copyAs(testdata("libreoffice-encrypted.xls"), "renamed2.xlsx")};
  EXPECT_THAT([&] { book.read().get(); },
              ThrowsMessage<DecodeError>(StrEq(Spreadsheet::encryptedMessage())));
}

// Every failure of the library is a SpreadsheetError with a kind to branch on; the messages
// stay the library's.
TEST(Spreadsheet, ErrorsHaveKinds) {
  TempDir dir;
  using K = SpreadsheetError::Kind;
  // Folders with supported extensions pass the constructor, so it is the read that has to notice
  // that they are no files.
  fs::create_directory(dir.path / "map.xlsx");
  fs::create_directory(dir.path / "map.csv");
  // A sound zip archive that is not an ods workbook. It must come out as unsupportedFormat,
  // whereas kapot.xlsx, which has the zip signature but no archive behind it, is damaged.
  auto other = testing::makeZip({{"content.xml", "<x/>"}});
  struct Case {
    std::string path;
    K kind;
  };
  for (const Case& c : {
           Case{(dir.path / "weg.xlsx").string(), K::fileMissing},
           Case{(dir.path / "weg.csv").string(), K::fileMissing},
           // A folder is no file, whatever its extension.
           Case{(dir.path / "map.xlsx").string(), K::fileMissing},
           Case{(dir.path / "map.csv").string(), K::fileMissing},
           Case{dir.write("ander.ods", other), K::unsupportedFormat},
           // Not a workbook at all: a format not supported, whatever its name.
           Case{dir.write("lijst.xlsx", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"), K::unsupportedFormat},
           Case{testdata("libreoffice-encrypted.xls"), K::encrypted},
           Case{dir.write("kapot.xlsx", "PK\x03\x04 this is no archive"), K::damaged},
           Case{dir.write("rij.csv", "x;\"a b\"\n"), K::invalidCsvRow},
       }) {
    SCOPED_TRACE(c.path);
    // The handler catches the base type, so the encrypted case passes only if DecodeError derives
    // from SpreadsheetError. An exception of another type escapes the loop and fails the test.
    try {
      // The constructor refuses .xls outright, so the encrypted sample is copied to an .xlsx name
      // to let the failure come from read().
      if (c.kind == K::encrypted) {
        Spreadsheet book{dir.write("geheim.xlsx", slurpFile(c.path))};
        book.read().get();
      } else {
        Spreadsheet book{c.path};
        book.read().get();
      }
      ADD_FAILURE() << "no failure";
    } catch (const SpreadsheetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
  // No read() here: the constructor itself throws, from the extension alone, since plan.xls need
  // not exist.
  try {
    Spreadsheet{"plan.xls"};
    ADD_FAILURE() << "no failure";
  } catch (const SpreadsheetError& e) {
    EXPECT_EQ(e.kind(), K::unsupportedFormat);
    EXPECT_STREQ(e.what(), "Unhandled format '.xls'.");
  }
}

// Construction looks at the extension only and touches no file, as the accepted path in a folder
// that does not exist shows. Case is ignored, and the message gives the extension in lower case:
// book.TXT is reported as '.txt', and a name without extension as a bare '.'.
TEST(Spreadsheet, ExtensionsDecideAtConstruction) {
  EXPECT_THAT(Spreadsheet::getSupportedFileExtensions(),
              ElementsAre("xlsx", "xlsm", "ods", "csv", "tsv"));
  for (const char* ok :
       {"Book.XLSX", "a.xlsm", "b.ods", "c.Csv", "DATA.TSV", "/no/such/dir/x.xlsx"}) {
    EXPECT_NO_THROW(Spreadsheet{ok}) << ok;
  }
  EXPECT_THAT([] { Spreadsheet{"book.xls"}; },
              ThrowsMessage<SpreadsheetError>(StrEq("Unhandled format '.xls'.")));
  EXPECT_THAT([] { Spreadsheet{"book.TXT"}; },
              ThrowsMessage<SpreadsheetError>(StrEq("Unhandled format '.txt'.")));
  EXPECT_THAT([] { Spreadsheet{"README"}; },
              ThrowsMessage<SpreadsheetError>(StrEq("Unhandled format '.'.")));
}

// Before a read, the first sheet is the shared zero sheet, compared here by address. An unknown
// name gives an empty sheet instead of an error, so callers who must tell a missing sheet from an
// empty one have to look in getSheets().
TEST(Spreadsheet, EmptyUntilRead) {
  Spreadsheet book{"x.csv"};
  EXPECT_TRUE(book.isEmpty());
  EXPECT_EQ(book.getFirstSheet().get(), &Sheet::zero());
  const auto a = book.getSheet("nope");
  EXPECT_TRUE(a->data.empty());
  // Each request for an unknown name makes a new sheet. The first is still held in a, so the
  // second cannot end up at the same address.
  EXPECT_NE(a, book.getSheet("nope"));
  EXPECT_TRUE(book.getSheets().empty());
}

TEST(Spreadsheet, CsvRoutes) {
  TempDir dir;
  struct Case {
    const char* name;
    // Inputs with zero bytes state their length, because a bare literal would end at the first
    // zero. The UTF-16LE case has 18 bytes: two for the byte order mark and two for each of eight
    // units.
    std::string bytes;
    Rows data;
  };
  // Rows are padded to the widest, so "d" gains two empty cells. Comma is tried first: "a;b;c"
  // succeeds as one cell and stays so, while in second.csv the semicolon after a closing quote
  // makes the comma reading fail, and the semicolon reading gives two cells. A line break inside a
  // quoted field becomes &hrt.
  const std::vector<Case> cases = {
      {"plain.csv", "a,b,c\nd\n", {{"a", "b", "c"}, {"d", "", ""}}},
      {"second.csv", "\"a\";\"b\"\n", {{"a", "b"}}},
      {"semi-once.csv", "a;b;c\n", {{"a;b;c"}}},
      {"empty.csv", "", {}},
      {"tabs.TSV", "a,b\tc;d\n", {{"a,b", "c;d"}}},
      {"bom.csv",
       "\xEF\xBB\xBF\"Artikel\",\"Aantal, totaal\"\r\nPoster,4\r\n",
       {{"Artikel", "Aantal, totaal"}, {"Poster", "4"}}},
      {"twolines.csv", "\"line1\nline2\",x\n", {{"line1&hrtline2", "x"}}},
      // Not UTF-8: what spreadsheet programs save as csv and tsv elsewhere.
      {"windows-1252.csv", "Cr\xe8me,\x80 5,\x93x\x94\n", {{"Crème", "€ 5", "“x”"}}},
      {"utf16le-bom.csv", std::string("\xFF\xFE" "C\0r\0\xE8\0m\0e\0,\0\xAC\x20\n\0", 18),
       {{"Crème", "€"}}},
      {"utf16be-bom.tsv", std::string("\xFE\xFF\0a\0\t\xD8\x34\xDD\x1E\0\n", 12), {{"a", "𝄞"}}},
      {"utf16le.csv", std::string("a\0,\0b\0\n\0", 8), {{"a", "b"}}},
      {"utf32le-bom.csv", std::string("\xFF\xFE\0\0a\0\0\0,\0\0\0\xE9\0\0\0", 16),
       {{"a", "é"}}},
      {"utf32be.csv", std::string("\0\0\0a\0\0\0,\0\0\0b", 12), {{"a", "b"}}},
      {"nul-in-utf8.csv", std::string("a\0b,c\n", 6), {{std::string("a\0b", 3), "c"}}},
      // A comma reading that ends inside a quoted field is read again with ";": no row lost.
      {"quoted-semicolons.csv", "naam;aantal\n\"kaas\";3\n", {{"naam", "aantal"}, {"kaas", "3"}}},
      {"quoted-semicolons-crlf.csv", "a;b\r\n\"c;d\";e\r\nf;g\r\n", {{"a", "b"}, {"c;d", "e"}, {"f", "g"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spreadsheet book{dir.write(c.name, c.bytes)};
    // The future yields a reference to the book itself, not a copy.
    EXPECT_EQ(&book.read().get(), &book);
    EXPECT_THAT(book.getSheets(), ElementsAre("Sheet1"));
    EXPECT_EQ(book.getFirstSheet()->data, c.data);
    // Delimited text has no formatting, so every style entry present must be the default; a sheet
    // without style entries passes as well.
    for (const auto& row : book.getFirstSheet()->style) {
      for (const auto& s : row) EXPECT_EQ(s, Style::defaultStyle());
    }
  }
}

// A delimited text cut off in the middle of a row by a copy that did not finish is told apart
// from a whole one (a last row may be short when it ends its line).
TEST(Spreadsheet, ACsvCutShortIsTold) {
  TempDir dir;
  // Both signs are needed: a last row with fewer fields than the others and no line end after it.
  // "4,5" without a line end counts as cut, "1,2,3" does not because it is complete, and a lone
  // "a,b,c" has no other row to fall short of.
  for (const auto& [bytes, cut] : std::vector<std::pair<std::string, bool>>{
           {"a,b,c\n1,2,3\n4,5", true},
           {"a,b,c\n1,2,3\n4,5\n", false},
           {"a,b,c\r\n1,2", true},
           {"a,b,c\n1,2,3", false},
           {"a,b,c", false},
           {"", false}}) {
    SCOPED_TRACE(bytes);
    Spreadsheet book{dir.write("plan.csv", bytes)};
    book.read().get();
    EXPECT_EQ(book.endsInsideARow(), cut);
  }
}

// Apart from a bad extension, failures are kept in the future: read() returns normally and get()
// throws. A failed first read leaves the book empty.
TEST(Spreadsheet, CsvFailuresArriveThroughTheFuture) {
  TempDir dir;
  Spreadsheet missing{(dir.path / "missing.csv").string()};
  auto pending = missing.read();  // nothing thrown here
  EXPECT_THAT([&] { pending.get(); }, ThrowsMessage<SpreadsheetError>(StrEq("File not found!")));
  EXPECT_TRUE(missing.isEmpty());

  fs::create_directory(dir.path / "folder.csv");
  EXPECT_THAT([&] { Spreadsheet{(dir.path / "folder.csv").string()}.read().get(); },
              ThrowsMessage<SpreadsheetError>(StrEq("File not found!")));
  EXPECT_THAT([&] { Spreadsheet{dir.write("bad.csv", "x;\"a b\"\n")}.read().get(); },
              ThrowsMessage<SpreadsheetError>(StrEq("Invalid row!")));
  // A row still open at the end with every separator loses data: the read fails, naming the
  // line where that row began, instead of dropping it.
  struct Open {
    const char* name;
    std::string bytes;
    std::string message;
  };
  for (const Open& o : {
           Open{"open.csv", "a,b\n\"open,c\nmore\n",
                "Invalid row! The quoted field of the row that begins on line 2 is never closed."},
           Open{"open.tsv", "a\tb\nc\t\"d\ne\tf\n",
                "Invalid row! The quoted field of the row that begins on line 2 is never closed."},
           Open{"stray.csv", "1,\"x\"y,2\n3,4\n", "Invalid row!"},
       }) {
    EXPECT_THAT([&] { Spreadsheet{dir.write(o.name, o.bytes)}.read().get(); },
                ThrowsMessage<SpreadsheetError>(StrEq(o.message)))
        << o.name;
  }
  // Zero bytes in no UTF-16 or UTF-32 pattern, and broken UTF-16, stay refused.
  for (const std::string& bytes : {std::string("Cr\xe8me\0\n", 7),
                                   std::string("\xFF\xFE" "a\0\x00\xD8,\0", 8)}) {
    // In the first input 0xE8 is not followed by the continuation bytes UTF-8 requires, and the
    // zero byte rules out Windows-1252. The second announces UTF-16LE but holds 0xD800, a high
    // surrogate, with a comma after it instead of its other half.
    EXPECT_THAT([&] { Spreadsheet{dir.write("binary.csv", bytes)}.read().get(); },
                ThrowsMessage<std::runtime_error>(
                    HasSubstr("neither UTF-8, UTF-16, UTF-32 nor Windows-1252")));
  }
}

// The csv route opens the file when the future is waited on, not when read() is called. The file
// and the book must therefore both stay in place until get() returns.
TEST(Spreadsheet, CsvReadingWaitsForTheCaller) {
  TempDir dir;
  const std::string path = dir.write("later.csv", "first\n");
  Spreadsheet book{path};
  auto pending = book.read();
  dir.write("later.csv", "second\n");  // written after read() returned, before the wait
  pending.get();
  EXPECT_EQ(book.getFirstSheet()->data, (Rows{{"second"}}));
}

TEST(Spreadsheet, WorkbookRouteStoresInOrderAndReplacesByName) {
  TempDir dir;
  // Builds a one-row ods whose first number is inserted exactly as written, which lets the test
  // tell "3" from "3.0" in the result.
  auto workbook = [](const std::string& firstValue, bool withNotes) {
    std::string tables =
        "<table:table table:name=\"Data\"><table:table-row><table:table-cell "
        "office:value-type=\"float\" office:value=\"" +
        firstValue +
        "\"/><table:table-cell office:value-type=\"float\" office:value=\"0.25\"/>"
        "<table:table-cell office:value-type=\"boolean\" "
        "office:boolean-value=\"true\"/><table:table-cell/>"
        "<table:table-cell><text:p>a\nb</text:p></table:table-cell></table:table-row></"
        "table:table>";
    if (withNotes) tables += "<table:table table:name=\"Notes\"/>";
    return testing::makeZip(testing::odsMembers(tables));
  };
  const std::string path = dir.write("book.ods", workbook("3", true));
  Spreadsheet book{path};
  auto done = book.read();
  // Unlike the csv route, a workbook is read before read() returns; a deferred future would report
  // deferred here, not ready.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  done.get();
  EXPECT_THAT(book.getSheets(), ElementsAre("Data", "Notes"));
  EXPECT_EQ(book.getFirstSheet()->data, (Rows{{"3", "0.25", "true", "", "a&hrtb"}}));
  EXPECT_TRUE(book.getSheet("Notes")->data.empty());
  // Held so that the check after the second read can show that a re-read puts a different sheet
  // object under the name.
  const auto before = book.getSheet("Data");

  // The second version lacks Notes. Sheets are replaced by name and none is removed, so Notes from
  // the first read remains.
  dir.write("book.ods", workbook("3.0", false));
  book.read().get();
  EXPECT_THAT(book.getSheets(), ElementsAre("Data", "Notes"));  // Notes is kept
  EXPECT_EQ(book.getFirstSheet()->data[0][0], "3.0");
  EXPECT_NE(book.getSheet("Data"), before);

  dir.write("book.ods", "not a zip");
  EXPECT_THROW(book.read().get(), DecodeError);
  EXPECT_EQ(book.getFirstSheet()->data[0][0], "3.0");  // a failed read stores nothing

  // A missing workbook is reported with its file name, whereas a missing csv gives the fixed text
  // "File not found!".
  Spreadsheet gone{(dir.path / "gone.xlsx").string()};
  EXPECT_THAT([&] { gone.read().get(); },
              ThrowsMessage<std::runtime_error>(HasSubstr("gone.xlsx")));
}

TEST(WorkbookLoading, ValuesAndStylesToText) {
  SpreadsheetTable t;
  // A floating-point 3.0 keeps its decimal point while the integer 3 has none, very large values
  // go to exponent form, and text loses its surrounding spaces.
  t.rows = {{I(3), R(3.0), R(0.25), B(true), N, I(-12), R(1e21), S(" x ")}};
  const CellStyle plain{"FF000000", "FFFFFFFF"};
  const CellStyle yellow{"FF000000", "FFFFFF00"};
  // The table stores pointers, so plain and yellow must outlive the conversion. Only two of the
  // eight cells get a style; the others must fall back to the default, which black on white also
  // equals.
  t.styles = {{&plain, &yellow}};
  t.maxRows = 1;
  t.maxCols = 8;
  const Sheet s = testing::tableToSheet(t);
  EXPECT_EQ(s.data, (Rows{{"3", "3.0", "0.25", "true", "", "-12", "1e+21", "x"}}));
  EXPECT_EQ(s.style[0][0], Style::defaultStyle());
  EXPECT_EQ(s.style[0][1], (Style{"FF000000", "FFFFFF00", false, false}));
  EXPECT_EQ(s.style[0][7], Style::defaultStyle());

  SpreadsheetTable empty;
  EXPECT_TRUE(testing::tableToSheet(empty).data.empty());
}

// Three files from different writers and in two formats must give the same sheets, values and
// colours.
TEST(WorkbookLoading, RealFilesThroughTheFrontDoor) {
  for (const char* name : {"xlsxwriter-types.xlsx", "libreoffice.xlsx", "libreoffice.ods"}) {
    SCOPED_TRACE(name);
    Spreadsheet book{testdata(name)};
    book.read().get();
    EXPECT_THAT(book.getSheets(), ElementsAre("Data", "Notities"));
    const auto sheet = book.getFirstSheet();
    // Header rows count from 0, so data[1] below is the first row under the headers.
    EXPECT_EQ(sheet->getMostLikelyHeaderRow(), 0u);
    // The sheet is eight columns wide with six named, and the unnamed columns appear as empty
    // headers instead of being dropped.
    EXPECT_THAT(sheet->getHeaders(0),
                ElementsAre("Naam", "Aantal", "Prijs", "Datum", "Tijd", "Actief", "", ""));
    EXPECT_EQ(sheet->data[1][2], "3.25");
    EXPECT_EQ(sheet->style[1][0].backgroundColor, "FFFFFF00");
  }
}

}  // namespace
}  // namespace duvo
