#include "pkg_spreadsheet/decoder/impl/xlsx_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pkg_spreadsheet/decoder/testing/print_to.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

namespace duvo {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using Rows = std::vector<std::vector<CellValue>>;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(DUVO_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const SpreadsheetTable& only(const std::unique_ptr<SpreadsheetDecoder>& d) {
  EXPECT_EQ(d->tables().size(), 1u);
  return d->tables().begin()->second;
}

std::unique_ptr<SpreadsheetDecoder> decode(const std::string& sheetData,
                                           const std::string& styles = "",
                                           const std::string& shared = "") {
  return SpreadsheetDecoder::decodeBytes(
      testing::makeZip(testing::xlsxMembers(sheetData, styles, shared)));
}

const std::string kStyles = R"(<styleSheet>
 <numFmts count="5">
  <numFmt numFmtId="164" formatCode="0.0"/><numFmt numFmtId="165" formatCode="@"/>
  <numFmt numFmtId="166" formatCode="DD/MM/YYYY"/><numFmt numFmtId="167" formatCode="dd/mm/yyyy"/>
  <numFmt numFmtId="168" formatCode="#,##0.00"/>
 </numFmts>
 <fills count="7">
  <fill><patternFill patternType="none"/></fill>
  <fill><patternFill patternType="gray125"/></fill>
  <fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/><bgColor indexed="64"/></patternFill></fill>
  <fill><patternFill patternType="solid"><fgColor theme="4"/></patternFill></fill>
  <fill><gradientFill><stop position="0"><color rgb="FF000000"/></stop></gradientFill></fill>
  <fill><patternFill patternType="darkGrid"><fgColor rgb="FF00FF00"/><bgColor indexed="2"/></patternFill></fill>
  <fill><patternFill patternType="solid"><bgColor rgb="FF123456"/></patternFill></fill>
 </fills>
 <cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0"/></cellStyleXfs>
 <cellXfs count="13">
  <xf numFmtId="0" fillId="0"/><xf numFmtId="14" fillId="2"/><xf numFmtId="22" fillId="3"/>
  <xf numFmtId="21" fillId="4"/><xf numFmtId="164" fillId="5"/><xf numFmtId="165" fillId="6"/>
  <xf numFmtId="166" fillId="1"/><xf numFmtId="167"/><xf numFmtId="168" fillId="10"/>
  <xf numFmtId="47" fillId="70"/><xf numFmtId="2" fillId=" 2 "/><xf numFmtId="0" fillId="TRUE"/>
  <xf numFmtId="0" fillId="7"/>
 </cellXfs>
</styleSheet>)";

TEST(XlsxDecoder, ValuesFormatsAndFills) {
  const auto d = decode(R"(
    <row r="1"><c r="A1" s="1"><v>45000</v></c><c r="B1" s="2"><v>45000.75</v></c>
      <c r="C1" s="3"><v>0.3</v></c><c r="D1" s="4"><v>3</v></c><c r="E1" s="4"><v>3.25</v></c></row>
    <row r="2"><c r="A2" s="5"><v>00123</v></c><c r="B2" s="6"><v>45000</v></c>
      <c r="C2" s="7"><v>45000</v></c><c r="D2" s="8"><v>1.5</v></c><c r="E2" s="9"><v>0.5</v></c></row>
    <row r="3"><c r="A3"><v>45000</v></c><c r="B3"><v>1E-3</v></c><c r="C3" s="10"><v>2</v></c>
      <c r="D3" s="11"><v>7</v></c><c r="E3" s="12"><v>8</v></c></row>)",
                        kStyles);
  const auto& t = only(d);
  EXPECT_EQ(t.rows, (Rows{
                        {S("2023-03-15T00:00:00.000"), S("2023-03-15T18:00:00.000"), S("07:11:59"),
                         S("3"), R(3.25)},
                        {S("00123"), I(45000), S("2023-03-15T00:00:00.000"), R(1.5), S("12:00:00")},
                        {I(45000), R(0.001), I(2), I(7), I(8)},
                    }));
  auto bg = [&](std::size_t r, std::size_t c) { return t.styles[r][c]->background; };
  EXPECT_EQ(bg(0, 0), "FFFFFF00");  // solid: the foreground colour, not bgColor indexed 64
  EXPECT_EQ(bg(0, 1), "null");      // solid with a theme colour only
  EXPECT_EQ(bg(0, 2), "null");      // gradient fill: no patternFill
  EXPECT_EQ(bg(0, 3), "FFFF0000");  // pattern: its bgColor, indexed 2 from the palette
  EXPECT_EQ(bg(1, 0), "FF123456");  // solid without fgColor: its bgColor
  EXPECT_EQ(bg(1, 1), "gray125");   // pattern without colour: its name
  EXPECT_EQ(bg(1, 2), "FFFFFFFF");  // no fillId: fill 0, "none"
  EXPECT_EQ(bg(1, 3), "FFFF0000");  // fill index 10 beyond the fills: palette entry 10
  EXPECT_EQ(bg(1, 4), "FFFFFFFF");  // fill index 70 beyond fills and palette
  EXPECT_EQ(bg(2, 0), "FFFFFFFF");  // no "s": the default style
  EXPECT_EQ(bg(2, 2), "FFFFFF00");  // fillId " 2 " is trimmed
  EXPECT_EQ(bg(2, 3), "gray125");   // fillId "TRUE" reads as 1
  EXPECT_EQ(bg(2, 4), "FF00FFFF");  // fill index 7 beyond the seven fills: palette entry 7
  for (const auto& row : t.styles) {
    for (const auto& s : row) EXPECT_EQ(s->foreground, "FF000000");
  }
}

