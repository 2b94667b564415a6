#include "pkg_spreadsheet/workbook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <thread>

#include "pkg_spreadsheet/spreadsheet.h"

#include "pkg_core/testing/fake_platform.h"
#include "pkg_core/testing/scratch_folder.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/decoder/impl/ods_decoder.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

namespace duvo {
namespace {

using ::testing::ElementsAre;

std::string testdata(const std::string& name) { return std::string(DUVO_TESTDATA) + "/" + name; }

// "row: A=value C=value", as the callback reader's rows would read.
std::string describe(const Row& row) {
  std::string text = std::to_string(row.number) + ":";
  for (const RowCell& cell : row.cells) text += " " + columnName(cell.column) + "=" + toString(cell.value);
  return text;
}

std::vector<std::string> callbackRows(const std::string& file, const SheetChoice& sheet) {
  std::vector<std::string> rows;
  RowReader::read(file, sheet, [&rows](std::int64_t number, const std::vector<Cell>& cells) {
    std::string text = std::to_string(number) + ":";
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].type != CellType::empty) text += " " + columnName(c) + "=" + cells[c].toString();
    }
    rows.push_back(text);
    return true;
  });
  return rows;
}

// `read` fails with a SpreadsheetError of this kind and message.
void expectFailure(const std::function<void()>& read, SpreadsheetError::Kind kind, const std::string& message) {
  try {
    read();
    ADD_FAILURE() << "read, expected: " << message;
  } catch (const SpreadsheetError& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.kind(), kind);
  }
}

TEST(Workbook, PulledRowsAreTheCallbackReadersRows) {
  for (const char* file : {"xlsxwriter-dates.xlsx", "libreoffice-dates.ods", "xlsxwriter-types.xlsx",
                           "libreoffice.xlsx", "semicolon.csv"}) {
    SCOPED_TRACE(file);
    const Workbook book = Workbook::open(testdata(file), CsvOptions{CsvSeparator::classic, {}, false, {}, {}});
    for (const std::string& sheet : book.sheetNames()) {
      std::vector<std::string> pulled;
      for (const Row& row : book.rows(sheet)) pulled.push_back(describe(row));
      EXPECT_EQ(pulled, callbackRows(testdata(file), SheetChoice::named(sheet))) << sheet;
    }
  }
  // Typed values, found by column.
  const Workbook dates = Workbook::open(testdata("xlsxwriter-dates.xlsx"));
  EXPECT_EQ(dates.format(), "xlsx");
  EXPECT_THAT(dates.sheetNames(), ElementsAre("Datums", "Tweede"));
  RowRange rows = dates.rows();
  Row row;
  ASSERT_TRUE(rows.next(row) && rows.next(row));
  EXPECT_EQ(std::get<DateTime>(*row.find("A")).iso(), "2025-06-28");
  ASSERT_TRUE(rows.next(row) && rows.next(row));
  EXPECT_EQ(std::get<CellError>(*row.find(0)).code, "#DIV/0!");
  EXPECT_EQ(std::get<bool>(*row.find("b")), true);
  EXPECT_EQ(std::get<std::int64_t>(*row.find("D")), 42);
  EXPECT_EQ(row.find("Z"), nullptr);
  EXPECT_FALSE(rows.next(row));
}

