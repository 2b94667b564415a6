#include "pkg_spreadsheet/row_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include <fstream>

#include "pkg_core/testing/scratch_folder.h"
#include "pkg_spreadsheet/base/number_format.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/testing/table_to_sheet.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"
#include "pkg_spreadsheet/spreadsheet.h"
#include "pkg_spreadsheet/workbook.h"

namespace duvo {
namespace {

using ::testing::ElementsAre;

std::string testdata(const std::string& name) { return std::string(DUVO_TESTDATA) + "/" + name; }

// The rows as "row: cell|cell|…" with each cell's type and text, for comparing whole sheets.
std::vector<std::string> rowsOf(const std::function<void(const RowReader::OnRow&)>& read) {
  std::vector<std::string> rows;
  read([&rows](std::int64_t row, const std::vector<Cell>& cells) {
    std::string line = std::to_string(row) + ":";
    for (const Cell& cell : cells) {
      static const char* const types[] = {"empty", "text", "integer", "real", "boolean", "date", "error"};
      line += std::string(" ") + types[static_cast<int>(cell.type)] + "=" + cell.toString();
    }
    rows.push_back(line);
    return true;
  });
  return rows;
}

TEST(NumberFormats, WhichAreDatesAndTimes) {
  using K = detail::TemporalKind;
  struct Case {
    const char* code;
    K kind;
  };
  for (const Case& c : {
           Case{"General", K::none},
           Case{"0.00", K::none},
           Case{"#,##0.00 \"dagen\"", K::none},      // d inside quotes
           Case{"0\\h", K::none},                     // an escaped h
           Case{"0.00E+00", K::none},
           Case{"[Red]#,##0;[Blue]-#,##0", K::none},  // colours in brackets
           Case{"@", K::none},
           Case{"_(* #,##0_);_(* (#,##0)", K::none},
           Case{"yyyy-mm-dd", K::date},
           Case{"dd-mm-yyyy", K::date},
           Case{"d mmm yyyy", K::date},
           Case{"mm/dd/yyyy", K::date},
           Case{"[$-413]dddd d mmmm yyyy", K::date},  // a locale in brackets
           Case{"mmm-yy", K::date},
           Case{"mm", K::date},                       // m alone is a month
           Case{"DD/MM/YYYY;@", K::date},
           Case{"h:mm", K::time},
           Case{"hh:mm:ss AM/PM", K::time},
           Case{"mm:ss.0", K::time},
           Case{"yyyy-mm-dd hh:mm:ss", K::dateTime},
           Case{"d/m/yy h:mm", K::dateTime},
           Case{"[h]:mm:ss", K::duration},
           Case{"[mm]:ss", K::duration},
           Case{"\"Datum: \"yyyy", K::date},
           Case{"0;\"dag\";yyyy", K::none},            // only the first section decides
       }) {
    EXPECT_EQ(detail::temporalKindOfFormat(c.code), c.kind) << c.code;
  }
  EXPECT_EQ(detail::temporalKindOfBuiltin(14), K::date);
  EXPECT_EQ(detail::temporalKindOfBuiltin(22), K::dateTime);
  EXPECT_EQ(detail::temporalKindOfBuiltin(20), K::time);
  EXPECT_EQ(detail::temporalKindOfBuiltin(46), K::duration);
  EXPECT_EQ(detail::temporalKindOfBuiltin(2), K::none);
}

// One classification of a cell format serves both faces: typed rows by office programs'
// rule, cleaned sheets by their own, which name a few codes and otherwise go by the id.
TEST(NumberFormats, OneClassificationForTypedRowsAndCleanedSheets) {
  using K = detail::TemporalKind;
  using S = detail::ShownAs;
  struct Case {
    std::int64_t id;
    const char* code;  // null: a built-in format the workbook does not define
    K temporal;
    S shownAs;
  };
  for (const Case& c : {
           Case{164, "mmm-yy", K::date, S::number},  // a custom date: a number when cleaned
           Case{164, "dd/mm/yyyy", K::date, S::date},
           Case{165, "hh:mm:ss", K::time, S::time},
           Case{166, "0.0", K::none, S::oneDecimal},
           Case{167, "@", K::none, S::text},
           Case{168, "#,##0.00", K::none, S::number},
           Case{14, "d-mmm", K::date, S::date},  // a built-in id redefined: its category holds
           Case{14, nullptr, K::date, S::date},
           Case{22, nullptr, K::dateTime, S::date},
           Case{46, nullptr, K::duration, S::elapsed},
           Case{20, nullptr, K::time, S::time},
           Case{2, nullptr, K::none, S::number},
       }) {
    const std::string code = c.code ? c.code : "";
    const detail::NumberFormatKind kind = detail::classifyNumberFormat(c.id, c.code ? &code : nullptr);
    EXPECT_EQ(kind.temporal, c.temporal) << c.id << " " << code;
    EXPECT_EQ(kind.shownAs, c.shownAs) << c.id << " " << code;
  }
}

// The same workbook as xlsxwriter wrote it and as LibreOffice saved it as ods: the same typed
// rows, dates in every custom format among them.
TEST(RowReader, RealWorkbooksGiveTypedRows) {
  const std::vector<std::string> expected = {
      "1: text=iso text=nl text=lang text=us text=dag",
      "2: date=2025-06-28 date=2025-06-28 date=2025-06-28 date=2025-06-28 date=2025-06-28",
      "3: date=2025-06-28T13:45:30 date=13:45:00 date=PT36H0M0S integer=45836 real=0.1",
  };
  for (const char* file : {"xlsxwriter-dates.xlsx", "libreoffice-dates.ods"}) {
    SCOPED_TRACE(file);
    const auto rows = rowsOf([&](const RowReader::OnRow& onRow) {
      RowReader::read(testdata(file), SheetChoice{}, onRow);
    });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3), expected);
    // Uncleaned text; an error typed as an error in both formats.
    EXPECT_EQ(rows[3], "4: error=#DIV/0! boolean=true text=  tekst\tmet tab   integer=42");
  }
  // The 1904 date system.
  EXPECT_THAT(rowsOf([](const RowReader::OnRow& onRow) {
                RowReader::read(testdata("openpyxl-1904-dates.xlsx"), SheetChoice{}, onRow);
              }),
              ElementsAre("1: date=2025-06-28"));
  // ISO cells (t="d") holding a time of day alone are times.
  const std::string isoCells = testing::makeZip(testing::xlsxMembers(
      R"(<row r="1"><c r="A1" t="d"><v>13:45:30.5</v></c><c r="B1" t="d"><v>2025-06-28</v></c>)"
      R"(<c r="C1" t="d"><v>25:00</v></c></row>)"));
  EXPECT_THAT(rowsOf([&](const RowReader::OnRow& onRow) {
                RowReader::readBytes(isoCells, "xlsx", SheetChoice{}, onRow);
              }),
              ElementsAre("1: date=13:45:30.500 date=2025-06-28 text=25:00:00"));
  // Serials as office programs (and openpyxl) read them: the 1900 system's first days, and
  // the nearest millisecond, not one short of it.
  EXPECT_THAT(rowsOf([](const RowReader::OnRow& onRow) {
                RowReader::read(testdata("xlsxwriter-serials.xlsx"), SheetChoice{}, onRow);
              }),
              ElementsAre("1: date=1900-01-01 date=1900-02-28 date=1900-02-28 date=1900-03-01",
                          "2: date=PT36H30M0S date=12:00:00.500",
                          "3: date=PT12H0M0S error=#DIV/0! boolean=false"));
  // The same workbook as LibreOffice saved it as ods (LibreOffice counts the first days of
  // 1900 without the fictitious 29 February): a duration under a day stays a duration by its
  // "[HH]:MM" style, an error is an error, =FALSE() a boolean.
  EXPECT_THAT(rowsOf([](const RowReader::OnRow& onRow) {
                RowReader::read(testdata("libreoffice-serials.ods"), SheetChoice{}, onRow);
              }),
              ElementsAre("1: date=1899-12-31 date=1900-02-27 date=1900-02-28 date=1900-03-01",
                          "2: date=PT36H30M0S date=12:00:00.500",
                          "3: date=PT12H0M0S error=#DIV/0! boolean=false"));
}