TEST(XlsxDecoder, StringsAndBooleans) {
  const std::string shared =
      R"(<sst><si><t>first</t></si><si><r><t>two </t></r><r><rPr/><t>runs</t></r></si>
    <si><t xml:space="preserve">a&#13;
b</t></si>)"
      "<si><t>c\rd</t></si><si><t>&#xD;e\r\n</t></si></sst>";
  const auto d = decode(R"(
    <row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>
      <c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>4</v></c></row>
    <row r="2"><c r="A2" t="inlineStr"><is><r><t>both</t></r><r><t> runs</t></r></is></c>
      <c r="B2" t="b"><v>1</v></c><c r="C2" t="b"><v>0</v></c><c r="D2" t="str"><v>formula text</v></c>
      <c r="E2" t="e"><v>#DIV/0!</v></c></row>)"
                        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>x\ry</t></is></c>"
                        "<c r=\"B3\" t=\"str\"><v>p\r\nq</v></c>"
                        "<c r=\"C3\" t=\"str\"><v>r_x000D_\ns</v></c></row>",
                        "", shared);
  // A raw CR (alone or before LF) reads as LF, as XML requires; a CR written as a character
  // reference stays unless a LF follows it; one written as "_x000D_" stays wherever it stands.
  EXPECT_EQ(only(d).rows,
            (Rows{{S("first"), S("two runs"), S("a\nb"), S("c\nd"), S("\re\n")},
                  {S("both runs"), B(true), B(false), S("formula text"), S("#DIV/0!")},
                  {S("x\ny"), S("p\nq"), S("r\r\ns"), N, N}}));
}

TEST(XlsxDecoder, SharedStringsInOddShapes) {
  // Every "si" at any depth counts, in start order; a "t" gives its direct text, in the order
  // the "t" elements start, CDATA included; comments and text outside "t" give nothing.
  const std::string shared =
      "<sst><si><t>x</t><si><t>y</t></si></si><si><t>a<t>b</t>c</t><r><t>d<![CDATA[no]]>e</t>"
      "</r>f</si><si/><x><si><t>deep</t></si></x></sst>";
  const auto d = decode(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>
    <c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>4</v></c></row>)",
                        "", shared);
  EXPECT_EQ(only(d).rows, (Rows{{S("xy"), S("y"), S("acbdnoe"), S(""), S("deep")}}));
}