// Rows go round between the reading thread and the puller: many batches of them, rows of
// every width, repeated rows and shared texts still come as the callback reader gives them,
// however the caller's Row was filled before.
TEST(Workbook, RowsThatGoRoundKeepTheirValues) {
  std::string ods;
  std::string sharedRows;
  for (int i = 1; i <= 700; ++i) {
    const std::string n = std::to_string(i);
    ods += "<table:table-row>";
    for (int c = 0; c < i % 7; ++c) {
      ods += c % 3 == 0 ? "<table:table-cell office:value-type=\"string\"><text:p>tekst " + n + " met een lange staart</text:p></table:table-cell>"
           : c % 3 == 1 ? "<table:table-cell/>"
                        : "<table:table-cell office:value-type=\"float\" office:value=\"" + n + ".5\"/>";
    }
    ods += "</table:table-row>";
    if (i % 100 == 0) {
      ods += "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell office:value-type=\"string\"><text:p>drie keer</text:p></table:table-cell></table:table-row>";
    }
  }
  const std::string bytes = testing::makeZip(testing::odsMembers("<table:table table:name=\"Blad1\">" + ods + "</table:table>"));
  std::vector<std::string> called;
  RowReader::readBytes(bytes, "ods", {}, [&](std::int64_t number, const std::vector<Cell>& cells) {
    std::string text = std::to_string(number) + ":";
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].type != CellType::empty) text += " " + columnName(c) + "=" + cells[c].toString();
    }
    called.push_back(text);
    return true;
  });
  ASSERT_EQ(called.size(), 700u + 7 * 3 - (700u / 7));  // rows without cells are not delivered
  std::vector<std::string> pulled;
  Row row;
  row.cells = {{5, Data(CellError{"#REF!"})}, {9, Data(std::string(100, 'x'))}};
  RowRange rows = Workbook::fromBytes(bytes, "ods").rows();
  while (rows.next(row)) {
    pulled.push_back(describe(row));
    if (pulled.size() % 3 == 0) row.cells.clear();  // what a caller may do with its row
  }
  EXPECT_EQ(pulled, called);
}

// Two sheets read side by side, a reading left and taken up again, a loop left early: each
// range streams on its own, in batches, and goes without reading the rest.
TEST(Workbook, RangesAreIndependentAndStopWhenLeft) {
  testing::ScratchFolder dir;
  std::string text = "n,kwadraat\n";
  for (int i = 1; i <= 2000; ++i) text += std::to_string(i) + "," + std::to_string(i * i) + "\n";
  const Workbook book = Workbook::open(dir.write("veel.csv", text));
  RowRange first = book.rows();
  RowRange second = book.rows(SheetChoice::at(1));
  Row a, b;
  std::int64_t sum = 0;
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(first.next(a));
    if (i % 3 == 0) {
      ASSERT_TRUE(second.next(b));
    }
  }
  EXPECT_EQ(a.number, 1500);
  EXPECT_EQ(b.number, 500);
  for (const Row& row : first) sum += row.number;  // the rest, taken up where it stopped
  EXPECT_EQ(sum, (1501 + 2001) * 501 / 2);
  for (const Row& row : book.rows()) {
    if (row.number == 3) break;  // the range goes with the loop, its reading stopped
  }
}

TEST(Workbook, FailuresComeAtThePullThatMeetsThem) {
  testing::ScratchFolder dir;
  EXPECT_THROW(Workbook::open(dir.write("leeg.xlsx", "geen zip")), SpreadsheetError);
  EXPECT_THROW(Workbook::open((dir.path / "weg.ods").string()), SpreadsheetError);
  const Workbook book = Workbook::open(testdata("xlsxwriter-dates.xlsx"));
  RowRange missing = book.rows("Blad9");
  Row row;
  try {
    missing.next(row);
    ADD_FAILURE() << "a sheet that is not there gave rows";
  } catch (const SpreadsheetError& e) {
    EXPECT_EQ(e.kind(), SpreadsheetError::Kind::noSuchSheet);
  }
  // A csv that fails delivers nothing before its failure.
  const Workbook open = Workbook::open(dir.write("open.csv", "a,b\nc,d\n\"e,f\n"));
  RowRange rows = open.rows();
  EXPECT_THROW(rows.next(row), SpreadsheetError);
}