TEST(RowReader, SheetsByNameOrPositionAndStoppingEarly) {
  const std::string book = testdata("xlsxwriter-dates.xlsx");
  EXPECT_THAT(RowReader::sheetNames(book), ElementsAre("Datums", "Tweede"));
  for (const SheetChoice& choice : {SheetChoice::named("Tweede"), SheetChoice::at(2)}) {
    EXPECT_THAT(rowsOf([&](const RowReader::OnRow& onRow) { RowReader::read(book, choice, onRow); }),
                ElementsAre("5: empty= text=vijfde rij"));
  }
  int seen = 0;
  RowReader::read(book, SheetChoice{}, [&](std::int64_t, const std::vector<Cell>&) {
    return ++seen < 2;
  });
  EXPECT_EQ(seen, 2);
  for (const SheetChoice& choice : {SheetChoice::named("Derde"), SheetChoice::at(3)}) {
    try {
      RowReader::read(book, choice, [](std::int64_t, const std::vector<Cell>&) { return true; });
      ADD_FAILURE() << "no such sheet, yet no failure";
    } catch (const SpreadsheetError& e) {
      EXPECT_EQ(e.kind(), SpreadsheetError::Kind::noSuchSheet) << e.what();
    }
  }
}

TEST(RowReader, DelimitedTextAndBytes) {
  testing::ScratchFolder dir;
  const std::string csv = dir.write("plan.csv", "naam;aantal\n\"kaas\";3\n\n;x\n");
  const std::vector<std::string> expected = {"1: text=naam text=aantal", "2: text=kaas text=3",
                                             "4: empty= text=x"};
  EXPECT_EQ(rowsOf([&](const RowReader::OnRow& onRow) { RowReader::read(csv, SheetChoice{}, onRow); }),
            expected);
  std::ifstream in(csv, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(rowsOf([&](const RowReader::OnRow& onRow) {
              RowReader::readBytes(bytes, "csv", SheetChoice{}, onRow);
            }),
            expected);
  std::ifstream ods(testdata("libreoffice-dates.ods"), std::ios::binary);
  EXPECT_THAT(RowReader::sheetNamesOfBytes(std::string{std::istreambuf_iterator<char>(ods), {}}, ""),
              ElementsAre("Datums", "Tweede"));
  try {
    RowReader::read(dir.write("open.csv", "a,b\n\"c,d\n"), SheetChoice{},
                    [](std::int64_t, const std::vector<Cell>&) { return true; });
    ADD_FAILURE() << "a row lost without a word";
  } catch (const SpreadsheetError& e) {
    EXPECT_EQ(e.kind(), SpreadsheetError::Kind::invalidCsvRow);
  }
}

// A cell whose value cannot be read (Gnumeric writes office:date-value="" for a date cell it
// could not place) is no damaged workbook to the typed readers: they deliver its text, as
// LibreOffice shows it, and say which cell it was. The cleaned sheets' route fails, naming
// the cell.
TEST(RowReader, AnUnreadableCellComesAsItsText) {
  struct Case {
    const char* format;
    std::string bytes;
    std::string rows;
    std::string warning;
    std::string failure;  ///< of the cleaned sheets' route
  };
  const std::vector<Case> cases = {
      {"ods",
       testing::makeZip(testing::odsMembers(
           R"(<table:table table:name="Blad1"><table:table-row><table:table-cell office:value-type="string"><text:p>datum</text:p></table:table-cell></table:table-row>)"
           R"(<table:table-row table:number-rows-repeated="2"><table:table-cell/></table:table-row>)"
           R"(<table:table-row><table:table-cell office:value-type="float" office:value="7"/><table:table-cell office:value-type="date" office:date-value=""><text:p>3 mei</text:p></table:table-cell></table:table-row></table:table>)")),
       "1: text=datum|4: integer=7 text=3 mei",
       "sheet 'Blad1', cell B4: office:date-value \"\" is not a date: read as its text",
       "content.xml: row 4: cell B4: office:date-value \"\" is not a date"},
      {"xlsx",
       testing::makeZip(testing::xlsxMembers(
           R"(<row r="1"><c r="A1" t="inlineStr"><is><t>aantal</t></is></c></row>)"
           R"(<row r="3"><c r="A3"><v>7</v></c><c r="C3"><v>12 3</v></c></row>)")),
       "1: text=aantal|3: integer=7 empty= text=12 3",
       "sheet 'Sheet1', cell C3: \"12 3\" is not a number: read as its text",
       "xl/worksheets/sheet1.xml: row 3: cell C3: \"12 3\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> warnings;
    CsvOptions options;
    options.onWarning = [&warnings](const std::string& what) { warnings.push_back(what); };
    const std::vector<std::string> rows = rowsOf([&](const RowReader::OnRow& onRow) {
      RowReader::readBytes(c.bytes, c.format, SheetChoice{}, options, onRow);
    });
    std::string joined;
    for (const std::string& row : rows) joined += (joined.empty() ? "" : "|") + row;
    EXPECT_EQ(joined, c.rows);
    EXPECT_THAT(warnings, ElementsAre(c.warning));
    // The pulled rows are the same, without a warning asked for.
    const Workbook book = Workbook::fromBytes(c.bytes, c.format);
    std::size_t pulled = 0;
    for (const Row& row : book.rows()) pulled += row.cells.empty() ? 0 : 1;
    EXPECT_EQ(pulled, rows.size());
    EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(c.bytes); },
                ::testing::ThrowsMessage<DecodeError>(::testing::HasSubstr(c.failure)));
  }
}

