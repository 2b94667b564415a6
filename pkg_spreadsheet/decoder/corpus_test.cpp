// Every real-world spreadsheet of the shared corpus must decode or fail with a clear error.
#include <gtest/gtest.h>

#include <filesystem>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

TEST(Corpus, EveryFileDecodesOrFailsClearly) {
  const fs::path root = DUVO_CORPUS;
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  int decoded = 0, failed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const std::string ext = StringExtension::toLower(entry.path().extension().string());
    if (ext != ".xlsx" && ext != ".xlsm" && ext != ".ods" && ext != ".csv" && ext != ".tsv")
      continue;
    try {
      Spreadsheet book{path};
      book.read().get();
      ++decoded;
    } catch (const std::exception& e) {
      ++failed;
      EXPECT_GT(std::string(e.what()).size(), 8u) << path;
      RecordProperty(entry.path().filename().string(), e.what());
    }
  }
  std::cout << "corpus: " << decoded << " decoded, " << failed << " failed with an error\n";
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace duvo
