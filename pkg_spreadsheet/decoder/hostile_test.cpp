// Hostile packages: each gets a clear error or its specified result, in bounded memory and time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "pkg_core/testing/scratch_folder.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/testing/print_to.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"
#include "pkg_spreadsheet/row_reader.h"
#include "pkg_spreadsheet/spreadsheet.h"
#include "pkg_spreadsheet/workbook.h"

namespace duvo {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Each case damages one XML member of an otherwise well-formed package. The error has to name that
// member and a byte position, so a failure reported for a neighbouring member does not pass.
TEST(HostileFiles, InvalidUtf8InEveryMemberKind) {
  // 0xC3 opens a two-byte UTF-8 sequence whose second byte must lie in 0x80 to 0xBF; 0x28 is
  // outside that range.
  const std::string bad = "\xC3\x28";
  struct Case {
    const char* member;
    testing::Members members;
  };
  auto xlsx = [&](int which) {
    auto m =
        testing::xlsxMembers("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                             "<styleSheet><cellStyleXfs/><cellXfs><xf/></cellXfs></styleSheet>",
                             "<sst><si><t>x</t></si></sst>");
    // Counting back from the end puts the bytes near the close of the member: one ending in
    // `</sst>` is split between `</s` and `st>`. The reader therefore has to check the encoding
    // right up to the end.
    m[static_cast<std::size_t>(which)].second.insert(
        m[static_cast<std::size_t>(which)].second.size() - 3, bad);
    return m;
  };
  auto ods = testing::odsMembers("<table:table table:name=\"T\"/>");
  ods[1].second.insert(ods[1].second.size() - 5, bad);
  for (const Case& c :
       {Case{"xl/workbook.xml", xlsx(0)}, Case{"xl/_rels/workbook.xml.rels", xlsx(1)},
        Case{"xl/worksheets/sheet1.xml", xlsx(2)}, Case{"xl/styles.xml", xlsx(3)},
        Case{"xl/sharedStrings.xml", xlsx(4)}, Case{"content.xml", ods}}) {
    SCOPED_TRACE(c.member);
    EXPECT_THAT(
        [&] { SpreadsheetDecoder::decodeBytes(testing::makeZip(c.members)); },
        ThrowsMessage<DecodeError>(HasSubstr(std::string(c.member) + ": invalid UTF-8 at byte")));
  }
}

// Sets the uncompressed size of every entry, in the local headers and the central directory.
std::string claimSize(std::string zip, std::uint32_t size) {
  // Looks for header signatures at each offset instead of walking the entries. The bound keeps the
  // furthest write, bytes i + 24 to i + 27, inside the string.
  for (std::size_t i = 0; i + 30 < zip.size(); ++i) {
    if (zip.compare(i, 4, "PK\x03\x04") == 0) std::memcpy(&zip[i + 22], &size, 4);
    if (zip.compare(i, 4, "PK\x01\x02") == 0) std::memcpy(&zip[i + 24], &size, 4);
  }
  return zip;
}

TEST(HostileFiles, MembersClaimingHugeSizesAreRefusedBeforeInflating) {
  const auto members = testing::odsMembers("<table:table table:name=\"T\"/>");
  // 0xFFFFFF00 is 4294967040, about four times the limit, yet below 0xFFFFFFFF, which ZIP reserves
  // to say that the size is in a ZIP64 field.
  EXPECT_THAT(
      [&] { SpreadsheetDecoder::decodeBytes(claimSize(testing::makeZip(members), 0xFFFFFF00u)); },
      ThrowsMessage<DecodeError>(HasSubstr("more than the limit of 1073741824")));
}

// A small upload whose part inflates far beyond what workbook parts do (millions of empty
// shared strings, cell formats): refused once it passes its bound, before it costs gigabytes;
// the same entries a real count of times read.
TEST(HostileFiles, APartThatInflatesLikeABombIsRefused) {
  std::string strings = "<sst>";
  for (int i = 0; i < 4'000'000; ++i) strings += "<si><t/></si>";
  strings += "</sst>";
  const std::string bomb = testing::makeZip(testing::xlsxMembers("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", strings));
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(bomb); },
              ThrowsMessage<DecodeError>(HasSubstr("xl/sharedStrings.xml: member inflates to more than 200 times its compressed size")));
  // Millions of cell formats: a styles part no real workbook has.
  std::string formats = "<styleSheet><cellXfs>";
  for (int i = 0; i < 1'200'000; ++i) formats += "<xf numFmtId=\"0\"/>";
  formats += "</cellXfs></styleSheet>";
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(testing::makeZip(testing::xlsxMembers("", formats))); },
              ThrowsMessage<DecodeError>(HasSubstr("xl/styles.xml: ")));
  std::string fewer = "<sst>";
  for (int i = 0; i < 100'000; ++i) fewer += "<si><t/></si>";
  fewer += "</sst>";
  const auto d = SpreadsheetDecoder::decodeBytes(
      testing::makeZip(testing::xlsxMembers("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", fewer)));
  EXPECT_EQ(d->tables().begin()->second.rows, (std::vector<std::vector<CellValue>>{{I(1)}}));
}

