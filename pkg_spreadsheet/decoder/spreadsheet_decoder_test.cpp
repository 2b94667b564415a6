/*
 * These tests pin down how cell references become numbers, how a filled table is trimmed to its
 * used extent, and how raw bytes are recognised and decoded as a workbook. The reference and
 * trimming tests call the helpers directly, while the format tests build ZIP packages in memory,
 * send them through SpreadsheetDecoder::decodeBytes and check the decoder type, the table rows or
 * the error text. Package variants start from the same small member lists and change one entry by
 * its index, so they depend on the order in which the testing helpers return members. Tests share
 * no state.
 */
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/detail/table_bookkeeping.h"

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

// In "AB12" two letters are counted, so the row is read from index 2 and gives 12. "12" has no
// letters, so the column is 0 and the row starts at index 0.
TEST(CellReference, ColumnAndRowNumbers) {
  struct Case {
    const char* id;
    std::int64_t col, row;
  };
  // Columns are not clamped to a sheet's width: "AAAA1" gives 17576 + 676 + 26 + 1 = 18279, past
  // XFD. Leading zeros in the row are accepted, and the row needs 64 bits.
  for (const Case& c : {Case{"A1", 1, 1}, Case{"AB12", 28, 12}, Case{"ab12", 28, 12},
                        Case{"XFD1048576", 16384, 1048576}, Case{"Z9", 26, 9},
                        Case{"A007", 1, 7}, Case{"12", 0, 12}, Case{"AAAA1", 18279, 1},
                        Case{"A1234567890123456789", 1, 1234567890123456789}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(cellCoordsFromCellId(c.id), std::make_pair(c.col, c.row));
  }
  // In "1A" one letter is counted, so the row text starts at index 1 and is "A". In "$A$1" it is
  // "A$1" for the same reason. The empty id leaves no digits at all.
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
  // Each step multiplies by 26 and adds the letter's value from 1 to 26, so XFD is 24*676 + 6*26 +
  // 4 = 16384. There is no zero digit, which is why AA follows Z as 27.
  for (const Case& c :
       {Case{"A", 1}, Case{"Z", 26}, Case{"AA", 27}, Case{"AB", 28}, Case{"ZZ", 702},
        Case{"AAA", 703}, Case{"XFD", 16384}, Case{"", 0}, Case{"a", 1}, Case{"$", 1}}) {
    SCOPED_TRACE(c.letters);
    EXPECT_EQ(lettersToNumeric(c.letters), c.number);
  }
  // Forty letters stand for a number far beyond 64 bits, so the result must stop at the maximum
  // and not wrap to a small or negative column.
  EXPECT_EQ(lettersToNumeric(std::string(40, 'Z')), INT64_MAX);  // saturates
  // Lower case is folded to upper case, and 0 marks a character that is no letter, so callers can
  // test the result directly.
  EXPECT_EQ(detail::letterOnly('a'), 'A');
  EXPECT_EQ(detail::letterOnly('Q'), 'Q');
  EXPECT_EQ(detail::letterOnly('1'), 0);
}

TEST(DecoderFrame, NormalizeCutsAndPadsToTheFilledExtent) {
  SpreadsheetTable t;
  // Three rows; only C3 holds a value; row 1 has styled absent cells beyond it.
  std::vector<std::vector<CellValue>> input = {{N, N, N, N, N}, {}, {N, N, S("c3")}, {N}};
  for (auto& row : input) {
    // Styles run parallel to the values, one pointer per cell, and the pointed-to style must
    // outlive the table. Here that is the shared default style.
    std::vector<StyleRef> styles(row.size(), &CellStyle::defaultStyle());
    std::vector<CellValue> built;
    for (auto& v : row) {
      built.push_back(v);
      // The value is appended before it is counted, so the row passed in already includes it. The
      // row count below likewise runs after the row has joined the table.
      detail::countFilledColumn(t, built, built.back());
    }
    t.rows.push_back(built);
    t.styles.push_back(styles);
    detail::countFilledRow(t, t.rows.back());
  }
  // The only value sits in row 3, column 3, so the extent is 3 by 3: row 1 is cut from five cells
  // to three, row 2 is padded from none to three, and row 4 is dropped.
  detail::normalizeTable(t);
  EXPECT_EQ(t.maxRows, 3);
  EXPECT_EQ(t.maxCols, 3);
  EXPECT_EQ(t.rows, (std::vector<std::vector<CellValue>>{{N, N, N}, {N, N, N}, {N, N, S("c3")}}));
  ASSERT_EQ(t.styles.size(), 3u);
  EXPECT_EQ(t.styles[0].size(), 3u);
  // Padded cells get a null style pointer, not the default style, so code that reads styles of a
  // normalized table must allow for null.
  EXPECT_EQ(t.styles[1], (std::vector<StyleRef>{nullptr, nullptr, nullptr}));

  // Nothing was counted as filled here, so styles alone do not keep a row: both the values and the
  // styles end up empty.
  SpreadsheetTable styledOnly;
  styledOnly.rows = {{N, N}, {N}};
  const CellStyle style;
  styledOnly.styles = {{&style, &style}, {&style}};
  detail::normalizeTable(styledOnly);
  EXPECT_TRUE(styledOnly.rows.empty());
  EXPECT_TRUE(styledOnly.styles.empty());

  EXPECT_TRUE(detail::isEmptyRow({}));
  EXPECT_TRUE(detail::isEmptyRow({N, N}));
  // Empty means that no value is present. Zero-length text, 0 and false are values, so such rows
  // still count towards the extent.
  EXPECT_FALSE(detail::isEmptyRow({N, S("")}));
  EXPECT_FALSE(detail::isEmptyRow({I(0)}));
  EXPECT_FALSE(detail::isEmptyRow({B(false)}));
}

TEST(CellStyleValue, DefaultAndText) {
  EXPECT_EQ(CellStyle::defaultStyle().toString(),
            "CellStyle(foreground: FF000000, background: FFFFFFFF)");
  // Repeated calls must return the same object, since tables keep its address and not a copy.
  EXPECT_EQ(&CellStyle::defaultStyle(), &CellStyle::defaultStyle());
}

TEST(FormatDetection, ByMembers) {
  using testing::makeZip;
  using testing::odsMembers;
  using testing::xlsxMembers;
  const std::string odsType = "application/vnd.oasis.opendocument.spreadsheet";

  // "mimetype" wins over xl/workbook.xml.
  auto both = odsMembers("<table:table table:name=\"T\"/>");
  // The workbook parts are appended, so "mimetype" stays at index 0, which the variants below
  // overwrite.
  for (auto& m : xlsxMembers("")) both.push_back(m);
  EXPECT_NE(dynamic_cast<OdsDecoder*>(SpreadsheetDecoder::decodeBytes(makeZip(both)).get()),
            nullptr);

  // A "mimetype" with another type settles the matter: the xl/workbook.xml still in the package is
  // not tried as a fallback.
  auto text = both;
  text[0].second = "application/vnd.oasis.opendocument.text";
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(makeZip(text)); },
              ThrowsMessage<UnsupportedFormatError>(StrEq("Spreadsheet format unsupported")));
  // The type is compared exactly, without trimming, so one trailing newline makes the package
  // unsupported.
  auto newline = both;
  newline[0].second = odsType + "\n";
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(makeZip(newline)), UnsupportedFormatError);
  // Unreadable text in "mimetype" counts as a decoding failure that names the member, not as an
  // unsupported format.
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
              ThrowsMessage<DecodeError>(HasSubstr("the file is not a workbook: it is text")));
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(""), std::runtime_error);

  // A member stored under a backslash name is found under the slash name.
  auto backslash = xlsxMembers("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  for (auto& m : backslash) std::replace(m.first.begin(), m.first.end(), '/', '\\');
  const auto decoder = SpreadsheetDecoder::decodeBytes(makeZip(backslash));
  ASSERT_EQ(decoder->tables().size(), 1u);
  EXPECT_EQ(decoder->tables().begin()->second.rows, (std::vector<std::vector<CellValue>>{{I(1)}}));

  EXPECT_EQ(SpreadsheetDecoder::spreadsheetExtensionMap().at("ods"), odsType);
}