// Lengths of time as ods writes them: with days, negative, and one no count of milliseconds
// can hold, which comes as its text with a warning instead of wrapping round (and crashing
// whatever prints it).
TEST(RowReader, DurationsWholeAndNoneThatOverflows) {
  auto cell = [](const char* value) {
    return std::string(R"(<table:table-cell office:value-type="time" office:time-value=")") + value +
           R"("><text:p>x</text:p></table:table-cell>)";
  };
  const std::string ods = testing::makeZip(testing::odsMembers(
      "<table:table table:name=\"Blad1\"><table:table-row>" + cell("P3DT1H") + cell("-PT1H30M") +
      cell("PT99999999999999999H") + cell("P1DT") + cell("PT1D") + "</table:table-row></table:table>"));
  std::vector<std::string> warnings;
  CsvOptions options;
  options.onWarning = [&warnings](const std::string& what) { warnings.push_back(what); };
  const std::vector<std::string> rows = rowsOf([&](const RowReader::OnRow& onRow) {
    RowReader::readBytes(ods, "ods", SheetChoice{}, options, onRow);
  });
  EXPECT_THAT(rows, ElementsAre("1: date=PT73H0M0S date=-PT1H30M0S text=T99999999999999999 date=PT24H0M0S "
                                "text=T1"));
  EXPECT_THAT(warnings, ElementsAre("sheet 'Blad1', cell C1: duration PT99999999999999999H cannot be read as a "
                                    "length of time: read as its text",
                                    "sheet 'Blad1', cell E1: duration PT1D cannot be read as a length of time: "
                                    "read as its text"));
  // The longest lengths a count can hold print whole.
  EXPECT_EQ((DateTime{std::numeric_limits<std::int64_t>::min(), DateTime::Part::duration}).iso(),
            "-PT2562047788015H12M55.808S");
  EXPECT_EQ((DateTime{std::numeric_limits<std::int64_t>::max(), DateTime::Part::duration}).iso(),
            "PT2562047788015H12M55.807S");
}