TEST(HostileFiles, DeepNestingAndHugeReferencesInAWorksheet) {
  // Unknown elements 100000 deep, placed once inside the cell before its value and once in the row
  // after the cell. A parser that recursed for each level could run out of stack; the value 5 must
  // still be found.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<x>";
  for (int i = 0; i < 100000; ++i) deep += "</x>";
  const auto d = SpreadsheetDecoder::decodeBytes(testing::makeZip(
      testing::xlsxMembers("<row r=\"1\"><c r=\"A1\">" + deep + "<v>5</v></c>" + deep + "</row>")));
  EXPECT_EQ(d->tables().begin()->second.rows, (std::vector<std::vector<CellValue>>{{I(5)}}));

  EXPECT_THAT(
      [] {
        // Read in base 26, a column of fourteen letters already exceeds 64 bits, and this one is
        // longer, so the limit has to apply while the letters are being accumulated.
        SpreadsheetDecoder::decodeBytes(testing::makeZip(testing::xlsxMembers(
            "<row r=\"1\"><c r=\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1\"><v>1</v></c></row>")));
      },
      ThrowsMessage<DecodeError>(HasSubstr("column beyond the limit")));
}

}  // namespace
}  // namespace duvo

namespace duvo {
namespace {

// A table inside a cell: its rows also count for the outer table, right after the row that
// holds it, and it is a table of its own. (The fuzzer found the outer table's storage moving
// when the inner one was added.)
TEST(HostileFiles, TablesNestedInCells) {
  // The inner row ends while the outer row is still open, so the outer table holds it back until
  // its own first row is complete. That gives the order r1, n1, r2.
  const auto d = SpreadsheetDecoder::decodeBytes(testing::makeZip(testing::odsMembers(
      "<table:table table:name=\"outer\"><table:table-row>"
      "<table:table-cell><text:p>r1</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"float\" office:value=\"7\">"
      "<table:table table:name=\"inner\"><table:table-row><table:table-cell><text:p>n1</text:p>"
      "</table:table-cell></table:table-row></table:table></table:table-cell></table:table-row>"
      "<table:table-row><table:table-cell><text:p>r2</text:p></table:table-cell></table:table-row>"
      "</table:table>")));
  ASSERT_EQ(d->tables().size(), 2u);
  // The outer table is two columns wide, so its one-cell rows are filled up with N; the inner
  // table stays one column wide.
  EXPECT_EQ(d->tables().find("outer")->rows,
            (std::vector<std::vector<CellValue>>{{S("r1"), I(7)}, {S("n1"), N}, {S("r2"), N}}));
  EXPECT_EQ(d->tables().find("inner")->rows, (std::vector<std::vector<CellValue>>{{S("n1")}}));

  std::ifstream in(std::string(DUVO_TESTDATA) + "/regressions/nested-table-use-after-free.ods",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(bytes), DecodeError);
}

// Each bound a caller sets holds for the typed rows, the cleaned sheets and the listing alike;
// within the bounds the same workbook reads.
TEST(HostileFiles, TheCallerSetsTheBounds) {
  std::string rows;
  for (int r = 1; r <= 3; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
            std::to_string(r - 1) + "</v></c><c r=\"C" + std::to_string(r) + "\"><v>1</v></c></row>";
  }
  const std::string xlsx = testing::makeZip(testing::xlsxMembers(
      rows, "<styleSheet><cellXfs><xf/><xf/><xf/></cellXfs></styleSheet>",
      "<sst><si><t>aaaa</t></si><si><t>bbbb</t></si><si><t>cccc</t></si></sst>"));
  const std::string ods = testing::makeZip(testing::odsMembers(
      testing::odsTables({{"Een", {{"x"}}}, {"Twee", {{"y"}}}, {"Drie", {{"z"}}}})));
  struct Case {
    const char* what;
    void (*lower)(ReadLimits&);
    const std::string* bytes;
    const char* says;
  };
  const Case cases[] = {
      {"rows", [](ReadLimits& l) { l.rows = 2; }, &xlsx, "row number beyond the limit of 2"},
      {"columns", [](ReadLimits& l) { l.columns = 2; }, &xlsx, "cell C1: column beyond the limit of 2"},
      {"cells", [](ReadLimits& l) { l.cells = 5; }, &xlsx, "more than 5 cells"},
      {"shared strings", [](ReadLimits& l) { l.sharedStrings = 2; }, &xlsx,
       "xl/sharedStrings.xml: more than 2 shared strings"},
      {"cell formats", [](ReadLimits& l) { l.cellFormats = 2; }, &xlsx, "xl/styles.xml: more than 2 cell formats"},
      {"text", [](ReadLimits& l) { l.textBytes = 10; }, &xlsx, "more than 10 bytes of text"},
      {"part size", [](ReadLimits& l) { l.partBytes = 100; }, &xlsx, "more than the limit of 100"},
      {"sheets", [](ReadLimits& l) { l.sheets = 2; }, &ods, "the workbook has more than 2 sheets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CsvOptions options;
    c.lower(options.limits);
    try {
      RowReader::readBytes(*c.bytes, "", SheetChoice::at(c.bytes == &ods ? 3 : 1), options,
                           [](std::int64_t, const std::vector<Cell>&) { return true; });
      ADD_FAILURE() << "read beyond the bound";
    } catch (const SpreadsheetError& e) {
      EXPECT_EQ(e.kind(), SpreadsheetError::Kind::overLimit);
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
  // The same bounds reach Workbook (through its options) and Spreadsheet.
  CsvOptions fewSheets;
  fewSheets.limits.sheets = 2;
  const Workbook book = Workbook::fromBytes(ods, "ods", fewSheets);
  EXPECT_THAT([&] { book.sheetNames(); }, ThrowsMessage<SpreadsheetError>(HasSubstr("more than 2 sheets")));
  // Within the defaults, all of it reads.
  int read = 0;
  RowReader::readBytes(xlsx, "", SheetChoice{}, CsvOptions{}, [&](std::int64_t, const std::vector<Cell>&) {
    return ++read, true;
  });
  EXPECT_EQ(read, 3);
}

// A stop asked for ends the reading before its first row, or at the next row once it has
// begun, as `stopped`; a time limit ends it as overLimit.
TEST(HostileFiles, AReadingStopsWhenAskedOrWhenItsTimeIsUp) {
  std::string rows;
  for (int r = 1; r <= 200'000; ++r) rows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
  const std::string big = testing::makeZip(testing::xlsxMembers(rows, "", "<sst><si><t>x</t></si></sst>"));
  auto readWith = [&](const CsvOptions& options, const std::function<void()>& atFirstRow, int& read) {
    try {
      RowReader::readBytes(big, "", SheetChoice{}, options, [&](std::int64_t, const std::vector<Cell>&) {
        if (++read == 1) atFirstRow();
        return true;
      });
    } catch (const SpreadsheetError& e) {
      return std::make_pair(e.kind(), std::string(e.what()));
    }
    return std::make_pair(SpreadsheetError::Kind::damaged, std::string("read to the end"));
  };
  StopSource before;
  before.requestStop();
  CsvOptions stoppedAlready;
  stoppedAlready.limits.stop = before.token();
  int read = 0;
  EXPECT_EQ(readWith(stoppedAlready, [] {}, read).first, SpreadsheetError::Kind::stopped);
  EXPECT_EQ(read, 0);

  StopSource during;
  CsvOptions stoppable;
  stoppable.limits.stop = during.token();
  read = 0;
  EXPECT_EQ(readWith(stoppable, [&] { during.requestStop(); }, read),
            std::make_pair(SpreadsheetError::Kind::stopped, std::string("the reading was stopped")));
  EXPECT_LT(read, 200'000);

  CsvOptions timed;
  timed.limits.time = std::chrono::milliseconds(1);
  read = 0;
  const auto [kind, message] = readWith(timed, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, read);
  EXPECT_EQ(kind, SpreadsheetError::Kind::overLimit);
  EXPECT_THAT(message, HasSubstr("the reading took longer than its limit of 1 ms"));
  EXPECT_LT(read, 200'000);

  // A workbook is not even opened once its reading is stopped.
  EXPECT_THAT([&] { Workbook::fromBytes(big, "xlsx", stoppedAlready); },
              ThrowsMessage<SpreadsheetError>("the reading was stopped"));

  // The cleaned route too, before anything is stored.
  Spreadsheet book(std::string(DUVO_TESTDATA) + "/libreoffice.xlsx");
  ReadLimits limits;
  limits.stop = before.token();
  book.setLimits(limits);
  try {
    book.read().get();
    ADD_FAILURE() << "read though stopped";
  } catch (const SpreadsheetError& e) {
    EXPECT_EQ(e.kind(), SpreadsheetError::Kind::stopped) << e.what();
  }
  EXPECT_TRUE(book.isEmpty());
  book.setLimits({});
  book.read().get();
  EXPECT_FALSE(book.isEmpty());
}

// Delimited text is read under the same bounds: its size, its rows, columns and cells (all
// checked before the first row is handed on, so a file beyond them delivers nothing), a stop
// and a time limit, on every route.
TEST(HostileFiles, DelimitedTextUnderTheSameBounds) {
  const std::string text = "a,b\nc,d,e\nf\n";
  struct Case {
    const char* what;
    void (*lower)(ReadLimits&);
    const char* says;
  };
  const Case cases[] = {
      {"rows", [](ReadLimits& l) { l.rows = 2; }, "'the bytes given': line 3: more than 2 rows"},
      {"columns", [](ReadLimits& l) { l.columns = 2; }, "line 2: more than 2 columns"},
      {"cells", [](ReadLimits& l) { l.cells = 5; }, "line 2: more than 5 cells"},
      {"text", [](ReadLimits& l) { l.textBytes = 10; }, "its text is larger than the limit of 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CsvOptions options;
    c.lower(options.limits);
    int read = 0;
    try {
      RowReader::readBytes(text, "csv", SheetChoice{}, options, [&](std::int64_t, const std::vector<Cell>&) {
        return ++read, true;
      });
      ADD_FAILURE() << "read beyond the bound";
    } catch (const SpreadsheetError& e) {
      EXPECT_EQ(e.kind(), SpreadsheetError::Kind::overLimit);
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
    EXPECT_EQ(read, 0);
  }
  int read = 0;
  RowReader::readBytes(text, "csv", SheetChoice{}, CsvOptions{}, [&](std::int64_t, const std::vector<Cell>&) {
    return ++read, true;
  });
  EXPECT_EQ(read, 3);

  // A stop before, a stop while the rows are handed on, a time limit.
  std::string many;
  for (int r = 1; r <= 200'000; ++r) many += std::to_string(r) + ",x\n";
  auto readWith = [&](const CsvOptions& options, const std::function<void()>& atFirstRow) {
    read = 0;
    try {
      RowReader::readBytes(many, "csv", SheetChoice{}, options, [&](std::int64_t, const std::vector<Cell>&) {
        if (++read == 1) atFirstRow();
        return true;
      });
    } catch (const SpreadsheetError& e) {
      return e.kind();
    }
    return SpreadsheetError::Kind::damaged;
  };
  StopSource before;
  before.requestStop();
  CsvOptions stopped;
  stopped.limits.stop = before.token();
  EXPECT_EQ(readWith(stopped, [] {}), SpreadsheetError::Kind::stopped);
  EXPECT_EQ(read, 0);
  StopSource during;
  CsvOptions stoppable;
  stoppable.limits.stop = during.token();
  EXPECT_EQ(readWith(stoppable, [&] { during.requestStop(); }), SpreadsheetError::Kind::stopped);
  EXPECT_LT(read, 200'000);
  CsvOptions timed;
  timed.limits.time = std::chrono::milliseconds(1);
  EXPECT_EQ(readWith(timed, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }),
            SpreadsheetError::Kind::overLimit);
  EXPECT_LT(read, 200'000);

  // A Workbook refuses the text at its opening; the cleaned route stores nothing.
  CsvOptions small;
  small.limits.textBytes = 10;
  EXPECT_THAT([&] { Workbook::fromBytes(text, "csv", small); },
              ThrowsMessage<SpreadsheetError>(HasSubstr("larger than the limit of 10 bytes")));
  testing::ScratchFolder folder;
  Spreadsheet sheet(folder.write("plan.csv", text));
  ReadLimits twoRows;
  twoRows.rows = 2;
  sheet.setLimits(twoRows);
  EXPECT_THAT([&] { sheet.read().get(); }, ThrowsMessage<SpreadsheetError>(HasSubstr("plan.csv': line 3: more than 2 rows")));
  EXPECT_TRUE(sheet.isEmpty());
  sheet.setLimits({});
  sheet.read().get();
  EXPECT_FALSE(sheet.isEmpty());
}

}  // namespace
}  // namespace duvo
