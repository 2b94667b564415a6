#include "pkg_spreadsheet/csv_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>

#include "pkg_spreadsheet/base/text_encoding.h"
#include "pkg_spreadsheet/base/utf8.h"
#include "pkg_spreadsheet/base/spreadsheet_error.h"
#include "pkg_spreadsheet/detail/csv_bounds.h"

namespace duvo {

namespace {

enum class Outcome { complete, open, dead };

// Parses fields of `text` from `pos`; `quoteScan` is where the scan of an open quoted field
// resumes (npos when no quoted field is open). Returns `open` when a quoted field is not
// closed yet (more text may close it) and `dead` when it can never close.
Outcome parseFields(std::string_view text, std::size_t& pos, std::size_t& quoteScan, char sep,
                    bool lenient, std::vector<std::string>& fields) {
  const std::size_t n = text.size();
  while (pos < n || quoteScan != std::string::npos) {
    if (quoteScan != std::string::npos) {
      // Inside a quoted field that opened at `pos`.
      std::size_t q = quoteScan;
      while (true) {
        q = text.find('"', q);
        if (q == std::string::npos) {
          quoteScan = n;
          return Outcome::open;
        }
        if (q + 1 < n && text[q + 1] == '"') {
          q += 2;
          continue;
        }
        break;
      }
      if (q + 1 < n && text[q + 1] != sep) return Outcome::dead;
      // A doubled quote inside the field stands for one quote.
      const std::string_view quoted = text.substr(pos + 1, q - pos - 1);
      std::string& field = fields.emplace_back();
      std::size_t from = 0;
      for (std::size_t at; (at = quoted.find("\"\"", from)) != std::string_view::npos;
           from = at + 2) {
        field.append(quoted.substr(from, at + 1 - from));
      }
      field.append(quoted.substr(from));
      pos = q + 1 < n ? q + 2 : q + 1;
      quoteScan = std::string::npos;
      continue;
    }
    const char c = text[pos];
    if (c == sep) {
      fields.emplace_back();
      ++pos;
    } else if (c == '"') {
      quoteScan = pos + 1;
    } else {
      // An unquoted field runs to the next separator; a quote before it is no field.
      const void* hit = std::memchr(text.data() + pos, sep, n - pos);
      const std::size_t e =
          hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
      if (!lenient && std::memchr(text.data() + pos, '"', e - pos) != nullptr) {
        throw SpreadsheetError(SpreadsheetError::Kind::invalidCsvRow, "Invalid row!");
      }
      fields.emplace_back(text.substr(pos, e - pos));
      pos = e < n ? e + 1 : e;
    }
  }
  return Outcome::complete;
}

// Finds line ends with memchr, remembering the next CR and the next LF, so that every byte is
// looked at a bounded number of times whatever the line ends are.
class LineEnds {
 public:
  explicit LineEnds(std::string_view text) : _text(text) {}
  /// The end of the line that starts at `start` (the offset of its terminator, or the text's
  /// size), and where the next line starts.
  std::size_t endOf(std::size_t start, std::size_t& next) {
    if (_cr == kUnknown || _cr < start) _cr = find('\r', start);
    if (_lf == kUnknown || _lf < start) _lf = find('\n', start);
    const std::size_t end = std::min(_cr, _lf);
    if (end == _text.size()) {
      next = end;
    } else if (_text[end] == '\r' && _lf == end + 1) {
      next = end + 2;
    } else {
      next = end + 1;
    }
    return end;
  }