// A file that cannot be a workbook says what it is instead. The typed readers name the file;
// the cleaned sheets' route says "the file", as it passes the reader's failure on unchanged.
TEST(Workbook, WhatAFileIsInsteadOfAWorkbook) {
  testing::ScratchFolder dir;
  std::ifstream in(testdata("libreoffice.xlsx"), std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), {}};
  using Kind = SpreadsheetError::Kind;
  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    std::string message;  ///< after the file's name
  };
  const std::vector<Case> cases = {
      {"offerte.xlsx", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", Kind::unsupportedFormat,
       "is not a workbook: it is a PDF document"},
      {"foto.ods", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR", Kind::unsupportedFormat,
       "is not a workbook: it is a PNG image"},
      {"pagina.xlsx", "\xEF\xBB\xBF\n<!DOCTYPE html><html><table>", Kind::unsupportedFormat,
       "is not a workbook: it is an HTML page"},
      {"lijst.xlsx", "artikel,aantal\nposter,3\n", Kind::unsupportedFormat,
       "is not a workbook: it is text (a csv or tsv file is read under the extension .csv or .tsv)"},
      {"ruis.xlsm", std::string("\x01\x02\x03\x00\xFE", 5), Kind::unsupportedFormat,
       "is not a workbook: it is no ZIP package, as xlsx and ods files are"},
      {"leeg.xlsx", "", Kind::unsupportedFormat, "is empty"},
      {"half.xlsx", whole.substr(0, whole.size() / 2), Kind::damaged,
       "is cut short (a ZIP archive without its end)"},
      {"kapot.xlsx", whole.substr(0, 30) + std::string(200, 'x') + whole.substr(whole.size() - 22),
       Kind::damaged, "is a damaged ZIP archive: its directory and its entries disagree"},
  };
  ASSERT_GT(whole.size(), 1000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.bytes);
    const std::string named = "'" + path + "' " + c.message;
    expectFailure([&] { Workbook::open(path); }, c.kind, named);
    expectFailure([&] { RowReader::sheetNames(path); }, c.kind, named);
    expectFailure([&] { Spreadsheet{path}.read().get(); }, c.kind, "the file " + c.message);
  }
}