// Gnumeric keeps a formula's error as the text of its code: it comes as that error, as
// LibreOffice shows it; a formula whose result is a quoted text stays that text, and a cleaned
// sheet shows the texts, as before.
TEST(RowReader, GnumericsErrorsAreErrors) {
  EXPECT_THAT(rowsOf([&](const RowReader::OnRow& onRow) {
                RowReader::read(testdata("gnumeric-errors.ods"), SheetChoice{}, onRow);
              }),
              ElementsAre("1: text=Waarde text=Fout text=Deling text=Tekst",
                          "2: integer=5 error=#N/A error=#DIV/0! text=#N/A"));
  Spreadsheet book(testdata("gnumeric-errors.ods"));
  book.read().get();
  EXPECT_EQ(book.getFirstSheet()->data[1], (std::vector<std::string>{"5", "#N/A", "#DIV/0!", "#N/A"}));
}

// A formula's error that older writers keep as the number 0 with the error as its text comes
// as that error, as LibreOffice shows it; a cleaned sheet shows the number, as before. A plain
// number whose text looks like an error stays a number.
TEST(RowReader, AnOdsErrorKeptAsZeroIsAnError) {
  const std::string ods = testing::makeZip(testing::odsMembers(
      R"x(<table:table table:name="Blad1"><table:table-row>)x"
      R"x(<table:table-cell table:formula="of:=ONBEKEND()" office:value-type="float" office:value="0"><text:p>#NAME?</text:p></table:table-cell>)x"
      R"x(<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0"><text:p>Err:503</text:p></table:table-cell>)x"
      R"x(<table:table-cell office:value-type="float" office:value="0"><text:p>#NAME?</text:p></table:table-cell>)x"
      R"x(<table:table-cell table:formula="of:=1+1" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell>)x"
      R"x(</table:table-row></table:table>)x"));
  EXPECT_THAT(rowsOf([&](const RowReader::OnRow& onRow) { RowReader::readBytes(ods, "ods", SheetChoice{}, onRow); }),
              ElementsAre("1: error=#NAME? error=Err:503 integer=0 integer=2"));
  const auto decoder = SpreadsheetDecoder::decodeBytes(ods);
  ASSERT_EQ(decoder->tables().size(), 1u);
  EXPECT_EQ(testing::tableToSheet(decoder->tables().begin()->second).data,
            (Sheet::Rows{{"0", "0", "0", "2"}}));
}