 private:
  std::size_t find(char c, std::size_t from) const {
    const void* hit = std::memchr(_text.data() + from, c, _text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - _text.data())
               : _text.size();
  }
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::string_view _text;
  std::size_t _cr = kUnknown;  // the next CR at or after the current line, or the text's size
  std::size_t _lf = kUnknown;
};

}  // namespace

std::size_t forEachCsvRow(std::string_view text, char sep,
                          const std::function<bool(std::vector<std::string>&)>& onRow) {
  return forEachCsvRow(text, sep, false, onRow, nullptr);
}

std::size_t forEachCsvRow(std::string_view text, char sep, bool lenient,
                          const std::function<bool(std::vector<std::string>&)>& onRow,
                          std::size_t* line) {
  std::string pending;  // a row whose quoted field spans lines: its lines joined with "\n"
  std::vector<std::string> fields;
  std::size_t pos = 0;
  std::size_t quoteScan = std::string::npos;
  bool open = false;
  std::size_t width = 0;  // fields of the last row, to reserve the next
  std::size_t lineNumber = 0;
  std::size_t openedOn = 0;  // the line where the open row began

  LineEnds lineEnds(text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next;
    const std::size_t end = lineEnds.endOf(start, next);
    const std::string_view lineText = text.substr(start, end - start);
    start = next;
    ++lineNumber;
    if (line != nullptr) *line = lineNumber;

    Outcome outcome;
    if (open) {
      pending += '\n';  // a line break inside a field, as a workbook's cells hold one
      pending += lineText;
      outcome = parseFields(pending, pos, quoteScan, sep, lenient, fields);
    } else {
      fields.clear();
      fields.reserve(width);
      pos = 0;
      quoteScan = std::string::npos;
      outcome = parseFields(lineText, pos, quoteScan, sep, lenient, fields);
      if (outcome == Outcome::open) {
        pending.assign(lineText);
        openedOn = lineNumber;
      }
    }
    switch (outcome) {
      case Outcome::complete:
        width = fields.size();
        open = false;
        if (!onRow(fields)) return 0;
        fields = {};
        break;
      case Outcome::open:
        open = true;
        break;
      case Outcome::dead:
        // Every later line joins this row, which never parses: the rest yields no row.
        return open ? openedOn : lineNumber;
    }
  }
  return open ? openedOn : 0;
}

std::vector<std::vector<std::string>> parseCsvText(std::string_view text, char sep,
                                                   std::size_t* openRowLine) {
  std::vector<std::vector<std::string>> rows;
  const std::size_t open = forEachCsvRow(text, sep, [&rows](std::vector<std::string>& row) {
    rows.push_back(std::move(row));
    return true;
  });
  if (openRowLine != nullptr) *openRowLine = open;
  return rows;
}

char detectCsvSeparator(std::string_view text) {
  // Counts of each candidate, outside quotes, on each of the first rows that are not blank.
  constexpr char kCandidates[] = {',', ';', '\t'};
  constexpr std::size_t kRows = 100;
  std::vector<std::array<std::size_t, 3>> counts;
  std::array<std::size_t, 3> row{};
  bool quoted = false;
  bool blank = true;
  auto endRow = [&] {
    if (!blank) counts.push_back(row);
    row = {};
    blank = true;
  };
  for (std::size_t i = 0; i < text.size() && counts.size() < kRows; ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      blank = false;
    } else if (!quoted && (c == '\n' || c == '\r')) {
      endRow();
    } else {
      if (!quoted) {
        for (std::size_t k = 0; k < 3; ++k) row[k] += c == kCandidates[k] ? 1 : 0;
      }
      blank = false;
    }
  }
  if (counts.size() < kRows) endRow();

  char best = ',';
  std::size_t bestRows = 0, bestWidth = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    // The count most rows share (the larger one on a tie), and how many rows share it.
    std::vector<std::size_t> seen;
    for (const auto& r : counts) {
      if (r[k] > 0) seen.push_back(r[k]);
    }
    std::sort(seen.begin(), seen.end());
    std::size_t width = 0, rows = 0;
    for (std::size_t i = 0; i < seen.size();) {
      std::size_t j = i;
      while (j < seen.size() && seen[j] == seen[i]) ++j;
      if (j - i >= rows) {
        rows = j - i;
        width = seen[i];
      }
      i = j;
    }
    if (rows > bestRows || (rows == bestRows && rows > 0 && width > bestWidth)) {
      best = kCandidates[k];
      bestRows = rows;
      bestWidth = width;
    }
  }
  return best;
}

