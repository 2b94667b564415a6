// Every real-world spreadsheet of the shared corpus must decode or fail with a clear error.
#include <gtest/gtest.h>

#include <filesystem>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/csv_reader.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/crypto/encrypted_workbook.h"
#include "pkg_spreadsheet/decoder/testing/table_to_sheet.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

TEST(Corpus, EveryFileDecodesOrFailsClearly) {
  const fs::path root = DUVO_CORPUS;
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  // A refusal is no failure of this test; both outcomes are counted, and the totals are printed at
  // the end.
  int decoded = 0, failed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    // Lower case first, so that a file ending in .XLSX is not passed over.
    const std::string ext = StringExtension::toLower(entry.path().extension().string());
    if (ext != ".xlsx" && ext != ".xlsm" && ext != ".ods" && ext != ".csv" && ext != ".tsv")
      continue;
    try {
      Spreadsheet book{path};
      book.read().get();
      ++decoded;
    } catch (const std::exception& e) {
      ++failed;
      // The message length stands in for clarity: 8 characters or fewer fail.
      EXPECT_GT(std::string(e.what()).size(), 8u) << path;
      // Keyed by the bare file name, so files of the same name in different folders share one key.
      RecordProperty(entry.path().filename().string(), e.what());
    }
  }
  std::cout << "corpus: " << decoded << " decoded, " << failed << " failed with an error\n";
  // A corpus folder that exists but yields no decoded file fails, unlike a folder that is absent.
  EXPECT_GT(decoded, 0);
}

// Spreadsheet::read builds its sheets straight from the decoder's rows; converting the decoded
// tables must give the very same sheets, for every workbook at hand.
TEST(Corpus, SheetsBuiltWhileStreamingEqualConvertedTables) {
  std::vector<fs::path> files;
  for (const fs::path& root : {fs::path(DUVO_TESTDATA), fs::path(DUVO_CORPUS)}) {
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = StringExtension::toLower(entry.path().extension().string());
      if (entry.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm" || ext == ".ods"))
        files.push_back(entry.path());
    }
  }
  int compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::unique_ptr<SpreadsheetDecoder> decoder;
    try {
      // Both routes read a workbook encrypted with the default password.
      const auto bytes = detail::openedWorkbook(std::make_shared<const std::string>(readFileBytes(file.string())),
                                                file.string(), {});
      decoder = SpreadsheetDecoder::decodeBytes(*bytes);
    } catch (const std::exception& e) {
      Spreadsheet book{file.string()};
      EXPECT_THROW(book.read().get(), std::exception);  // both routes refuse it
      continue;
    }
    Spreadsheet book{file.string()};
    book.read().get();
    ASSERT_EQ(book.getSheets().size(), decoder->tables().size());
    for (const auto& [name, table] : decoder->tables()) {
      EXPECT_EQ(*book.getSheet(name), testing::tableToSheet(table)) << name;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace duvo
