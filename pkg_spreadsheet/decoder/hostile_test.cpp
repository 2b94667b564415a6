// Hostile packages: each gets a clear error or its specified result, in bounded memory and time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/testing/print_to.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

namespace duvo {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(HostileFiles, InvalidUtf8InEveryMemberKind) {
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
  for (std::size_t i = 0; i + 30 < zip.size(); ++i) {
    if (zip.compare(i, 4, "PK\x03\x04") == 0) std::memcpy(&zip[i + 22], &size, 4);
    if (zip.compare(i, 4, "PK\x01\x02") == 0) std::memcpy(&zip[i + 24], &size, 4);
  }
  return zip;
}

TEST(HostileFiles, MembersClaimingHugeSizesAreRefusedBeforeInflating) {
  const auto members = testing::odsMembers("<table:table table:name=\"T\"/>");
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
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<x>";
  for (int i = 0; i < 100000; ++i) deep += "</x>";
  const auto d = SpreadsheetDecoder::decodeBytes(testing::makeZip(
      testing::xlsxMembers("<row r=\"1\"><c r=\"A1\">" + deep + "<v>5</v></c>" + deep + "</row>")));
  EXPECT_EQ(d->tables().begin()->second.rows, (std::vector<std::vector<CellValue>>{{I(5)}}));

  EXPECT_THAT(
      [] {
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
  const auto d = SpreadsheetDecoder::decodeBytes(testing::makeZip(testing::odsMembers(
      "<table:table table:name=\"outer\"><table:table-row>"
      "<table:table-cell><text:p>r1</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"float\" office:value=\"7\">"
      "<table:table table:name=\"inner\"><table:table-row><table:table-cell><text:p>n1</text:p>"
      "</table:table-cell></table:table-row></table:table></table:table-cell></table:table-row>"
      "<table:table-row><table:table-cell><text:p>r2</text:p></table:table-cell></table:table-row>"
      "</table:table>")));
  ASSERT_EQ(d->tables().size(), 2u);
  EXPECT_EQ(d->tables().find("outer")->rows,
            (std::vector<std::vector<CellValue>>{{S("r1"), I(7)}, {S("n1"), N}, {S("r2"), N}}));
  EXPECT_EQ(d->tables().find("inner")->rows, (std::vector<std::vector<CellValue>>{{S("n1")}}));

  std::ifstream in(std::string(DUVO_TESTDATA) + "/regressions/nested-table-use-after-free.ods",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(bytes), DecodeError);
}

}  // namespace
}  // namespace duvo