char detail::csvSeparatorOf(std::string_view text, bool tsv, CsvSeparator rule, bool lenient, std::size_t* line,
                            CsvBounds* bounds) {
  if (tsv) return '\t';
  switch (rule) {
    case CsvSeparator::comma:
      return ',';
    case CsvSeparator::semicolon:
      return ';';
    case CsvSeparator::tab:
      return '\t';
    case CsvSeparator::detect:
      return detectCsvSeparator(text);
    case CsvSeparator::classic:
      break;
  }
  // A comma reading, keeping nothing: does it give rows, and does it end outside a quoted
  // field? A malformed line fails here, as it fails the comma reading.
  bool any = false;
  const std::size_t open = forEachCsvRow(text, ',', lenient, [&any, bounds](std::vector<std::string>&) {
    if (bounds != nullptr) bounds->heed();
    any = true;
    return true;
  }, line);
  return !any || open != 0 ? ';' : ',';
}

char csvSeparatorOf(std::string_view text, bool tsv, CsvSeparator rule, bool lenient, std::size_t* line) {
  return detail::csvSeparatorOf(text, tsv, rule, lenient, line, nullptr);
}

detail::CsvBounds::CsvBounds(const ReadLimits& limits, std::string name)
    : _limits(limits), _name(std::move(name)), _deadline(std::chrono::steady_clock::now() + limits.time) {}

void detail::CsvBounds::checkText(std::size_t bytes) const {
  if (static_cast<std::uint64_t>(bytes) <= static_cast<std::uint64_t>(std::max<std::int64_t>(_limits.textBytes, 0))) return;
  const std::int64_t bound = _limits.textBytes;
  throw SpreadsheetError(SpreadsheetError::Kind::overLimit,
                         "'" + _name + "': its text is larger than the limit of " +
                             (bound % (1 << 20) == 0 ? std::to_string(bound >> 20) + " MiB"
                                                     : std::to_string(bound) + " bytes"));
}

void detail::CsvBounds::heed() {
  if (_limits.stop.stopRequested()) {
    throw SpreadsheetError(SpreadsheetError::Kind::stopped, "'" + _name + "': the reading was stopped");
  }
  if (_limits.time.count() > 0 && (++_calls & 63) == 0 && std::chrono::steady_clock::now() > _deadline) {
    throw SpreadsheetError(SpreadsheetError::Kind::overLimit, "'" + _name + "': the reading took longer than its limit of " +
                                                                  std::to_string(_limits.time.count()) + " ms");
  }
}

void detail::CsvBounds::countRow(std::size_t fields, std::size_t line) {
  heed();
  if (++_rows > _limits.rows) fail(line, "more than " + std::to_string(_limits.rows) + " rows");
  const auto width = static_cast<std::int64_t>(fields);
  if (width > _limits.columns) fail(line, "more than " + std::to_string(_limits.columns) + " columns");
  _widest = std::max(_widest, width);
  // As a sheet holds them: every row as wide as the widest.
  if (_widest > 0 && _rows > _limits.cells / _widest) {
    fail(line, "more than " + std::to_string(_limits.cells) + " cells");
  }
}

void detail::CsvBounds::fail(std::size_t line, const std::string& what) const {
  throw SpreadsheetError(SpreadsheetError::Kind::overLimit, "'" + _name + "': line " + std::to_string(line) + ": " + what);
}

std::string readFileBytes(const std::string& path, const Files& files) {
  try {
    return files.readWholeFile(path);
  } catch (const std::system_error& e) {
    const int code = e.code().value();
    const bool missing = e.code().category() == std::generic_category() &&
                         (code == ENOENT || code == ENOTDIR || code == EISDIR);
    throw SpreadsheetError(missing ? SpreadsheetError::Kind::fileMissing : SpreadsheetError::Kind::unreadable,
                           "cannot read '" + path + "': " + e.code().message());
  }
}

std::string readCsvText(const std::string& path, const Files& files) {
  const std::optional<FileStamp> stamp = files.fileStamp(path);
  if (!stamp || !stamp->regularFile) {
    throw SpreadsheetError(SpreadsheetError::Kind::fileMissing, "File not found!");
  }
  return csvTextFromBytes(readFileBytes(path, files), path);
}

