/*
 * Checks the ODS decoder from the outside: small spreadsheet XML is wrapped into an in-memory zip,
 * decoded, and the resulting tables, styles or thrown DecodeError are compared with what is
 * expected. The helpers below build on each other, from a cell to a table to a package, so most
 * cases state just the XML that matters. Date formatting is also called directly, without a
 * package. One test reads a real document from the test data folder. The limits on rows, columns,
 * cells and text are exercised with short inputs whose repeat counts expand to huge sizes.
 */
#include "pkg_spreadsheet/decoder/impl/ods_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "pkg_spreadsheet/decoder/testing/print_to.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"
#include "pkg_core/testing/environment.h"

namespace duvo {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using Rows = std::vector<std::vector<CellValue>>;

// The input goes through the same public entry point as a real file, zip reading included.
// `tables` is placed as raw XML, so a case can be malformed on purpose.
std::unique_ptr<SpreadsheetDecoder> decode(const std::string& tables,
                                           const std::string& styles = "") {
  return SpreadsheetDecoder::decodeBytes(testing::makeZip(testing::odsMembers(tables, styles)));
}

// The name is pasted into the attribute unescaped, so it must not hold quotes, "<" or "&". The
// default serves cases with a single table, where the name does not matter.
std::string table(const std::string& rows, const std::string& name = "T") {
  return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

// The value of one cell, followed by a marker cell so that an empty cell is not trailing.
CellValue readCell(const std::string& cellXml) {
  const auto d =
      decode(table("<table:table-row>" + cellXml +
                   "<table:table-cell><text:p>end</text:p></table:table-cell></table:table-row>"));
  // The bounds-checked at() turns a dropped row or cell into an exception instead of undefined
  // behaviour. The value is returned by copy, since the decoder it came from dies with this
  // function.
  return d->tables().begin()->second.rows.at(0).at(0);
}

TEST(OdsDecoder, CellValues) {
  struct Case {
    const char* xml;
    CellValue value;
  };
  // The spelling of a number counts: "3" and "3.0" have different expected values. A numeric 1
  // with the formula TRUE() becomes B(true), while 0 with FALSE() stays I(0). Boolean cells take
  // "TRUE" but read "1" as false. A date with an offset moves to UTC: 01:30 at +02:00 on 12 May is
  // 23:30Z on 11 May. A date without one gets no "Z". Space counts of "x" and "0" both give one
  // space. An empty paragraph is an empty text, whereas a cell without paragraphs, or with just an
  // annotation, is N.
  const std::vector<Case> cases = {
      {R"(<table:table-cell office:value-type="float" office:value="3"/>)", I(3)},
      {R"(<table:table-cell office:value-type="float" office:value="3.5"/>)", R(3.5)},
      {R"(<table:table-cell office:value-type="float" office:value="3.0"/>)", R(3.0)},
      {R"(<table:table-cell office:value-type="float" office:value="1E3"/>)", R(1000.0)},
      {R"(<table:table-cell office:value-type="percentage" office:value="0.25"/>)", R(0.25)},
      {R"(<table:table-cell office:value-type="currency" office:currency="EUR" office:value="12"/>)",
       I(12)},
      {R"x(<table:table-cell office:value-type="float" office:value="1" table:formula="of:=TRUE()"/>)x",
       B(true)},
      {R"x(<table:table-cell office:value-type="float" office:value="1.0" table:formula="of:=TRUE()"/>)x",
       B(true)},
      {R"x(<table:table-cell office:value-type="float" office:value="0" table:formula="of:=TRUE()"/>)x",
       B(false)},
      {R"x(<table:table-cell office:value-type="float" office:value="0" table:formula="of:=FALSE()"/>)x",
       I(0)},
      {R"(<table:table-cell office:value-type="boolean" office:boolean-value="TRUE"/>)", B(true)},
      {R"(<table:table-cell office:value-type="boolean" office:boolean-value="1"/>)", B(false)},
      {R"(<table:table-cell office:value-type="date" office:date-value="2022-05-12"/>)",
       S("2022-05-12T00:00:00.000")},
      {R"(<table:table-cell office:value-type="date" office:date-value="2022-05-12T08:30:05.25"/>)",
       S("2022-05-12T08:30:05.250")},
      {R"(<table:table-cell office:value-type="date" office:date-value="2022-05-12T08:30:05.123456"/>)",
       S("2022-05-12T08:30:05.123456")},
      {R"(<table:table-cell office:value-type="date" office:date-value="2022-05-12T08:30:00Z"/>)",
       S("2022-05-12T08:30:00.000Z")},
      {R"(<table:table-cell office:value-type="date" office:date-value="2022-05-12T01:30:00+02:00"/>)",
       S("2022-05-11T23:30:00.000Z")},
      {R"(<table:table-cell office:value-type="time" office:time-value="PT13H45M00S"/>)",
       S("T13:45:00")},
      {R"(<table:table-cell><text:p>a</text:p><text:p>b</text:p></table:table-cell>)", S("a\nb")},
      {R"(<table:table-cell><text:p>x <text:span>y<!-- c --></text:span><text:s/>z</text:p></table:table-cell>)",
       S("x y z")},
      // Markers for spaces (text:c of them), tabs and line breaks stand for their characters.
      {R"(<table:table-cell><text:p>a<text:s text:c="3"/>b<text:tab/>c<text:line-break/>d</text:p></table:table-cell>)",
       S("a   b\tc\nd")},
      {R"(<table:table-cell><text:p><text:span>a<text:s text:c="x"/></text:span>b<text:s text:c="0"/></text:p></table:table-cell>)",
       S("a b ")},
      {R"(<table:table-cell><text:p/></table:table-cell>)", S("")},
      {R"(<table:table-cell><text:p>a<![CDATA[ <b>]]></text:p></table:table-cell>)", S("a <b>")},
      {R"(<table:table-cell office:value-type="string"><office:annotation><text:p>n</text:p></office:annotation></table:table-cell>)",
       N},
      {R"(<table:table-cell/>)", N},
      // Line ends: a raw CR reads as LF (Gnumeric writes line breaks so); a CR written as a
      // reference stays.
      {"<table:table-cell><text:p>a\r<text:line-break/>b</text:p></table:table-cell>", S("a\n\nb")},
      {"<table:table-cell><text:p>a\r\nb\rc</text:p></table:table-cell>", S("a\nb\nc")},
      {"<table:table-cell><text:p>a&#13;b</text:p></table:table-cell>", S("a\rb")},
  };
  for (const Case& c : cases) {
    // All cases share the expectation below, so the XML in the trace is what tells a failing case
    // apart.
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(readCell(c.xml), c.value);
  }
}

TEST(OdsDecoder, DateTextsDoNotDependOnTheMachineZone) {
  // 02:30 on 27 March 2022 does not exist in Amsterdam, where clocks jumped from 02:00 to 03:00. A
  // formatter that went through local time would shift it there but not in the other zones. The
  // second text crosses midnight: 23:59:59 at -01:30 is 01:29:59Z on the next day.
  for (const char* zone : {"UTC", "Europe/Amsterdam", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    testing::setEnv("TZ", zone);
    // The C library may keep the zone it read earlier, so each change of TZ is followed by a
    // reread; without it the three rounds could all run in one zone.
    testing::rereadZone();
    EXPECT_EQ(OdsDecoder::formatDateValue("2022-03-27T02:30:00"), "2022-03-27T02:30:00.000");
    EXPECT_EQ(OdsDecoder::formatDateValue("2022-10-30T23:59:59-01:30"), "2022-10-31T01:29:59.000Z");
  }
  // TZ belongs to the whole process, so it is removed before other tests run. The expectations
  // above do not leave the function on a mismatch, so this is still reached then.
  testing::unsetEnv("TZ");
  testing::rereadZone();
  // In order: nothing, a year alone, day before month, a stray character after a complete date,
  // and an hour of one digit.
  for (const char* bad : {"", "2022", "12-05-2022", "2022-05-12X", "2022-05-12T8:00"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(OdsDecoder::formatDateValue(bad), DecodeError);
  }
}

TEST(OdsDecoder, RepeatsAndTrailingEmptiness) {
  // The rows add up to 1 + 3 + 2 + 1 = 7, and the last 1048000 empty ones are dropped. The first
  // row is widest: 1 + 1000 + 1 = 1002 columns, its trailing million empty cells not counting,
  // even though that run is far beyond the 16384 columns a table may have. Empty rows and cells
  // between filled ones keep their places.
  const auto d = decode(table(R"(
    <table:table-row><table:table-cell office:value-type="string"><text:p>a</text:p></table:table-cell>
      <table:table-cell table:number-columns-repeated="1000"/>
      <table:table-cell office:value-type="string"><text:p>b</text:p></table:table-cell>
      <table:table-cell table:number-columns-repeated="1000000"/></table:table-row>
    <table:table-row table:number-rows-repeated="3"><table:table-cell><text:p>r</text:p></table:table-cell></table:table-row>
    <table:table-row table:number-rows-repeated="2"><table:table-cell/></table:table-row>
    <table:table-row><table:covered-table-cell office:value-type="float" office:value="7"/></table:table-row>
    <table:table-row table:number-rows-repeated="1048000"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"));
  const auto& t = d->tables().begin()->second;
  EXPECT_EQ(t.maxRows, 7);
  EXPECT_EQ(t.maxCols, 1002);
  EXPECT_EQ(t.rows[0][0], S("a"));
  EXPECT_EQ(t.rows[0][1001], S("b"));
  // Rows 1 to 3 come from one repeated row, so its first and last copies must be equal.
  EXPECT_EQ(t.rows[3], t.rows[1]);
  EXPECT_EQ(t.rows[3][0], S("r"));
  EXPECT_EQ(t.rows[4][0], N);
  // A covered cell, one hidden under a merged range, still yields its own value.
  EXPECT_EQ(t.rows[6][0], I(7));
}

TEST(OdsDecoder, StylesDefinedAfterTheirCellsAndRepeatsOfZero) {
  // Automatic styles after the body still apply; of two definitions of a name the later wins.
  auto members = testing::odsMembers("");
  // The row and the cell repeated zero times must leave no trace, neither a value nor a style
  // entry. Otherwise "a" and "b" would not be at columns 0 and 1, where the checks below look for
  // them and their styles.
  const std::string body =
      "<table:table table:name=\"T\">"
      "<table:table-row table:number-rows-repeated=\"0\"><table:table-cell><text:p>gone</text:p>"
      "</table:table-cell></table:table-row>"
      "<table:table-row><table:table-cell table:number-columns-repeated=\"0\"><text:p>gone</"
      "text:p></table:table-cell><table:table-cell table:style-name=\"geel\"><text:p>a</text:p>"
      "</table:table-cell><table:table-cell table:style-name=\"rood\"><text:p>b</text:p>"
      "</table:table-cell></table:table-row></table:table>";
  const std::string styles =
      R"(<style:style style:name="geel" style:family="table-cell"><style:table-cell-properties fo:background-color="#ff0000"/></style:style>
         <style:style style:name="geel" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff00"/></style:style>
         <style:style style:name="rood" style:family="table-cell"><style:table-cell-properties fo:background-color="#ff0000"/></style:style>)";
  // Relies on the helper putting the content part second. This is a reference, so the edits land
  // in `members` and must come before the zip is made.
  std::string& content = members[1].second;
  // Replacing zero characters inserts in front of the closing tag. If a tag were not found,
  // replace() would throw std::out_of_range rather than leave the content unchanged.
  content.replace(content.find("</office:spreadsheet>"), 0, body);
  content.replace(content.find("</office:document-content>"), 0,
                  "<office:automatic-styles>" + styles + "</office:automatic-styles>");
  const auto d = SpreadsheetDecoder::decodeBytes(testing::makeZip(members));
  const auto& t = d->tables().begin()->second;
  EXPECT_EQ(t.rows, (Rows{{S("a"), S("b")}}));
  // "geel" is defined first as #ff0000 and then as #ffff00, so the later one shows here. The six
  // digits gain an opaque "FF" in front and become upper case.
  EXPECT_EQ(t.styles[0][0]->background, "FFFFFF00");
  EXPECT_EQ(t.styles[0][1]->background, "FFFF0000");
}

TEST(OdsDecoder, StylesTablesAndRealFiles) {
  // Two tables share the name "Dubbel", with another between them. They end up as one entry
  // holding the rows of the last. The first one also names an undefined style, "onbekend", which
  // must not make decoding fail.
  const auto d = decode(
      table(
          R"(<table:table-row><table:table-cell table:style-name="geel"><text:p>1</text:p></table:table-cell>
        <table:table-cell table:style-name="doorzichtig"><text:p>2</text:p></table:table-cell>
        <table:table-cell table:style-name="kaal"><text:p>3</text:p></table:table-cell>
        <table:table-cell table:style-name="onbekend"><text:p>4</text:p></table:table-cell></table:table-row>)",
          "Dubbel") +
          table("<table:table-row><table:table-cell><text:p>midden</text:p></table:table-cell></"
                "table:table-row>",
                "Midden") +
          table("<table:table-row><table:table-cell><text:p>tweede</text:p></table:table-cell></"
                "table:table-row>",
                "Dubbel"),
      R"(<style:style style:name="geel" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff00"/></style:style>
         <style:style style:name="doorzichtig" style:family="table-cell"><style:table-cell-properties fo:background-color="Transparent"/></style:style>
         <style:style style:name="kaal" style:family="table-cell"><style:text-properties/></style:style>)");
  // An assertion that stops the test, because the lines below dereference begin().
  ASSERT_EQ(d->tables().size(), 2u);
  EXPECT_EQ(d->tables().begin()->first, "Dubbel");
  EXPECT_EQ(d->tables().begin()->second.rows, (Rows{{S("tweede")}}));

  // The styled table is decoded again by itself, since above its rows were replaced by those of
  // its namesake. This time "kaal" has no definition at all; it and the transparent background
  // must both give the default style.
  const auto styled = decode(
      table(
          R"(<table:table-row><table:table-cell table:style-name="geel"><text:p>1</text:p></table:table-cell>
        <table:table-cell table:style-name="doorzichtig"><text:p>2</text:p></table:table-cell>
        <table:table-cell table:style-name="kaal"><text:p>3</text:p></table:table-cell></table:table-row>)"),
      R"(<style:style style:name="geel" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff00"/></style:style>
         <style:style style:name="doorzichtig" style:family="table-cell"><style:table-cell-properties fo:background-color="transparent"/></style:style>)");
  const auto& s = styled->tables().begin()->second.styles[0];
  EXPECT_EQ(*s[0], (CellStyle{"FF000000", "FFFFFF00"}));
  EXPECT_EQ(*s[1], CellStyle::defaultStyle());
  EXPECT_EQ(*s[2], CellStyle::defaultStyle());

  // Binary mode keeps the zip bytes untouched on platforms that translate line ends. A file that
  // cannot be opened gives no error here but an empty string to decode.
  std::ifstream in(std::string(DUVO_TESTDATA) + "/libreoffice.ods", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const auto real = SpreadsheetDecoder::decodeBytes(bytes.str());
  const auto& t = real->tables().begin()->second;
  EXPECT_EQ(real->tables().begin()->first, "Data");
  // The row has eight entries, the last two N, which is the width that column 7 of row 5 needs.
  EXPECT_EQ(t.rows[1],
            (std::vector<CellValue>{S("Affiche <A2> & poster"), I(42), R(3.25),
                                    S("2023-03-15T00:00:00.000"), S("T13:45:30"), B(true), N, N}));
  EXPECT_EQ(t.styles[1][0]->background, "FFFFFF00");
  EXPECT_EQ(t.rows[5][7], I(-7));
}

TEST(OdsDecoder, Failures) {
  // The table XML is built at run time, so it is held as a string; the label and message point to
  // literals.
  struct Case {
    const char* label;
    std::string tables;
    std::string styles;
    const char* message;
  };
  // The limit cases each go over one bound while staying within the others named here. For
  // example, 1000000 rows of 100 columns fit both the row and the column limit but make 100000000
  // cells, over the 20000000 allowed. Likewise 300000000 spaces in a single cell exceed 268435456
  // bytes of text.
  const std::vector<Case> cases = {
      {"table without name", "<table:table/>", "", "table without \"table:name\""},
      {"style without family", table(""), R"(<style:style style:name="a"/>)", "style without"},
      {"repeat not a number",
       table(
           R"(<table:table-row table:number-rows-repeated="x"><table:table-cell><text:p>a</text:p></table:table-cell></table:table-row>)"),
       "", "is not an integer"},
      {"float without value",
       table(R"(<table:table-row><table:table-cell office:value-type="float"/></table:table-row>)"),
       "", "float cell without \"office:value\""},
      {"bad date",
       table(
           R"(<table:table-row><table:table-cell office:value-type="date" office:date-value="morgen"/></table:table-row>)"),
       "", "is not a date"},
      {"short time",
       table(
           R"(<table:table-row><table:table-cell office:value-type="time" office:time-value="P"/></table:table-row>)"),
       "", "too short"},
      {"columns beyond the format",
       table(
           R"(<table:table-row><table:table-cell table:number-columns-repeated="20000"><text:p>x</text:p></table:table-cell></table:table-row>)"),
       "", "more than 16384 columns"},
      {"rows beyond the format",
       table(
           R"(<table:table-row table:number-rows-repeated="2000000"><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row><table:table-row><table:table-cell><text:p>y</text:p></table:table-cell></table:table-row>)"),
       "", "more than 1048576 rows"},
      {"cells beyond the bound",
       table(
           R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:number-columns-repeated="100"><text:p>x</text:p></table:table-cell></table:table-row>)"),
       "", "more than 20000000 cells"},
      {"spaces beyond the text bound",
       table(
           R"(<table:table-row><table:table-cell><text:p>a<text:s text:c="300000000"/></text:p></table:table-cell></table:table-row>)"),
       "", "beyond the limit of 268435456 bytes of text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both the exception type and its text are checked. The match is on a part of the message, so
    // the decoder may add where the problem was found.
    EXPECT_THAT([&] { decode(c.tables, c.styles); },
                ThrowsMessage<DecodeError>(HasSubstr(c.message)));
  }
  EXPECT_THAT(
      [] {
        // Built by hand because the helper used elsewhere supplies a content part, and its absence
        // is the point here.
        SpreadsheetDecoder::decodeBytes(
            testing::makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}));
      },
      ThrowsMessage<DecodeError>(HasSubstr("no \"content.xml\"")));
}

TEST(OdsDecoder, DeepNestingCostsNoStack) {
  std::string deep;
  // At 200000 open elements, code that recursed once per level would likely exhaust the stack and
  // crash the whole test program instead of failing one expectation.
  for (int i = 0; i < 200000; ++i) deep += "<text:span>";
  deep += "tief";
  for (int i = 0; i < 200000; ++i) deep += "</text:span>";
  const auto d = decode(table("<table:table-row><table:table-cell><text:p>" + deep +
                              "</text:p></table:table-cell></table:table-row>"));
  // The innermost text must also arrive intact, with the spans around it adding no characters.
  EXPECT_EQ(d->tables().begin()->second.rows, (Rows{{S("tief")}}));
}

}  // namespace
}  // namespace duvo