// Packages as office programs write and open them, beyond the usual layout.
TEST(FormatDetection, PackagesThatOfficeProgramsOpen) {
  using testing::makeZip;
  using Rows = std::vector<std::vector<CellValue>>;
  const std::string sheet = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  // Names and rows are copied out because the decoder, which owns the tables, is destroyed when
  // the lambda returns.
  auto rowsOf = [](const testing::Members& members) {
    const auto d = SpreadsheetDecoder::decodeBytes(makeZip(members));
    std::vector<std::pair<std::string, Rows>> out;
    for (const auto& [name, table] : d->tables()) out.emplace_back(name, table.rows);
    return out;
  };
  const std::vector<std::pair<std::string, Rows>> one = {{"Sheet1", Rows{{I(1)}}}};

  // The workbook where the package relationships say, its parts beside it.
  testing::Members moved;
  for (auto m : testing::xlsxMembers(sheet)) {
    // Dropping three characters removes "xl/", so "xl/workbook.xml" becomes "boek/workbook.xml"
    // and the fixed path no longer exists.
    m.first = "boek/" + m.first.substr(3);
    moved.push_back(m);
  }
  // The leading slash makes the target absolute within the package. The workbook's own
  // relationships moved along with it, so the sheet has to be found relative to the new folder.
  moved.emplace_back("_rels/.rels",
                     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/boek/workbook.xml"/></Relationships>)");
  EXPECT_EQ(rowsOf(moved), one);

  // Part names without regard to case.
  auto cased = testing::xlsxMembers(sheet);
  // Only the stored name changes; the relationship pointing at the sheet keeps its spelling, so
  // the lookup itself must ignore case.
  cased[2].first = "xl/Worksheets/Sheet1.XML";
  EXPECT_EQ(rowsOf(cased), one);

  // Chart, dialog and macro sheets and a sheet with an empty relationship id are left out.
  auto charts = testing::xlsxMembers(sheet);
  charts[0].second = std::string("<workbook xmlns:r=\"") + testing::kRelsNs +
                     "\"><sheets><sheet name=\"Grafiek\" r:id=\"rId7\"/><sheet name=\"Dialoog\" "
                     "r:id=\"rId8\"/><sheet name=\"Macro\" r:id=\"rId9\"/><sheet name=\"Leeg\" "
                     "r:id=\"\"/><sheet name=\"Sheet1\" r:id=\"rId1\"/></sheets></workbook>";
  // Replacing zero characters inserts the new relationships just before the closing tag. The three
  // ids therefore resolve, and it is their type that excludes the sheets.
  charts[1].second.replace(
      charts[1].second.find("</Relationships>"), 0,
      R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/dialogsheet" Target="dialogsheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId9" Type="http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet" Target="macrosheets/sheet1.xml"/>)");
  EXPECT_EQ(rowsOf(charts), one);

  // Any other sheet whose worksheet cannot be found is a damaged package: it fails, named.
  auto lost = testing::xlsxMembers(sheet);
  // No relationship has the id rId5. The whole decode fails, although Sheet1 could be read, so a
  // caller never receives a workbook that silently lacks a sheet.
  lost[0].second = std::string("<workbook xmlns:r=\"") + testing::kRelsNs +
                   "\"><sheets><sheet name=\"Sheet1\" r:id=\"rId1\"/><sheet name=\"Kwijt\" "
                   "r:id=\"rId5\"/></sheets></workbook>";
  EXPECT_THAT([&] { rowsOf(lost); },
              ThrowsMessage<DecodeError>(HasSubstr(
                  "xl/workbook.xml: sheet \"Kwijt\" has no worksheet relationship \"rId5\"")));
  auto noRels = testing::xlsxMembers(sheet);
  noRels.erase(noRels.begin() + 1);  // the workbook's relationships part
  EXPECT_THAT([&] { rowsOf(noRels); },
              ThrowsMessage<DecodeError>(HasSubstr("sheet \"Sheet1\" has no worksheet relationship")));

  // Strict Office Open XML: its relationship types and namespace.
  auto strict = testing::xlsxMembers(sheet);
  for (auto& m : strict) {
    // The search starts again from the beginning after each replacement, so the loop ends only
    // because the new namespace does not contain the old one.
    for (std::size_t at; (at = m.second.find(testing::kRelsNs)) != std::string::npos;) {
      m.second.replace(at, std::string(testing::kRelsNs).size(),
                       "http://purl.oclc.org/ooxml/officeDocument/relationships");
    }
  }
  EXPECT_EQ(rowsOf(strict), one);

  // XML parts in UTF-16, with and without byte-order mark.
  auto utf16 = [](const std::string& text, bool big, bool bom) {
    std::string out = bom ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : text) {
      // Each character becomes two bytes, "<" being 00 3C in big-endian and 3C 00 in little-endian
      // order. This holds for ASCII text only. The brace lists keep the zero byte, which a C
      // string would end at.
      out += big ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
  };
  auto wide = testing::xlsxMembers(sheet);
  // Without a byte-order mark the encoding has to be worked out from the bytes themselves. The
  // relationships part at index 1 stays as it was, so the encoding is determined per part.
  wide[0].second = utf16(wide[0].second, true, false);
  wide[2].second = utf16(wide[2].second, false, true);
  EXPECT_EQ(rowsOf(wide), one);

  // An ods without "mimetype", known by its manifest.
  auto ods = testing::odsMembers(
      "<table:table table:name=\"T\"><table:table-row><table:table-cell><text:p>x</text:p>"
      "</table:table-cell></table:table-row></table:table>");
  // The first member is "mimetype". Without it, the media type that the manifest gives for the
  // root path "/" identifies the package.
  ods.erase(ods.begin());
  ods.emplace_back("META-INF/manifest.xml",
                   R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/></manifest:manifest>)");
  EXPECT_EQ(rowsOf(ods), (std::vector<std::pair<std::string, Rows>>{{"T", Rows{{S("x")}}}}));
}