std::string csvTextFromBytes(std::string text, const std::string& name) {
  const char* end = text.data() + text.size();
  const bool plainUtf8 = detail::findInvalidUtf8(text.data(), end) == end &&
                         std::memchr(text.data(), '\0', text.size()) == nullptr;
  if (!plainUtf8) {
    // UTF-16 or UTF-32 (with or without byte-order mark) or Windows-1252, as programs save.
    auto converted = detail::textToUtf8(text);
    if (!converted) {
      throw SpreadsheetError(SpreadsheetError::Kind::unreadable, "cannot decode '" + name +
                               "': it is neither UTF-8, UTF-16, UTF-32 nor Windows-1252 text");
    }
    text = std::move(*converted);
  }
  // Spreadsheet programs save "CSV UTF-8" with a byte-order mark; it is no part of the data.
  if (std::string_view(text).starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

namespace {

std::size_t lineOf(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// "line 7 of 'x.csv' is not UTF-8: read as Windows-1252"; ten lines at most by number.
std::string notUtf8Warning(const std::vector<std::size_t>& lines, const std::string& name) {
  constexpr std::size_t kNamed = 10;
  std::string list;
  for (std::size_t i = 0; i < lines.size() && i < kNamed; ++i) {
    const bool last = i + 1 == lines.size();
    list += (i == 0 ? "" : last ? " and " : ", ") + std::to_string(lines[i]);
  }
  if (lines.size() > kNamed) list += " and " + std::to_string(lines.size() - kNamed) + " more";
  return (lines.size() == 1 ? "line " : "lines ") + list + " of '" + name + "' " +
         (lines.size() == 1 ? "is" : "are") + " not UTF-8: read as Windows-1252";
}

// UTF-8 text with bytes of another encoding: every valid UTF-8 character stays, each byte
// that fits none is read as Windows-1252; `onLine` hears of each line that holds one.
std::string mending(std::string_view bytes, const std::function<void(std::size_t)>& onLine) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 16);
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  std::size_t line = 1;
  std::size_t told = 0;
  while (at < end) {
    const char* bad = detail::findInvalidUtf8(at, end);
    line += static_cast<std::size_t>(std::count(at, bad, '\n'));
    text.append(at, bad);
    if (bad == end) break;
    text += detail::windows1252ToUtf8(std::string_view(bad, 1));
    if (told != line) onLine(told = line);
    at = bad + 1;
  }
  return text;
}

}  // namespace

std::string csvTextWith(std::string bytes, const std::string& name, const CsvOptions& options) {
  std::string text;
  switch (options.encoding) {
    case CsvEncoding::utf8: {
      const char* end = bytes.data() + bytes.size();
      const char* bad = detail::findInvalidUtf8(bytes.data(), end);
      if (bad != end) {
        const auto offset = static_cast<std::size_t>(bad - bytes.data());
        throw SpreadsheetError(SpreadsheetError::Kind::unreadable,
                               "cannot read '" + name + "' as UTF-8: line " +
                                   std::to_string(lineOf(bytes, offset)) + " holds a byte that is not UTF-8");
      }
      text = std::move(bytes);
      break;
    }
    case CsvEncoding::windows1252:
      text = detail::windows1252ToUtf8(bytes);
      break;
    case CsvEncoding::detect: {
      const char* end = bytes.data() + bytes.size();
      if (detail::findInvalidUtf8(bytes.data(), end) == end &&
          std::memchr(bytes.data(), '\0', bytes.size()) == nullptr) {
        text = std::move(bytes);
      } else if (auto wide = detail::wideTextToUtf8(bytes)) {
        text = std::move(*wide);
      } else if (std::memchr(bytes.data(), '\0', bytes.size()) == nullptr && detail::holdsUtf8Sequence(bytes)) {
        // UTF-8 text with a stray byte of another encoding: only the lines that hold one are
        // read otherwise, and said.
        std::vector<std::size_t> lines;
        text = mending(bytes, [&lines](std::size_t line) { lines.push_back(line); });
        if (options.onWarning) options.onWarning(notUtf8Warning(lines, name));
      } else {
        return csvTextFromBytes(std::move(bytes), name);
      }
      break;
    }
  }
  if (std::string_view(text).starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

std::vector<std::vector<std::string>> readCsvFile(const std::string& path, char separator,
                                                  std::size_t* openRowLine, const Files& files) {
  return parseCsvText(readCsvText(path, files), separator, openRowLine);
}

std::string unclosedRowMessage(std::size_t line) {
  return "Invalid row! The quoted field of the row that begins on line " + std::to_string(line) +
         " is never closed.";
}

}  // namespace duvo