// A failure inside a file names the file before the part, for an operator who reads it in a
// log among many: a broken sheet, pulled or called back.
TEST(Workbook, AFailureInsideAFileNamesIt) {
  testing::ScratchFolder dir;
  const std::string path = dir.write("kapot.xlsx", testing::makeZip(testing::xlsxMembers(
                                                      R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="x">)")));
  const std::string named = "'" + path + "': xl/worksheets/sheet1.xml";
  EXPECT_THAT([&] { RowReader::read(path, SheetChoice{}, [](std::int64_t, const std::vector<Cell>&) { return true; }); },
              ::testing::ThrowsMessage<SpreadsheetError>(::testing::StartsWith(named)));
  const Workbook book = Workbook::open(path);
  EXPECT_THAT([&] {
    for (const Row& row : book.rows()) (void)row;
  }, ::testing::ThrowsMessage<SpreadsheetError>(::testing::StartsWith(named)));
  // Bytes at hand have no name to give.
  const Workbook bytes = Workbook::fromBytes(testing::makeZip(testing::xlsxMembers(R"(<row r="x">)")), "xlsx");
  EXPECT_THAT([&] {
    for (const Row& row : bytes.rows()) (void)row;
  }, ::testing::ThrowsMessage<SpreadsheetError>(::testing::StartsWith("xl/worksheets/sheet1.xml")));
}

// A ZIP package that is no workbook: the typed readers say what it holds instead; the
// cleaned route keeps its own words.
TEST(Workbook, APackageThatIsNoWorkbookSaysWhatItHolds) {
  testing::ScratchFolder dir;
  const std::string neither = "Spreadsheet format unsupported: the ZIP archive holds neither an xlsx workbook "
                              "(xl/workbook.xml) nor an ods (mimetype, content.xml): it holds ";
  const std::vector<std::pair<testing::Members, std::string>> cases = {
      {{{"notes.txt", "x"}, {"xl/worksheets/sheet1.xml", "<worksheet/>"}}, neither + "notes.txt, xl/worksheets/sheet1.xml"},
      {{{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}},
       "Spreadsheet format unsupported: its mimetype is \"application/vnd.oasis.opendocument.text\", not that of "
       "an OpenDocument spreadsheet"},
      {{{"a\nb.txt", "x"}}, neither + "a?b.txt"},
  };
  for (const auto& [members, message] : cases) {
    SCOPED_TRACE(message);
    const std::string path = dir.write("plan.xlsx", testing::makeZip(members));
    expectFailure([&] { RowReader::sheetNames(path); }, SpreadsheetError::Kind::unsupportedFormat,
                  "'" + path + "': " + message);
    expectFailure([&] { Workbook::fromBytes(testing::makeZip(members), "xlsx").sheets(); },
                  SpreadsheetError::Kind::unsupportedFormat, message);
    expectFailure([&] { Spreadsheet{path}.read().get(); }, SpreadsheetError::Kind::unsupportedFormat,
                  "Spreadsheet format unsupported");
  }
}

// Listing reads the workbook part only: a damaged second sheet fails its own reading alone,
// and the first reads as if it were not there, in an xlsx and an ods.
TEST(Workbook, ADamagedSheetFailsOnlyItsOwnReading) {
  testing::Members xlsx = testing::xlsxMembers(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  xlsx[0].second = std::string(R"(<workbook xmlns:r=")") + testing::kRelsNs +
                   R"("><sheets><sheet name="Goed" sheetId="1" r:id="rId1"/><sheet name="Kapot" sheetId="2" r:id="rId9"/></sheets></workbook>)";
  xlsx[1].second.insert(xlsx[1].second.find("</Relationships>"),
                        R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)");
  xlsx.emplace_back("xl/worksheets/sheet2.xml", R"(<worksheet><sheetData><row r="1"><c r="A1"><v>2</v></c></row></sheetData></worksheet)");
  const std::string ods = testing::makeZip(testing::odsMembers(
      testing::odsTables({{"Goed", {{"1"}}}}) +
      R"(<table:table table:name="Kapot"><table:table-row table:number-rows-repeated="x"><table:table-cell office:value-type="float" office:value="2"/></table:table-row></table:table>)"));
  for (const auto& [format, bytes] : {std::pair<std::string, std::string>{"xlsx", testing::makeZip(xlsx)}, {"ods", ods}}) {
    SCOPED_TRACE(format);
    const Workbook book = Workbook::fromBytes(bytes, format);
    EXPECT_THAT(book.sheetNames(), ElementsAre("Goed", "Kapot"));
    EXPECT_THAT(RowReader::sheetNamesOfBytes(bytes, format), ElementsAre("Goed", "Kapot"));
    std::vector<std::string> rows;
    for (const Row& row : book.rows("Goed")) rows.push_back(describe(row));
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_THROW(
        {
          for (const Row& row : book.rows("Kapot")) (void)row;
        },
        SpreadsheetError);
  }
}

// An import service reads many workbooks at once: readers on different threads share nothing
// and read what one thread alone reads (the ThreadSanitizer build runs this too).
TEST(Workbook, ReadOnSeveralThreadsAtOnce) {
  const std::vector<std::string> files = {"xlsxwriter-dates.xlsx", "libreoffice-dates.ods", "xlsxwriter-types.xlsx",
                                          "libreoffice.xlsx", "libreoffice.ods", "openpyxl-fills.xlsx"};
  auto readAll = [&files] {
    std::vector<std::string> rows;
    for (const std::string& file : files) {
      for (const Row& row : Workbook::open(testdata(file)).rows()) rows.push_back(describe(row));
      for (const std::string& row : callbackRows(testdata(file), SheetChoice{})) rows.push_back(row);
    }
    return rows;
  };
  const std::vector<std::string> alone = readAll();
  std::vector<std::vector<std::string>> together(4);
  std::vector<std::thread> threads;
  for (auto& rows : together) threads.emplace_back([&rows, &readAll] { rows = readAll(); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& rows : together) EXPECT_EQ(rows, alone);
}

// The sheets of one opened workbook read from one opening of its package, its styles and
// shared strings worked out once: each sheet, in any order and on threads at once, reads as
// a reading of that sheet alone does.
TEST(Workbook, SheetsOfOneOpeningReadAsEachAlone) {
  std::vector<std::string> sheets;
  for (int i = 1; i <= 3; ++i) {
    sheets.push_back("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + std::to_string(i - 1) + "</v></c><c r=\"B1\" s=\"1\"><v>" +
                     std::to_string(40000 + i) + "</v></c></row>");
  }
  const testing::Members members = testing::xlsxSheetsMembers(
      sheets, "<styleSheet><cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs></styleSheet>",
      "<sst><si><t>een</t></si><si><t>twee</t></si><si><t>drie</t></si></sst>", "date1904=\"1\"");
  const std::string bytes = testing::makeZip(members);

  std::vector<std::vector<std::string>> alone(3);
  for (std::size_t i = 0; i < 3; ++i) {
    RowReader::readBytes(bytes, "xlsx", SheetChoice::at(i + 1), [&](std::int64_t number, const std::vector<Cell>& cells) {
      std::string text = std::to_string(number) + ":";
      for (std::size_t c = 0; c < cells.size(); ++c) text += " " + columnName(c) + "=" + cells[c].toString();
      alone[i].push_back(text);
      return true;
    });
  }
  EXPECT_THAT(alone[1], ElementsAre("1: A=twee B=2013-07-09"));  // the 1904 date system
  const Workbook book = Workbook::fromBytes(bytes, "xlsx");
  auto rowsOf = [&book](std::size_t i) {
    std::vector<std::string> rows;
    for (const Row& row : book.rows(SheetChoice::at(i + 1))) rows.push_back(describe(row));
    return rows;
  };
  for (std::size_t i : {2u, 0u, 1u, 2u}) EXPECT_EQ(rowsOf(i), alone[i]) << "sheet " << i + 1;
  std::vector<std::vector<std::string>> together(3);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 3; ++i) threads.emplace_back([&, i] { together[i] = rowsOf(i); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(together, alone);
}

// A reading of one sheet of an opened xlsx passes the sheets before it untold, as tables only:
// a chart sheet before it does not count, and a sheet without a name still fails the readings
// that get to it, as a reading of the bytes alone does.
TEST(Workbook, SheetsPassedAreTheTablesBeforeTheChosenOne) {
  std::vector<std::string> sheets;
  for (int i = 1; i <= 4; ++i) sheets.push_back("<row r=\"1\"><c r=\"A1\"><v>" + std::to_string(i) + "</v></c></row>");
  testing::Members members = testing::xlsxSheetsMembers(sheets);
  for (auto& [name, content] : members) {
    if (name == "xl/workbook.xml") {
      content.replace(content.find("<sheet name=\"Sheet2\""), 0, R"(<sheet name="Grafiek" sheetId="9" r:id="rC"/>)");
      content.replace(content.find("<sheet name=\"Sheet4\""), 0, R"(<sheet sheetId="8" r:id="rId3"/>)");
    } else if (name == "xl/_rels/workbook.xml.rels") {
      content.replace(content.find("</Relationships>"), 0,
                      R"(<Relationship Id="rC" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/>)");
    }
  }
  const std::string bytes = testing::makeZip(members);
  // What a reading of the chosen sheet gives: its rows, or why it failed.
  auto alone = [&bytes](const SheetChoice& sheet) {
    std::string out;
    try {
      RowReader::readBytes(bytes, "xlsx", sheet, [&](std::int64_t number, const std::vector<Cell>& cells) {
        out += std::to_string(number) + ": A=" + cells[0].toString() + ";";
        return true;
      });
    } catch (const SpreadsheetError& e) {
      out = e.what();
    }
    return out;
  };
  auto fromBook = [](const Workbook& book, const SheetChoice& sheet) {
    std::string out;
    try {
      for (const Row& row : book.rows(sheet)) out += describe(row) + ";";
    } catch (const SpreadsheetError& e) {
      out = e.what();
    }
    return out;
  };
  const std::string nameless = "xl/workbook.xml: sheet without \"name\"";
  const std::vector<std::pair<SheetChoice, std::string>> choices = {
      {SheetChoice::at(4), nameless},      {SheetChoice::named("Sheet4"), nameless},
      {SheetChoice::at(3), "1: A=3;"},     {SheetChoice::named("Grafiek"), nameless},
      {SheetChoice::at(1), "1: A=1;"},     {SheetChoice::named("Sheet2"), "1: A=2;"},
      {SheetChoice::at(2), "1: A=2;"},     {SheetChoice::at(5), nameless}};
  const Workbook book = Workbook::fromBytes(bytes, "xlsx");
  for (const auto& [sheet, expected] : choices) {
    EXPECT_EQ(alone(sheet), expected) << sheet.name << " " << sheet.position;
    EXPECT_EQ(fromBook(book, sheet), expected) << sheet.name << " " << sheet.position;
  }
}

// The tables of an ods opened once are found where earlier readings saw them begin: each
// sheet, in any order, listed first or not, on threads at once, reads as a reading of that
// sheet alone does, among a large table, a hidden table, a table inside a cell, an empty table
// and styles that follow the first tables (a boolean style the sixth table's number needs):
// with content.xml kept inflated, and inflated again from points noted in it (deflated or
// stored), and in UTF-16.
TEST(Workbook, OdsTablesOfOneOpeningReadAsEachAlone) {
  const std::string styles =
      R"(<number:boolean-style style:name="Nb"/><style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>)";
  std::vector<std::vector<std::string>> large;
  std::uint64_t mix = 88172645463325252ull;  // text that compresses little: several deflate blocks
  for (int r = 0; r < 3000; ++r) {
    mix ^= mix << 13;
    mix ^= mix >> 7;
    mix ^= mix << 17;
    large.push_back({std::to_string(r), std::to_string(mix)});
  }
  const std::string tables =
      testing::odsTables({{"Groot", large}, {"Een", {{"a", "b"}, {"", "c"}}}}) +
      R"(<table:table table:name="Verborgen" table:style-name="ta2"><table:table-row><table:table-cell office:value-type="float" office:value="2"/></table:table-row></table:table>)"
      R"(<table:table table:name="Genest"><table:table-row><table:table-cell><table:table table:name="Binnen"><table:table-row><table:table-cell office:value-type="float" office:value="7"/></table:table-row></table:table></table:table-cell><table:table-cell office:value-type="float" office:value="3"/></table:table-row></table:table>)"
      R"(<table:table table:name="Leeg"/>)"
      R"(<style:style style:name="ceb" style:family="table-cell" style:data-style-name="Nb"/>)" +
      R"(<table:table table:name="Waar"><table:table-row><table:table-cell table:style-name="ceb" office:value-type="float" office:value="1"/></table:table-row></table:table>)" +
      testing::odsTables({{"Laatst", {{"z"}}}});
  testing::Members members = testing::odsMembers(tables, styles);
  members[1].second.insert(members[1].second.find(" xmlns:table="),
                           R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0")");
  const std::string utf8 = testing::makeZip(members);
  const std::string stored = testing::makeZip(members, testing::Packing::store);
  std::string wide = "\xFF\xFE";
  for (const char c : members[1].second) wide += std::string{c, '\0'};
  members[1].second = wide;
  const std::string utf16 = testing::makeZip(members);

  struct Variant {
    const char* what;
    const std::string* bytes;
    bool kept;
  };
  const Variant variants[] = {{"UTF-8, kept", &utf8, true},         {"UTF-16, kept", &utf16, true},
                              {"UTF-8, from points", &utf8, false}, {"stored, from points", &stored, false},
                              {"UTF-16, not kept", &utf16, false}};
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.what);
    const std::string& bytes = *variant.bytes;
    // Not kept: inflated again from a point at the end of every deflate block.
    OdsDecoder::setKeptContentBound(variant.kept ? 32u << 20 : 0);
    detail::ZipArchive::setSeekSpan(variant.kept ? 4u << 20 : 1);
    const std::vector<std::string> names = RowReader::sheetNamesOfBytes(bytes, "ods");
    ASSERT_THAT(names, ElementsAre("Groot", "Een", "Verborgen", "Genest", "Leeg", "Waar", "Laatst"));
    std::vector<std::vector<std::string>> alone(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      RowReader::readBytes(bytes, "ods", SheetChoice::at(i + 1), [&](std::int64_t number, const std::vector<Cell>& cells) {
        std::string text = std::to_string(number) + ":";
        for (std::size_t c = 0; c < cells.size(); ++c) {
          if (cells[c].type != CellType::empty) text += " " + columnName(c) + "=" + cells[c].toString();
        }
        alone[i].push_back(text);
        return true;
      });
    }
    EXPECT_EQ(alone[0].size(), 3000u);
    EXPECT_THAT(alone[3], ElementsAre("1: B=3", "2: A=7"));
    EXPECT_THAT(alone[5], ElementsAre("1: A=true"));

    auto rowsOf = [](const Workbook& book, const SheetChoice& sheet) {
      std::vector<std::string> rows;
      for (const Row& row : book.rows(sheet)) rows.push_back(describe(row));
      return rows;
    };
    const std::vector<std::vector<std::size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {3, 6, 1, 5, 5, 2, 4, 0}};
    for (const auto& order : orders) {
      for (const bool listedFirst : {false, true}) {
        const Workbook book = Workbook::fromBytes(bytes, "ods");
        if (listedFirst) {
          EXPECT_EQ(book.sheetNames(), names);
        }
        for (const std::size_t i : order) {
          EXPECT_EQ(rowsOf(book, SheetChoice::at(i + 1)), alone[i]) << "sheet " << i + 1;
          EXPECT_EQ(rowsOf(book, SheetChoice::named(names[i])), alone[i]) << names[i];
        }
        EXPECT_EQ(book.sheets()[2].visibility, SheetVisibility::hidden);
      }
    }
    const Workbook book = Workbook::fromBytes(bytes, "ods");
    std::vector<std::vector<std::string>> together(names.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < names.size(); ++i) {
      threads.emplace_back([&, i] { together[i] = rowsOf(book, SheetChoice::at(names.size() - i)); });
    }
    for (std::thread& thread : threads) thread.join();
    std::reverse(together.begin(), together.end());
    EXPECT_EQ(together, alone);
    EXPECT_THROW(rowsOf(book, SheetChoice::named("Binnen")), SpreadsheetError);  // inside a cell: no sheet
  }
  OdsDecoder::setKeptContentBound(32u << 20);
  detail::ZipArchive::setSeekSpan(4u << 20);
}

// Every file the library reads goes through the files handed in: the workbook here is on no
// disk, and a file that cannot be read fails as the real one does.
TEST(Workbook, EveryReadingGoesThroughTheFilesHandedIn) {
  struct Unreadable : testing::FakeFiles {
    std::string readWholeFile(const std::string&) const override {
      throw std::system_error(EACCES, std::generic_category());
    }
  };
  std::ifstream in(testdata("libreoffice.xlsx"), std::ios::binary);
  const std::string xlsx{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> fromDisk;
  for (const Row& row : Workbook::open(testdata("libreoffice.xlsx")).rows()) fromDisk.push_back(describe(row));

  testing::FakeFiles files;
  files.contents = {{"/werk/plan.xlsx", xlsx}, {"/werk/lijst.csv", "a,b\n1,2\n"}, {"/werk/offerte.xlsx", "%PDF-1.5"}};
  files.stamps["/werk/lijst.csv"] = FileStamp{true, 8, 1, 2, 0, 0};
  std::vector<std::string> rows;
  for (const Row& row : Workbook::open("/werk/plan.xlsx", {}, files).rows()) rows.push_back(describe(row));
  EXPECT_EQ(rows, fromDisk);
  rows.clear();
  RowReader::read("/werk/lijst.csv", SheetChoice{}, CsvOptions{}, [&rows](std::int64_t number, const std::vector<Cell>& cells) {
    std::string line = std::to_string(number) + ":";
    for (const Cell& cell : cells) line += " " + cell.toString();
    rows.push_back(line);
    return true;
  }, files);
  EXPECT_THAT(rows, ElementsAre("1: a b", "2: 1 2"));
  Spreadsheet csv{"/werk/lijst.csv", CsvSeparator::classic, files};
  csv.read().get();
  EXPECT_EQ(csv.getFirstSheet()->data, (std::vector<std::vector<std::string>>{{"a", "b"}, {"1", "2"}}));
  EXPECT_EQ(Spreadsheet::detect("/werk/offerte.xlsx", files).found, "a PDF document");
  expectFailure([&] { Workbook::open("/werk/weg.ods", {}, files); }, SpreadsheetError::Kind::fileMissing,
                "cannot read '/werk/weg.ods': No such file or directory");
  EXPECT_THAT([&] { Spreadsheet(std::string("/werk/weg.csv"), CsvSeparator::classic, files).read().get(); },
              ::testing::ThrowsMessage<SpreadsheetError>(::testing::StrEq("File not found!")));
  const Unreadable locked;
  expectFailure([&] { RowReader::sheetNames("/werk/plan.xlsx", locked); }, SpreadsheetError::Kind::unreadable,
                "cannot read '/werk/plan.xlsx': Permission denied");
}

// Hidden sheets as the office programs that wrote them keep them: openpyxl's hidden and very
// hidden sheets, and LibreOffice's ods of the same (which has no very hidden).
TEST(Workbook, SheetsWithTheirVisibility) {
  using V = SheetVisibility;
  struct Case {
    const char* file;
    std::vector<V> visibility;
  };
  for (const Case& c : {Case{"openpyxl-hidden.xlsx", {V::visible, V::hidden, V::veryHidden}},
                        Case{"libreoffice-hidden.ods", {V::visible, V::hidden, V::hidden}}}) {
    SCOPED_TRACE(c.file);
    const Workbook book = Workbook::open(testdata(c.file));
    std::vector<V> visibility;
    for (const SheetInfo& sheet : book.sheets()) visibility.push_back(sheet.visibility);
    EXPECT_EQ(visibility, c.visibility);
    EXPECT_THAT(book.sheetNames(), ElementsAre("Zichtbaar", "Verborgen", "Heel verborgen"));
    Row row;
    RowRange hidden = book.rows("Heel verborgen");
    ASSERT_TRUE(hidden.next(row));
    EXPECT_EQ(toString(*row.find("A")), "Heel verborgen");
  }
}

TEST(Workbook, A1References) {
  struct Case {
    std::size_t column;
    const char* name;
  };
  for (const Case& c : {Case{0, "A"}, Case{25, "Z"}, Case{26, "AA"}, Case{27, "AB"}, Case{701, "ZZ"},
                        Case{702, "AAA"}, Case{16'383, "XFD"}}) {
    EXPECT_EQ(columnName(c.column), c.name);
    EXPECT_EQ(columnIndex(c.name), c.column);
  }
  for (const char* bad : {"", "A1", "XFE", "AAAA", "Ä"}) EXPECT_EQ(columnIndex(bad), std::nullopt) << bad;
  EXPECT_EQ(CellReference::parse("b12"), (CellReference{12, 1}));
  EXPECT_EQ(CellReference::parse("$XFD$1048576"), (CellReference{1'048'576, 16'383}));
  for (const char* bad : {"B", "12", "B0", "B1048577", "B1x", "B-1", "$$B1"})
    EXPECT_EQ(CellReference::parse(bad), std::nullopt) << bad;
  EXPECT_EQ((CellReference{12, 27}).a1(), "AB12");
  EXPECT_EQ((CellReference{12, 27}).a1(true), "$AB$12");
}

}  // namespace
}  // namespace duvo
