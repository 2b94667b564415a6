// Baseline for the csv benchmark: read the file and split it into lines and comma-separated
// fields, nothing more.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto& row = rows.emplace_back();
    std::size_t f = start;
    while (true) {
      std::size_t comma = text.find(',', f);
      if (comma == std::string::npos || comma > end) {
        row.emplace_back(text, f, end - f);
        break;
      }
      row.emplace_back(text, f, comma - f);
      f = comma + 1;
    }
    start = end + 1;
  }
  std::printf("%zu rows\n", rows.size());
}