TEST(FormatDetection, EncryptedAndLegacyWorkbooksSaySo) {
  using testing::makeZip;
  // Builds 8 signature bytes and 504 zeros, a 512-byte header, then the stream name in UTF-16
  // little-endian as compound files store names. There is no real directory, so recognition has to
  // work from the name alone.
  auto compound = [](const std::string& stream) {
    std::string bytes = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0');
    for (char c : stream) bytes += std::string{c, '\0'};
    return bytes + std::string(64, '\0');
  };
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(compound("EncryptedPackage")); },
              ThrowsMessage<DecodeError>(HasSubstr("encrypted (password-protected)")));
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(compound("EncryptionInfo")); },
              ThrowsMessage<DecodeError>(HasSubstr("read only with its password")));
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(compound("Workbook")); },
              ThrowsMessage<DecodeError>(HasSubstr("legacy Excel workbook (.xls)")));
  // The container is the right kind but has no workbook stream, so it gets a message of its own
  // instead of the legacy workbook one.
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(compound("WordDocument")); },
              ThrowsMessage<DecodeError>(HasSubstr("holds no workbook")));

  auto ods = testing::odsMembers("<table:table table:name=\"T\"/>");
  // The content itself is left readable; the encryption-data element in the manifest is what makes
  // the decoder refuse the package.
  ods.emplace_back("META-INF/manifest.xml",
                   R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"><manifest:encryption-data manifest:checksum-type="SHA1"/></manifest:file-entry></manifest:manifest>)");
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(makeZip(ods)); },
              ThrowsMessage<DecodeError>(HasSubstr("encrypted (password-protected)")));
  // Of the kind an encrypted xlsx is, so that a caller tells its user the same.
  try {
    // The matcher above checks only type and text, so the decode is repeated to inspect the kind.
    // That matcher already fails the test if nothing is thrown.
    SpreadsheetDecoder::decodeBytes(makeZip(ods));
  } catch (const DecodeError& e) {
    EXPECT_EQ(e.kind(), SpreadsheetError::Kind::encrypted);
  }
}

