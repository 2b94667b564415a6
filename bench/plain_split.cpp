// The floor for the csv benchmark: the whole file in one fread, lines and comma-separated
// fields found with memchr, every field copied into a string of a row. No quotes, no checks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  std::string text(static_cast<std::size_t>(size), '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  std::fclose(file);
  text.resize(got);

  std::vector<std::vector<std::string>> rows;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (lineEnd == nullptr) lineEnd = end;
    auto& row = rows.emplace_back();
    while (true) {
      const char* comma = static_cast<const char*>(std::memchr(p, ',', lineEnd - p));
      if (comma == nullptr) {
        row.emplace_back(p, lineEnd);
        break;
      }
      row.emplace_back(p, comma);
      p = comma + 1;
    }
    p = lineEnd + 1;
  }
  std::printf("%zu rows\n", rows.size());
}