// Dates and times exactly as the value holds them: a time-only format on a serial with a date
// part keeps the date (openpyxl gives a date and time), a day no month has is its text with a
// warning, never moved to another day.
TEST(RowReader, DatesAndTimesAsTheValueHoldsThem) {
  const std::string styles =
      R"(<styleSheet><numFmts count="2"><numFmt numFmtId="164" formatCode="h:mm:ss"/><numFmt numFmtId="165" formatCode="HHMM"/></numFmts>)"
      R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
  const std::string xlsx = testing::makeZip(testing::xlsxMembers(
      R"(<row r="1"><c r="A1" s="1"><v>44644.946</v></c><c r="B1" s="2"><v>1</v></c><c r="C1" s="1"><v>0.5</v></c>)"
      R"(<c r="D1" t="d"><v>2023-02-30</v></c><c r="E1" t="d"><v>2024-02-29</v></c></row>)",
      styles));
  std::vector<std::string> warnings;
  CsvOptions options;
  options.onWarning = [&warnings](const std::string& what) { warnings.push_back(what); };
  EXPECT_THAT(rowsOf([&](const RowReader::OnRow& onRow) { RowReader::readBytes(xlsx, "xlsx", SheetChoice{}, options, onRow); }),
              ElementsAre("1: date=2022-03-24T22:42:14.400 date=1900-01-01T00:00:00 date=12:00:00 text=2023-02-30 "
                          "date=2024-02-29"));
  EXPECT_THAT(warnings, ElementsAre("sheet 'Sheet1', cell D1: date 2023-02-30 is no date: read as its text"));
}