TEST(XlsxDecoder, GapsEmptyRowsAndMissingStyles) {
  // Rows 1 and 4 give four rows; B1 alone leaves A1 absent; a styled empty row 5 goes.
  const auto d = decode(R"(<row r="1"><c r="B1"><v>1</v></c></row>
    <row r="4"><c r="A4"><v>4</v></c></row><row r="5"><c r="A5" s="0"/><c r="B5" s="0"></c></row>)");
  const auto& t = only(d);
  EXPECT_EQ(t.rows, (Rows{{N, I(1)}, {N, N}, {N, N}, {I(4), N}}));
  EXPECT_EQ(t.styles[0][0], nullptr);
  EXPECT_EQ(*t.styles[0][1], CellStyle::defaultStyle());

  // "s" beyond the cell formats: no style entry, so later styles shift one place left.
  const std::string styles =
      R"(<styleSheet><fills><fill><patternFill patternType="solid"><fgColor rgb="FFAA0000"/></patternFill></fill></fills>
         <cellStyleXfs/><cellXfs><xf fillId="0"/></cellXfs></styleSheet>)";
  const auto shifted =
      decode(R"(<row r="1"><c r="A1" s="5" t="s"><v>0</v></c><c r="B1" s="0"><v>2</v></c></row>)",
             styles, "<sst><si><t>x</t></si></sst>");
  ASSERT_EQ(only(shifted).styles[0].size(), 2u);
  EXPECT_EQ(*only(shifted).styles[0][0], (CellStyle{"FF000000", "FFAA0000"}));
  EXPECT_EQ(only(shifted).styles[0][1], nullptr);
}

TEST(XlsxDecoder, RealWriters) {
  // xlsxwriter and LibreOffice write the same workbook differently; both read the same.
  for (const char* name : {"xlsxwriter-types.xlsx", "libreoffice.xlsx"}) {
    SCOPED_TRACE(name);
    const auto d = SpreadsheetDecoder::decodeBytes(fixture(name));
    ASSERT_EQ(d->tables().size(), 2u);
    EXPECT_EQ(d->tables().begin()->first, "Data");
    const auto& t = d->tables().begin()->second;
    EXPECT_EQ(t.maxRows, 6);
    EXPECT_EQ(t.maxCols, 8);
    EXPECT_EQ(t.rows[0][0], S("Naam"));
    EXPECT_EQ(t.rows[1][0], S("Affiche <A2> & poster"));
    EXPECT_EQ(t.rows[1][1], I(42));
    EXPECT_EQ(t.rows[1][2], R(3.25));
    EXPECT_EQ(t.rows[1][3], S("2023-03-15T00:00:00.000"));
    EXPECT_EQ(t.rows[1][4], S("13:45:30"));
    EXPECT_EQ(t.rows[1][5], B(true));
    EXPECT_EQ(t.rows[2][1], S("3"));
    EXPECT_EQ(t.rows[2][3], S("00123"));
    EXPECT_EQ(t.rows[2][4], I(84));  // a formula's cached result
    EXPECT_EQ(t.rows[3][0], S("Twee runs"));
    EXPECT_EQ(t.rows[3][1], S("samengevoegd"));
    EXPECT_EQ(t.rows[3][2], N);  // merged cells stay absent
    EXPECT_EQ(t.rows[5][7], I(-7));
    EXPECT_EQ(t.styles[1][0]->background, "FFFFFF00");
    EXPECT_EQ(t.styles[1][1]->background, "FFFFFFFF");
    EXPECT_EQ((++d->tables().begin())->first, "Notities");
  }
  const auto fills = SpreadsheetDecoder::decodeBytes(fixture("openpyxl-fills.xlsx"));
  const auto& t = only(fills);
  EXPECT_EQ(t.styles[0][0]->background, "FFFFFF00");
  EXPECT_EQ(t.styles[1][0]->background, "FFFF0000");
  EXPECT_EQ(t.styles[2][0]->background, "FF0000FF");
  EXPECT_EQ(t.styles[3][0]->background, "FFFFFFFF");
  EXPECT_EQ(t.rows[5][2], R(1.5));
}

// Values as office programs show them, from a workbook xlsxwriter wrote with the 1904 date
// system and inline strings.
TEST(XlsxDecoder, ValuesAsOfficeProgramsShowThem) {
  const auto d = SpreadsheetDecoder::decodeBytes(fixture("xlsxwriter-1904-inline.xlsx"));
  const auto& t = only(d);
  EXPECT_EQ(t.rows[0][0], S("2011-10-31T00:00:00.000"));  // serial 39385 counted from 1904
  EXPECT_EQ(t.rows[0][1], S("1971-01-01T12:00:00.000"));
  EXPECT_EQ(t.rows[1][0], S("Twee runs"));  // a rich inline string
  EXPECT_EQ(t.rows[0][2], S("36:00:00"));   // 1.5 days under [h]:mm:ss
  EXPECT_EQ(t.rows[0][3], S("ABC\r\nDEF"));  // written as "ABC_x000D_\nDEF"
  EXPECT_EQ(t.rows[0][4], S("letterlijk _x0041_"));  // written as "_x005F_x0041_"
}