TEST(FormatDetection, DamagedArchives) {
  // A ZIP archive keeps its central directory at the end, so the first half alone has lost it.
  const std::string good =
      testing::makeZip(testing::xlsxMembers("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  // Cut short: the central directory is gone.
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(good.substr(0, good.size() / 2)), DecodeError);
  // Corrupted member data: libzip's CRC or inflate error, named with the member.
  std::string corrupt = good;
  // The name "xl/workbook.xml" ends at offset 30 + 15 = 45, so byte 60 onwards lies beyond the
  // first local header. XOR with a nonzero value changes each byte it touches.
  for (std::size_t i = 60; i < 120 && i < corrupt.size(); ++i)
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  EXPECT_THROW(SpreadsheetDecoder::decodeBytes(corrupt), DecodeError);

  // The damaged member is named even when a complaint about another part comes first: here
  // sheet 1 has a bad cell, and sheet 2 (first in the archive, read last) is damaged.
  auto members = testing::xlsxMembers("<row r=\"1\"><c r=\"A1\"><v>not a number</v></c></row>");
  members[0].second = std::string("<workbook xmlns:r=\"") + testing::kRelsNs +
                      "\"><sheets><sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"B\" "
                      "r:id=\"rId9\"/></sheets></workbook>";
  members[1].second.replace(members[1].second.find("</Relationships>"), 0,
                            R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)");
  const std::string second = "xl/worksheets/sheet2.xml";
  std::string filler = "<worksheet><sheetData>";
  // The empty rows give the member enough data for the damaged range below to fall inside it.
  for (int i = 0; i < 200; ++i) filler += "<row r=\"" + std::to_string(i + 1) + "\"/>";
  // Placing the member first puts its local header at offset 0, which the offsets below rely on.
  // The workbook still lists it second, so it is decoded after the sheet with the bad cell.
  members.insert(members.begin(), {second, filler + "</sheetData></worksheet>"});
  std::string damaged = testing::makeZip(members);
  // A local header has 30 fixed bytes and then the name, here 24 characters, so the data starts at
  // 54 and bytes 62 to 77 are altered. The name stays intact and can appear in the error.
  for (std::size_t i = 30 + second.size() + 8; i < 30 + second.size() + 24; ++i)
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  EXPECT_THAT([&] { SpreadsheetDecoder::decodeBytes(damaged); },
              ThrowsMessage<DecodeError>(HasSubstr(second + ": ")));
}

}  // namespace
}  // namespace duvo