// One decoded value read both ways: a cleaned sheet shows it by its own rules (texts that
// stay as they always were), typed rows take it as office programs do. A serial that a custom
// date format makes a date far beyond any calendar is a number in the cleaned sheet and its
// text, with a warning, in typed rows.
TEST(RowReader, OneDecodedValueReadBothWays) {
  const std::string styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="4">)"
      R"(<numFmt numFmtId="164" formatCode="mmm-yy"/><numFmt numFmtId="166" formatCode="0.0"/>)"
      R"(<numFmt numFmtId="167" formatCode="@"/><numFmt numFmtId="168" formatCode="[h]:mm:ss"/></numFmts>)"
      R"(<cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="166"/><xf numFmtId="167"/>)"
      R"(<xf numFmtId="14"/><xf numFmtId="46"/></cellXfs></styleSheet>)";
  const std::string xlsx = testing::makeZip(testing::xlsxMembers(
      R"(<row r="1"><c r="A1" s="1"><v>45000</v></c><c r="B1" s="1"><v>1E12</v></c><c r="C1" s="2"><v>3</v></c>)"
      R"(<c r="D1" s="3"><v>1.50</v></c><c r="E1" s="4"><v>45000.75</v></c><c r="F1" s="5"><v>1.5</v></c>)"
      R"(<c r="G1" t="e"><v>#DIV/0!</v></c><c r="H1" t="d"><v>2025-06-28T13:45:00</v></c><c r="I1" t="d"><v>13:45</v></c></row>)",
      styles));
  const std::string ods = testing::makeZip(testing::odsMembers(
      R"(<table:table table:name="Blad1"><table:table-row>)"
      R"(<table:table-cell office:value-type="date" office:date-value="2025-06-28"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT13H45M00S"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT36H00M00S"/>)"
      R"x(<table:table-cell table:formula="of:=FALSE()" office:value-type="float" office:value="0"/>)x"
      R"(<table:table-cell table:formula="of:=1/0" office:value-type="string" office:string-value="" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>)"
      R"(</table:table-row></table:table>)"));
  struct Case {
    const char* format;
    std::string bytes;
    std::vector<std::string> shown;
    std::string typed;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"xlsx", xlsx,
       {"45000", "1000000000000.0", "3", "1.50", "2023-03-15T18:00:00.000", "36:00:00", "#DIV/0!",
        "2025-06-28T13:45:00.000", "13:45:00"},
       "1: A=2023-03-15 B=1000000000000 C=3 D=1.5 E=2023-03-15 F=PT36H0M0S G=#DIV/0! H=2025-06-28T13:45:00 I=13:45:00",
       {"sheet 'Sheet1', cell B1: date serial 1E12 is out of range: read as a number"}},
      {"ods", ods,
       {"2025-06-28T00:00:00.000", "T13:45:00", "T36:00:00", "0", "#DIV/0!"},
       "1: A=2025-06-28 B=13:45:00 C=PT36H0M0S D=false E=#DIV/0!",
       {}},
  };
  const testing::ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Spreadsheet book(dir.write(std::string("both.") + c.format, c.bytes));
    book.read().get();
    const auto& data = book.getFirstSheet()->data;
    ASSERT_EQ(data.size(), 1U);
    EXPECT_EQ(data[0], c.shown);
    std::vector<std::string> warnings;
    CsvOptions options;
    options.onWarning = [&warnings](const std::string& what) { warnings.push_back(what); };
    std::string line;
    RowReader::readBytes(c.bytes, c.format, SheetChoice{}, options,
                         [&line](std::int64_t number, const std::vector<Cell>& cells) {
                           line = std::to_string(number) + ":";
                           for (std::size_t i = 0; i < cells.size(); ++i) {
                             if (cells[i].type != CellType::empty) line += " " + columnName(i) + "=" + cells[i].toString();
                           }
                           return true;
                         });
    EXPECT_EQ(line, c.typed);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The reader's csv options: the separator given or decided, the encoding given or decided
