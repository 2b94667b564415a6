// The heading frozen in the copies' archives, small and large, and an archive that is not
// LibreOffice's refused with its name.
#include "app/run/copies_heading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "pkg_core/platform/real_platform.h"
#include "pkg_core/testing/scratch_folder.h"
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One member of an archive on disk, or "" when it has none.
std::string member(const fs::path& archive, const char* name) {
  const std::string bytes = slurp(archive);
  zip_error_t error;
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    zip_source_free(source);
    return "";
  }
  std::string text;
  zip_stat_t stat;
  if (zip_stat(zip, name, 0, &stat) == 0) {
    text.resize(static_cast<std::size_t>(stat.size));
    zip_file_t* file = zip_fopen(zip, name, 0);
    zip_fread(file, text.data(), stat.size);
    zip_fclose(file);
  }
  zip_discard(zip);
  return text;
}

TEST(CopiesHeading, FrozenInSmallAndLargeCopies) {
  testing::ScratchFolder folder{"duvo-heading-"};
  const std::string sheet =
      "<worksheet><sheetViews><sheetView tabSelected=\"true\" workbookViewId=\"0\"><selection pane=\"topLeft\" "
      "activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews><sheetData/></worksheet>";
  const std::string settings =
      "<office:document-settings><office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
      "<config:config-item config:name=\"VisibleAreaTop\" config:type=\"int\">0</config:config-item>"
      "</config:config-item-set></office:settings></office:document-settings>";
  // As LibreOffice writes them: named styles that refer to Excel's built-in accounting
  // formats without defining them.
  const std::string styles =
      "<styleSheet><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"General\"/></numFmts>"
      "<cellStyleXfs><xf numFmtId=\"164\"/><xf numFmtId=\"43\"/><xf numFmtId=\"41\"/><xf numFmtId=\"44\"/>"
      "<xf numFmtId=\"42\"/><xf numFmtId=\"9\"/></cellStyleXfs></styleSheet>";
  // A large copy: a megabyte and a half that does not compress, as a long list's content is.
  std::string noise(1'500'000, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    const fs::path xlsx = folder.path / (large ? "large.xlsx" : "small.xlsx");
    const fs::path ods = folder.path / (large ? "large.ods" : "small.ods");
    testing::Members xlsxParts = {{"xl/worksheets/sheet1.xml", sheet}, {"xl/styles.xml", styles}};
    testing::Members odsParts = {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                 {"settings.xml", settings}};
    if (large) {
      xlsxParts.emplace_back("xl/media/noise.bin", noise);
      odsParts.emplace_back("content.xml", noise);
    }
    std::ofstream(xlsx, std::ios::binary) << testing::makeZip(xlsxParts, testing::Packing::store);
    std::ofstream(ods, std::ios::binary) << testing::makeZip(odsParts, testing::Packing::store);
    freezeHeading(realPlatform(), xlsx.string(), ods.string(), "Pakket & lijst");

    EXPECT_THAT(member(xlsx, "xl/worksheets/sheet1.xml"),
                HasSubstr("workbookViewId=\"0\"><pane xSplit=\"0\" ySplit=\"1\" topLeftCell=\"A2\" "
                          "activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\""));
    // Formats Gnumeric does not know are General; the others stay.
    const std::string formats = member(xlsx, "xl/styles.xml");
    for (const char* gone : {"numFmtId=\"41\"", "numFmtId=\"42\"", "numFmtId=\"43\"", "numFmtId=\"44\""})
      EXPECT_THAT(formats, ::testing::Not(HasSubstr(gone)));
    EXPECT_THAT(formats, HasSubstr("<xf numFmtId=\"164\"/><xf numFmtId=\"0\"/>"));
    EXPECT_THAT(formats, HasSubstr("<xf numFmtId=\"9\"/>"));
    const std::string view = member(ods, "settings.xml");
    EXPECT_THAT(view, HasSubstr("<config:config-item-map-entry config:name=\"Pakket &amp; lijst\">"));
    EXPECT_THAT(view, HasSubstr("\"VerticalSplitMode\" config:type=\"short\">2<"));
    // Nothing else changes; the ods's mimetype stays its first member.
    EXPECT_EQ(member(ods, "mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
    EXPECT_EQ(slurp(ods).substr(30, 8), "mimetype");
    if (large) {
      EXPECT_EQ(member(xlsx, "xl/media/noise.bin"), noise);
      EXPECT_EQ(member(ods, "content.xml"), noise);
    }
  }

  // An archive without the sheet's view is not LibreOffice's: refused, naming the copy.
  const fs::path odd = folder.path / "odd.xlsx";
  std::ofstream(odd, std::ios::binary) << testing::makeZip({{"xl/workbook.xml", "<workbook/>"}});
  EXPECT_THAT([&] { freezeHeading(realPlatform(), odd.string(), (folder.path / "small.ods").string(), "P"); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("cannot freeze the heading of " + odd.string())));
}

}  // namespace
}  // namespace duvo
