#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg_spreadsheet/decoder/impl/ods_decoder.h"
#include "pkg_spreadsheet/decoder/impl/xlsx_decoder.h"
#include "pkg_spreadsheet/decoder/testing/print_to.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

namespace duvo {
namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(CellReference, ColumnAndRowNumbers) {
  struct Case {
    const char* id;
    std::int64_t col, row;
  };
  for (const Case& c : {Case{"A1", 1, 1}, Case{"AB12", 28, 12}, Case{"ab12", 28, 12},
                        Case{"XFD1048576", 16384, 1048576}, Case{"Z9", 26, 9}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(cellCoordsFromCellId(c.id), std::make_pair(c.col, c.row));
  }
  for (const char* bad : {"A", "$A$1", "1A", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(cellCoordsFromCellId(bad), DecodeError);
  }
}

TEST(CellReference, LettersToNumeric) {
  struct Case {
    const char* letters;
    std::int64_t number;
  };
  for (const Case& c :
       {Case{"A", 1}, Case{"Z", 26}, Case{"AA", 27}, Case{"AB", 28}, Case{"ZZ", 702},
        Case{"AAA", 703}, Case{"XFD", 16384}, Case{"", 0}, Case{"a", 1}, Case{"$", 1}}) {
    SCOPED_TRACE(c.letters);
    EXPECT_EQ(lettersToNumeric(c.letters), c.number);
  }
  EXPECT_EQ(lettersToNumeric(std::string(40, 'Z')), INT64_MAX);  // saturates
  EXPECT_EQ(_letterOnly('a'), 'A');
  EXPECT_EQ(_letterOnly('Q'), 'Q');
  EXPECT_EQ(_letterOnly('1'), 0);
}

TEST(DecoderFrame, NormalizeCutsAndPadsToTheFilledExtent) {
  using D = SpreadsheetDecoder;
  SpreadsheetTable t;
  // Three rows; only C3 holds a value; row 1 has styled absent cells beyond it.
  std::vector<std::vector<CellValue>> input = {{N, N, N, N, N}, {}, {N, N, S("c3")}, {N}};
  for (auto& row : input) {
    std::vector<StyleRef> styles(row.size(), &CellStyle::defaultStyle());
    std::vector<CellValue> built;
    for (auto& v : row) {
      built.push_back(v);
      D::_countFilledColumn(t, built, built.back());
    }
    t.rows.push_back(built);
    t.styles.push_back(styles);
    D::_countFilledRow(t, t.rows.back());
  }
  D::_normalizeTable(t);
  EXPECT_EQ(t.maxRows, 3);
  EXPECT_EQ(t.maxCols, 3);
  EXPECT_EQ(t.rows, (std::vector<std::vector<CellValue>>{{N, N, N}, {N, N, N}, {N, N, S("c3")}}));
  ASSERT_EQ(t.styles.size(), 3u);
  EXPECT_EQ(t.styles[0].size(), 3u);
  EXPECT_EQ(t.styles[1], (std::vector<StyleRef>{nullptr, nullptr, nullptr}));

  SpreadsheetTable styledOnly;
  styledOnly.rows = {{N, N}, {N}};
  const CellStyle style;
  styledOnly.styles = {{&style, &style}, {&style}};
  D::_normalizeTable(styledOnly);
  EXPECT_TRUE(styledOnly.rows.empty());
  EXPECT_TRUE(styledOnly.styles.empty());

  EXPECT_TRUE(D::_isEmptyRow({}));
  EXPECT_TRUE(D::_isEmptyRow({N, N}));
  EXPECT_FALSE(D::_isEmptyRow({N, S("")}));
  EXPECT_FALSE(D::_isEmptyRow({I(0)}));
  EXPECT_FALSE(D::_isEmptyRow({B(false)}));
}

TEST(CellStyleValue, DefaultAndText) {
  EXPECT_EQ(CellStyle::defaultStyle().toString(),
            "CellStyle(foreground: FF000000, background: FFFFFFFF)");
  EXPECT_EQ(&CellStyle::defaultStyle(), &CellStyle::defaultStyle());
}

TEST(FormatDetection, ByMembers) {
  using testing::makeZip;
  using testing::odsMembers;
  using testing::xlsxMembers;
  const std::string odsType = "application/vnd.oasis.opendocument.spreadsheet";

  // "mimetype" wins over xl/workbook.xml.
  auto both = odsMembers("<table:table table:name=\"T\"/>");
  for (auto& m : xlsxMembers("")) both.push_back(m);
  EXPECT_NE(dynamic_cast<OdsDecoder*>(SpreadsheetDecoder::decodeBytes(makeZip(both)).get()),
            nullptr);

  auto text = both;
  text[0].second = "application/vnd.oasis.opendocument.text";
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(makeZip(text)); },
              ThrowsMessage<UnsupportedFormatError>(StrEq("Spreadsheet format unsupported")));
  auto newline = both;
  newline[0].second = odsType + "\n";
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(makeZip(newline)), UnsupportedFormatError);
  auto badUtf8 = both;
  badUtf8[0].second = "\xff\xfe";
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(makeZip(badUtf8)); },
              ThrowsMessage<DecodeError>(HasSubstr("mimetype: invalid UTF-8")));

  EXPECT_NE(
      dynamic_cast<XlsxDecoder*>(SpreadsheetDecoder::decodeBytes(makeZip(xlsxMembers(""))).get()),
      nullptr);
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(makeZip({{"readme.txt", "hi"}})),
               UnsupportedFormatError);
  EXPECT_THAT([] { SpreadsheetDecoder::decodeBytes("Artikel,Aantal\nPoster,3\n"); },
              ThrowsMessage<DecodeError>(HasSubstr("not a ZIP archive")));
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(""), std::runtime_error);

  // A member stored under a backslash name is found under the slash name.
  auto backslash = xlsxMembers("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  for (auto& m : backslash) std::replace(m.first.begin(), m.first.end(), '/', '\\');
  const auto decoder = SpreadsheetDecoder::decodeBytes(makeZip(backslash));
  ASSERT_EQ(decoder->tables().size(), 1u);
  EXPECT_EQ(decoder->tables().begin()->second.rows, (std::vector<std::vector<CellValue>>{{I(1)}}));

  EXPECT_EQ(SpreadsheetDecoder::spreadsheetExtensionMap().at("ods"), odsType);
}

TEST(FormatDetection, DamagedArchives) {
  const std::string good =
      testing::makeZip(testing::xlsxMembers("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  // Cut short: the central directory is gone.
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(good.substr(0, good.size() / 2)), DecodeError);
  // Corrupted member data: libzip's CRC or inflate error, named with the member.
  std::string corrupt = good;
  for (std::size_t i = 60; i < 120 && i < corrupt.size(); ++i)
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(corrupt), DecodeError);
}

}  // namespace
}  // namespace duvo