// (a stray Latin-1 byte in UTF-8 text is read on its own line and said), a lenient reading of
// stray quotes; a failing file delivers no row and names its line.
TEST(RowReader, CsvOptions) {
  struct Case {
    const char* label;
    std::string bytes;
    CsvOptions options;
    std::vector<std::string> rows;  ///< empty: it fails
    std::string failure;            ///< what the failure says, in part
  };
  auto with = [](CsvSeparator separator, CsvEncoding encoding = CsvEncoding::detect, bool lenient = false) {
    return CsvOptions{separator, encoding, lenient, {}, {}};
  };
  const CsvOptions decided;
  const std::vector<Case> cases = {
      {"Dutch export, decided", "naam;prijs\nkaas;3,50\n", decided,
       {"1: text=naam text=prijs", "2: text=kaas text=3,50"}, ""},
      {"a separator given", "a;b,c\n", with(CsvSeparator::comma), {"1: text=a;b text=c"}, ""},
      {"tabs given", "a\tb;c\n", with(CsvSeparator::tab), {"1: text=a text=b;c"}, ""},
      {"a stray Latin-1 byte in UTF-8", "naam,plaats\nZo\xC3\xAB,Li\xE8ge\nJos\xC3\xA9,Gent\n", decided,
       {"1: text=naam text=plaats", "2: text=Zo\u00EB text=Li\u00E8ge", "3: text=Jos\u00E9 text=Gent"}, ""},
      {"Windows-1252 given", "caf\xE9,\x80 5\n", with(CsvSeparator::comma, CsvEncoding::windows1252),
       {"1: text=caf\u00E9 text=\u20AC 5"}, ""},
      {"UTF-8 given, a byte that is not", "a,b\nc,d\ncaf\xE9,e\n", with(CsvSeparator::comma, CsvEncoding::utf8),
       {}, "line 3 holds a byte that is not UTF-8"},
      {"a stray quote, strict", "a,b\n5\" screen,2\n", decided, {},
       "Invalid row! Line 2 of 'the bytes given' has a quote inside a field that is not quoted"},
      {"a stray quote, lenient", "a,b\n5\" screen,2\n1, \"x,y\"\n", with(CsvSeparator::comma, CsvEncoding::detect, true),
       {"1: text=a text=b", "2: text=5\" screen text=2", "3: text=1 text= \"x text=y\""}, ""},
      {"a stray quote, the classic rule", "a,b\n5\" screen,2\n", with(CsvSeparator::classic), {},
       "Invalid row! Line 2 of 'the bytes given' has a quote inside a field that is not quoted"},
      {"a stray quote, the classic rule, lenient", "a,b\n5\" screen,2\n",
       with(CsvSeparator::classic, CsvEncoding::detect, true), {"1: text=a text=b", "2: text=5\" screen text=2"}, ""},
      {"a quote never closed, late", "a,b\nc,d\n\"e,f\n", decided, {},
       "Invalid row! The quoted field of the row that begins on line 3 is never closed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> warnings;
    CsvOptions options = c.options;
    options.onWarning = [&warnings](const std::string& what) { warnings.push_back(what); };
    std::vector<std::string> rows;
    try {
      rows = rowsOf([&](const RowReader::OnRow& onRow) {
        RowReader::readBytes(c.bytes, "csv", SheetChoice{}, options, onRow);
      });
      EXPECT_TRUE(c.failure.empty()) << "no failure";
    } catch (const SpreadsheetError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.failure));
      EXPECT_FALSE(c.failure.empty()) << e.what();
    }
    EXPECT_EQ(rows, c.rows);  // a failing file has delivered nothing
    if (std::string(c.label).starts_with("a stray Latin-1"))
      EXPECT_THAT(warnings, ElementsAre("line 2 of 'the bytes given' is not UTF-8: read as Windows-1252"));
    else
      EXPECT_THAT(warnings, ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace duvo