// The text a string cell shows, in shared strings (column A) and inline strings (column B).
TEST(XlsxDecoder, TextAsShown) {
  struct Case {
    const char* label;
    std::string runs;  // the content of an "si" or "is" element
    const char* text;
  };
  const std::vector<Case> cases = {
      {"phonetic readings are left out",
       "<t>\xE8\xAA\xB2</t><rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\x8B</t></rPh>"
       "<phoneticPr fontId=\"1\"/>",
       "\xE8\xAA\xB2"},
      {"every run, the phonetic readings between them left out",
       "<r><t>a</t></r><rPh><t>x</t></rPh><r><rPr><b/></rPr><t xml:space=\"preserve\"> b</t></r>",
       "a b"},
      {"CDATA is text", "<t>Hello <![CDATA[CDATA & <more>]]></t>", "Hello CDATA & <more>"},
      {"escaped characters: an escaped CR stays, before a line feed too", "<t>ABC_x000D_\nDEF_x0009_</t>",
       "ABC\r\nDEF\t"},
      {"an escaped \"_x\" and either case of hex digits",
       "<t>_x005F_x0041_ _x00e9_ _x00E9_</t>", "_x0041_ \xC3\xA9 \xC3\xA9"},
      {"escaped surrogates: a pair is one character, half of one stays as written",
       "<t>_xD83D__xDE00_ _xD83D_ _xDE00_</t>", "\xF0\x9F\x98\x80 _xD83D_ _xDE00_"},
      {"what is no escape stays", "<t>_x12_ _x12G4_ _X0041_ _x0041 x0041_ _x</t>",
       "_x12_ _x12G4_ _X0041_ _x0041 x0041_ _x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto d = decode("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                          "<c r=\"B1\" t=\"inlineStr\"><is>" + c.runs + "</is></c></row>",
                          "", "<sst><si>" + c.runs + "</si></sst>");
    EXPECT_EQ(only(d).rows, (Rows{{S(c.text), S(c.text)}}));
  }
}

