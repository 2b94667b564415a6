/*
 * Converts between zero-based column numbers and column letters, read as base 26 with digits 1 to
 * 26 and no zero.
 */
#include "pkg_spreadsheet/base/column_letters.h"

namespace duvo {

namespace {

// The columns of a worksheet: A to XFD.
constexpr std::size_t kColumns = 16'384;

}  // namespace

std::string columnName(std::size_t column) {
  std::string letters;
  // Subtracting one before dividing makes up for the missing zero: column 27 gives n = 28, "B",
  // then n = 1, "A", hence "AB".
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

std::optional<std::size_t> columnIndex(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  std::size_t n = 0;
  for (const char c : letters) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper < 'A' || upper > 'Z') return std::nullopt;
    n = n * 26 + static_cast<std::size_t>(upper - 'A' + 1);
  }
  // Three letters reach 18,278 ("ZZZ"), so length alone does not keep the limit.
  if (n > kColumns) return std::nullopt;
  return n - 1;
}

}  // namespace duvo