TEST(XlsxDecoder, DateSystemOfTheWorkbook) {
  const std::string styles = R"(<styleSheet><cellXfs><xf numFmtId="14"/><xf numFmtId="21"/>)"
                             R"(<xf numFmtId="0"/></cellXfs></styleSheet>)";
  const std::string sheet =
      R"(<row r="1"><c r="A1" s="0"><v>0</v></c><c r="B1" s="1"><v>1.25</v></c>)"
      R"(<c r="C1" s="2"><v>39385</v></c></row>)";
  struct Case {
    std::string workbookPr;
    const char* date;
  };
  for (const Case& c : std::vector<Case>{
           {"", "1899-12-30T00:00:00.000"},
           {R"(<x:workbookPr date1904="0"/>)", "1899-12-30T00:00:00.000"},
           {R"(<x:workbookPr date1904="false"/>)", "1899-12-30T00:00:00.000"},
           {R"(<x:workbookPr date1904="1"/>)", "1904-01-01T00:00:00.000"},
           {R"(<x:workbookPr date1904="true"/>)", "1904-01-01T00:00:00.000"}}) {
    SCOPED_TRACE(c.workbookPr);
    auto members = testing::xlsxMembers(sheet, styles);
    // Prefixed, in the strict namespace: the setting is found all the same.
    members[0].second = std::string(
                            R"x(<x:workbook xmlns:x="http://purl.oclc.org/ooxml/spreadsheetml/main" xmlns:r=")x") +
                        testing::kRelsNs + "\">" + c.workbookPr +
                        R"(<x:sheets><x:sheet name="S" r:id="rId1"/></x:sheets></x:workbook>)";
    const auto d = SpreadsheetDecoder::decodeBytes(testing::makeZip(members));
    // Times of day and serials that stay numbers do not depend on the epoch.
    EXPECT_EQ(only(d).rows, (Rows{{S(c.date), S("06:00:00"), I(39385)}}));
  }
}

TEST(XlsxDecoder, WorkbookStructure) {
  using testing::makeZip;
  auto members = testing::xlsxMembers("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  // Any prefix bound to the relationships namespace; an absolute worksheet target.
  members[0].second = std::string("<x:workbook xmlns:x=\"main\" xmlns:rel=\"") + testing::kRelsNs +
                      "\"><x:sheets><x:sheet name=\"Eerste\" rel:id=\"rId1\"/><x:sheet "
                      "name=\"Eerste\" rel:id=\"rId1\"/></x:sheets></x:workbook>";
  auto& rels = members[1].second;
  rels.replace(rels.find("worksheets/sheet1.xml"), 21, "/xl/worksheets/sheet1.xml");
  // A prefix bound to another namespace than SpreadsheetML's: its "x:sheet" is no sheet.
  EXPECT_TRUE(SpreadsheetDecoder::decodeBytes(makeZip(members))->tables().empty());
  // Bound to SpreadsheetML's namespace (transitional or strict), "x:" names read as plain ones,
  // in the workbook, the styles, the worksheet and the shared strings alike.
  for (const char* ns : {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                         "http://purl.oclc.org/ooxml/spreadsheetml/main"}) {
    SCOPED_TRACE(ns);
    auto prefixed = members;
    prefixed[0].second = std::string("<x:workbook xmlns:x=\"") + ns + "\" xmlns:r=\"" +
                         testing::kRelsNs +
                         "\"><x:sheets><x:sheet name=\"P\" r:id=\"rId1\"/></x:sheets></x:workbook>";
    prefixed[2].second = std::string("<x:worksheet xmlns:x=\"") + ns +
                         "\"><x:sheetData><x:row r=\"1\"><x:c r=\"B1\" t=\"s\"><x:v>0</x:v>"
                         "</x:c></x:row></x:sheetData></x:worksheet>";
    prefixed[1].second.replace(prefixed[1].second.find("</Relationships>"), 0,
                               R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)");
    prefixed.emplace_back("xl/sharedStrings.xml", std::string("<x:sst xmlns:x=\"") + ns +
                                                      "\"><x:si><x:t>gedeeld</x:t></x:si></x:sst>");
    const auto d = SpreadsheetDecoder::decodeBytes(makeZip(prefixed));
    ASSERT_EQ(d->tables().size(), 1u);
    EXPECT_EQ(d->tables().begin()->second.rows, (Rows{{N, S("gedeeld")}}));
  }
  members[0].second = std::string("<workbook xmlns:rel=\"") + testing::kRelsNs +
                      "\"><sheets><sheet name=\"Eerste\" rel:id=\"rId1\"/><sheet name=\"Eerste\" "
                      "rel:id=\"rId1\"/></sheets></workbook>";
  const auto d = SpreadsheetDecoder::decodeBytes(makeZip(members));
  EXPECT_EQ(d->tables().size(), 1u);
  EXPECT_EQ(d->tables().begin()->first, "Eerste");
}

// Shapes that real files have and office programs read, though the usual writers avoid them.
TEST(XlsxDecoder, RealWorldShapes) {
  struct Case {
    const char* label;
    std::string sheetData;
    std::string styles;
    Rows rows;
  };
  const std::string oneFormat =
      R"(<styleSheet><cellXfs><xf numFmtId="14"/></cellXfs></styleSheet>)";
  const std::vector<Case> cases = {
      {"rows and cells without r follow the previous ones",
       R"(<row r="2"><c r="B2"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>)", "",
       {{N, N, N}, {N, I(1), I(2)}, {I(3), N, N}}},
      {"formula without a cached value, white space, <v/>: empty cells",
       R"(<row r="1"><c r="A1"><f>1+1</f></c><c r="B1"> </c><c r="C1"><v/></c>)"
       R"(<c r="D1" t="s"><v></v></c><c r="E1" t="str"><f>x</f></c><c r="F1"><v>6</v></c></row>)",
       "", {{N, N, N, N, N, I(6)}}},
      {"s=\"\" is no cell format", R"(<row r="1"><c r="A1" s=""><v>7</v></c></row>)", "",
       {{I(7)}}},
      {"type d: ISO 8601 dates and times",
       R"(<row r="1"><c r="A1" t="d"><v>2021-01-01</v></c><c r="B1" t="d"><v>2021-01-01T10:10:10</v></c>)"
       R"(<c r="C1" t="d"><v>10:10:10</v></c><c r="D1" t="d"><v>2021-01-01T10:10:10.5Z</v></c>)"
       R"(<c r="E1" t="d"><v>soon</v></c><c r="F1" t="d"><v>44000</v></c></row>)",
       "",
       {{S("2021-01-01T00:00:00.000"), S("2021-01-01T10:10:10.000"), S("10:10:10"),
         S("2021-01-01T10:10:10.500Z"), S("soon"), I(44000)}}},
      {"styles without cellXfs: default formats", R"(<row r="1"><c r="A1" s="3"><v>1</v></c></row>)",
       "<styleSheet/>", {{I(1)}}},
      {"an empty cell keeps its style", R"(<row r="1"><c r="A1" s="0"><f>NOW()</f></c><c r="B1"><v>2</v></c></row>)",
       oneFormat, {{N, I(2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto d = decode(c.sheetData, c.styles);
    EXPECT_EQ(only(d).rows, c.rows);
  }
}

TEST(XlsxDecoder, FailuresSayWhatAndWhere) {
  struct Case {
    const char* label;
    std::string sheetData;
    std::string styles;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"number that is none", R"(<row r="1"><c r="A1"><v>12 3</v></c></row>)", "",
       "xl/worksheets/sheet1.xml: row 1: cell A1: \"12 3\" is not a number"},
      {"shared string out of range", R"(<row r="1"><c r="A1" t="s"><v>4</v></c></row>)", "",
       "shared string 4 does not exist"},
      {"s without styles", R"(<row r="1"><c r="A1" s="0"><v>1</v></c></row>)", "",
       "cell format 0 does not exist"},
      {"row beyond the format", R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)", "",
       "row number beyond the limit"},
      {"huge row number", R"(<row r="4294967295"><c r="A4294967295"><v>1</v></c></row>)", "",
       "row number beyond the limit"},
      {"column beyond the format", R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)", "",
       "column beyond the limit"},
      {"bad reference", R"(<row r="1"><c r="$A$1"><v>1</v></c></row>)", "",
       "cell reference \"$A$1\" has no row number"},
      {"malformed xml", R"(<row r="1"><c r="A1"><v>1</v></row>)", "",
       "xl/worksheets/sheet1.xml: malformed XML"},
      {"invalid utf-8",
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xC3\x28</t></is></c></row>", "",
       "xl/worksheets/sheet1.xml: invalid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THAT([&] { decode(c.sheetData, c.styles); },
                ThrowsMessage<DecodeError>(HasSubstr(c.message)));
  }
  // Damage after the last element that the shared strings need is still reported.
  for (const char* shared : {"<sst><si><t>x</t></si></sst><!-- open", "<sst><si><t>x</t></si>",
                             "<sst><si><t>x</t></si></sst><si>"}) {
    SCOPED_TRACE(shared);
    EXPECT_THAT([&] { decode(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", "", shared); },
                ThrowsMessage<DecodeError>(HasSubstr("xl/sharedStrings.xml: malformed XML")));
  }
}

TEST(XlsxDecoder, HostileSizesFailInsteadOfAllocating) {
  // One cell in XFD1 and one in A1000000: padded, that would be 16 billion cells.
  EXPECT_THAT(
      [&] {
        decode(
            R"(<row r="1"><c r="XFD1"><v>1</v></c></row><row r="1000000"><c r="A1000000"><v>1</v></c></row>)");
      },
      ThrowsMessage<DecodeError>(HasSubstr("exceeds the limit of 20000000 cells")));
}

TEST(XlsxDecoder, PartsThatDeclareEntitiesAreRefused) {
  // Entities are never expanded: a part that declares them is refused, named, whether it is
  // streamed (a worksheet, the shared strings) or read whole (the workbook, its styles).
  const std::string doctype = R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaaaa">
    <!ENTITY ext SYSTEM "file:///etc/passwd">]>)";
  for (const std::size_t part : {0u, 2u, 3u, 4u}) {
    auto members = testing::xlsxMembers(
        R"(<row r="1"><c r="A1" t="s" s="0"><v>0</v></c></row>)",
        "<styleSheet><cellXfs><xf/></cellXfs></styleSheet>", "<sst><si><t>&a;</t></si></sst>");
    SCOPED_TRACE(members[part].first);
    members[part].second.insert(0, doctype);
    EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(testing::makeZip(members)); },
                ThrowsMessage<DecodeError>(
                    HasSubstr(members[part].first + ": its document type declares entities")));
  }
  // A document type without entity declarations is skipped.
  auto members = testing::xlsxMembers(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  members[2].second.insert(0, R"(<!DOCTYPE worksheet SYSTEM "sheet.dtd">)");
  EXPECT_EQ(only(SpreadsheetDecoder::decodeBytes(testing::makeZip(members))).rows,
            (Rows{{I(1)}}));
}

}  // namespace
}  // namespace duvo
