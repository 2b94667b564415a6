/*
 * Normalises a table of text cells, held beside a grid of style indices, and derives header names
 * from it. Construction runs _doCleanData, which makes the rows equally long, cleans their texts
 * and cuts empty trailing columns and rows; withDefaultStyles first builds a matching grid. The
 * header methods read the resulting rows and rely on row 0 for the width. Duplicate header names
 * are reported through a process-wide spdlog logger, whose records can go to a listener set with
 * setLogListener.
 */
#include "pkg_spreadsheet/sheet.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "pkg_spreadsheet/base/utf8.h"

namespace duvo {

namespace {

constexpr const char* kNoElement = "No element";

// Decodes the code point that starts at `pos`; `len` receives its byte length. Bytes that do
// not form a valid sequence count as one code point of their own that is no white space.
char32_t decodeAt(const std::string& s, std::size_t pos, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  // A stray continuation byte, or a sequence cut off by the end of the string, advances by one
  // byte. U+FFFD is not in isWhitespace, so trimming stops at such a byte and keeps it.
  if (n == 0 || pos + n > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  // The mask strips the length marker from the lead byte. For E2 80 89, n is 3 and the mask 0x0F
  // leaves 2; two continuation bytes then give 0x2009, a white space.
  char32_t cp = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  len = n;
  return cp;
}

bool isWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Start of the code point that ends right before `end`.
std::size_t previousStart(const std::string& s, std::size_t end) {
  // Needs end > 0. At most three continuation bytes are stepped over, because a sequence has at
  // most four bytes.
  std::size_t start = end - 1;
  for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80;
       ++i) {
    --start;
  }
  std::size_t len = 0;
  decodeAt(s, start, len);
  // The sequence found must end exactly at `end`; otherwise the last byte counts as a code point
  // of its own.
  return start + len == end ? start : end - 1;
}


}  // namespace

// Cheap test that spares most plain ASCII texts the copying in cleanCellText. It may say yes for a
// text that needs no change, such as "é", but must say yes for whatever cleanCellText would alter,
// including a leading soft hyphen, whose first byte is 0xC2.
bool mayNeedCleaning(const std::string& s) {
  if (s.empty()) return false;
  const auto first = static_cast<unsigned char>(s.front());
  const auto last = static_cast<unsigned char>(s.back());
  // Every white space code point starts with one of these bytes or ends with 0x80..0xBF.
  auto suspicious = [](unsigned char b) { return b <= 0x20 || b >= 0x80; };
  if (suspicious(first) || suspicious(last)) return true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n' || c == '\t' || (c == ' ' && i + 1 < s.size() && s[i + 1] == ' ')) return true;
  }
  return false;
}

// Line breaks and tabs become markers before trimming, so they survive at the ends of a text where
// other white space is removed. For example, "  a\n  b " becomes "  a&hrt  b ", is trimmed to
// "a&hrt  b" and ends as "a&hrt b".
std::string cleanCellText(const std::string& text) {
  if (!mayNeedCleaning(text)) return text;

  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      s += "&hrt";
    } else if (c == '\t') {
      s += "&tab;";
    } else {
      s += c;
    }
  }

  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end) {
    std::size_t len = 0;
    if (!isWhitespace(decodeAt(s, begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    const std::size_t start = previousStart(s, end);
    std::size_t len = 0;
    if (!isWhitespace(decodeAt(s, start, len))) break;
    end = start;
  }

  std::string out;
  out.reserve(end - begin);
  // Only runs of the plain space shrink to one; other white space inside the text, such as a
  // no-break space, stays.
  for (std::size_t i = begin; i < end; ++i) {
    if (s[i] == ' ' && !out.empty() && out.back() == ' ') continue;
    out += s[i];
  }
  // C2 AD is a soft hyphen in UTF-8. One is dropped from the front, after trimming has exposed it.
  if (out.size() >= 2 && static_cast<unsigned char>(out[0]) == 0xC2 &&
      static_cast<unsigned char>(out[1]) == 0xAD) {
    out.erase(0, 2);
  }
  return out;
}

Sheet::Sheet(Rows data, const StyleRows& style) : data(std::move(data)), style(style) {
  _doCleanData();
}

Sheet::Sheet(Rows data, StyleGrid style) : data(std::move(data)), style(std::move(style)) {
  _doCleanData();
}

// Gives each cell palette index 0. The grid is sized from the rows before they are moved away.
Sheet Sheet::withDefaultStyles(Rows data) {
  StyleGrid grid;
  grid._cells.reserve(data.size());
  for (const auto& row : data) grid._cells.emplace_back(row.size(), 0);
  return Sheet(std::move(data), std::move(grid));
}

// For a caller whose texts are already cleaned: cell texts stay untouched, but rows are still
// padded and empty trailing columns and rows still cut.
Sheet::Sheet(Rows data, StyleGrid style, TextsAreClean)
    : data(std::move(data)), style(std::move(style)) {
  _doCleanData(false);
}

const Sheet& Sheet::zero() {
  static const Sheet instance{};
  return instance;
}

namespace {

// Hands each record to the listener a host application set, if any.
class ListenerSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes the mutex that base_sink holds while it calls sink_it_, so a listener is not replaced in
  // the middle of a record. The listener runs under that lock and must therefore neither log to
  // this logger nor set a listener itself.
  void listen(std::function<void(const Sheet::LogRecord&)> listener) {
    std::lock_guard lock(mutex_);
    _listener = std::move(listener);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!_listener) return;
    const auto level = spdlog::level::to_string_view(msg.level);
    // The message holds views that are valid only during this call, hence the copies into strings.
    _listener(Sheet::LogRecord{std::string(msg.logger_name.data(), msg.logger_name.size()),
                               std::string(level.data(), level.size()),
                               std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::function<void(const Sheet::LogRecord&)> _listener;
};

// The sink is kept with its own type because the logger knows it only as a general sink, without
// listen().
struct SheetLogger {
  std::shared_ptr<ListenerSink> listener = std::make_shared<ListenerSink>();
  std::shared_ptr<spdlog::logger> logger;
};

// The process-wide logger "Sheet", made on first use: registered under its name, so a
// program that shares this spdlog reaches it by name too.
SheetLogger& sheetLogger() {
  static SheetLogger instance = [] {
    SheetLogger made;
    made.logger = spdlog::get("Sheet");
    if (!made.logger) {
      made.logger = std::make_shared<spdlog::logger>("Sheet");
      try {
        spdlog::register_logger(made.logger);
      } catch (const spdlog::spdlog_ex&) {
        // Registered by someone else meanwhile: use ours unregistered.
      }
    }
    // Done for a logger found under the name as well as for a new one. A found logger keeps its
    // other sinks; a new one has just this sink here, which drops records while no listener is
    // set.
    made.logger->sinks().push_back(made.listener);
    return made;
  }();
  return instance;
}

}  // namespace

// Replaces the previous listener; an empty function turns delivery off.
void Sheet::setLogListener(std::function<void(const LogRecord&)> listener) {
  sheetLogger().listener->listen(std::move(listener));
}

// Texts are cleaned before the trimming, since a cell of white space alone becomes empty only
// then. Leading and inner empty rows and columns stay, so the remaining cells keep their
// positions.
void Sheet::_doCleanData(bool cleanTexts) {
  auto& styleRows = style._cells;
  // Equal row lengths (index 0 of the palette is the default style).
  std::size_t width = 0;
  for (const auto& row : data) width = std::max(width, row.size());
  for (std::size_t r = 0; r < data.size(); ++r) {
    if (data[r].size() < width) {
      const std::size_t missing = width - data[r].size();
      data[r].resize(width);
      // The style row grows by the same number of cells as its data row, so that cutting columns
      // later removes matching entries from both. The grid may have fewer rows than the data.
      if (r < styleRows.size()) styleRows[r].insert(styleRows[r].end(), missing, 0);
    }
  }

  // Special characters and white space.
  bool anyFilled = false;
  for (auto& row : data) {
    for (auto& cell : row) {
      if (cleanTexts && mayNeedCleaning(cell)) {
        std::string cleaned = cleanCellText(cell);
        if (cleaned != cell) cell = std::move(cleaned);
      }
      anyFilled = anyFilled || !cell.empty();
    }
  }
  // A sheet without any filled cell keeps its padded size. Past this point some cell is filled, so
  // neither trimming loop can consume the whole table.
  if (!anyFilled) return;

  // Trailing empty columns.
  std::size_t columns = data.empty() ? 0 : data[0].size();
  std::size_t emptyColumns = 0;
  while (emptyColumns < columns) {
    const std::size_t c = columns - 1 - emptyColumns;
    const bool empty =
        std::all_of(data.begin(), data.end(), [c](const auto& row) { return row[c].empty(); });
    if (!empty) break;
    ++emptyColumns;
  }
  if (emptyColumns > 0) {
    for (auto& row : data) row.resize(row.size() - std::min(emptyColumns, row.size()));
    for (auto& row : styleRows) row.resize(row.size() - std::min(emptyColumns, row.size()));
  }

  // Trailing empty rows.
  std::size_t emptyRows = 0;
  while (emptyRows < data.size()) {
    const auto& row = data[data.size() - 1 - emptyRows];
    if (!std::all_of(row.begin(), row.end(), [](const auto& c) { return c.empty(); })) break;
    ++emptyRows;
  }
  if (emptyRows > 0) {
    data.resize(data.size() - emptyRows);
    styleRows.resize(styleRows.size() - std::min(emptyRows, styleRows.size()));
  }
}

// The first completely filled row among the first ten wins at once. Otherwise the row with the
// fewest empty cells is taken, the earliest on a tie: with width 3 and 1, 2 and 2 filled cells,
// the result is row 1. Throws on a sheet without rows.
std::size_t Sheet::getMostLikelyHeaderRow() const {
  if (data.empty()) throw std::logic_error(kNoElement);
  const std::size_t width = data[0].size();
  const std::size_t examined = std::min<std::size_t>(10, data.size());
  std::size_t best = 0;
  std::size_t fewestEmpty = SIZE_MAX;
  for (std::size_t r = 0; r < examined; ++r) {
    const auto& row = data[r];
    std::size_t filled = 0;
    for (std::size_t c = 0; c < width && c < row.size(); ++c) {
      if (!row[c].empty()) ++filled;
    }
    if (filled == width) return r;
    if (width - filled < fewestEmpty) {
      fewestEmpty = width - filled;
      best = r;
    }
  }
  return best;
}

// Builds one name per column from rows 1 to h, joined top to bottom; row 0 counts only when h is
// 0, and column 0 uses just its cell in row h. With h = 2, row 1 as "", "Sales", "" and row 2 as
// "id", "Q1", "Q2", the names are "id", "Sales, Q1" and "Sales, Q2".
std::vector<std::string> Sheet::getHeaders(std::size_t h) const {
  if (data.empty()) throw std::logic_error(kNoElement);
  if (h >= data.size())
    throw std::out_of_range("header row " + std::to_string(h) + " beyond the sheet");
  const std::size_t n = data[0].size();
  auto cell = [this](std::size_t row, std::size_t col) -> const std::string& {
    return data[row].at(col);
  };

  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || h == 0) {
      names.push_back(cell(h, i));
      continue;
    }
    std::vector<std::string> parts;  // bottom-up
    for (std::size_t j = h; j >= 1; --j) {
      if (!cell(j, i).empty()) {
        parts.push_back(cell(j, i));
      } else if (j == h) {
        // An empty cell in the header row itself gets a name from its column index, 65 + i being
        // 'B' for column 1, and the captions above it are ignored.
        std::string name = "COL-";
        detail::appendUtf8(name, static_cast<std::uint32_t>(65 + i));
        parts.push_back(std::move(name));
        break;
      } else {
        // Under a caption spanning several columns: take the nearest caption to the left.
        for (std::size_t k = i - 1; k >= 1; --k) {
          if (!cell(j, k).empty()) {
            parts.push_back(cell(j, k));
            break;
          }
        }
      }
    }
    // Some level gave no caption, even to the left, or a made-up name ended the search: the bottom
    // part alone becomes the name. There is always one, because the pass for row h adds a part
    // either way.
    if (parts.size() < h) {
      names.push_back(parts.front());
    } else {
      std::string joined;
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it != parts.rbegin()) joined += ", ";
        joined += *it;
      }
      names.push_back(std::move(joined));
    }
  }

  std::vector<std::string> duplicates;
  // The views point into `names`, which must not change while this set is in use.
  std::unordered_set<std::string_view> seen;
  for (const auto& name : names) {
    if (!seen.insert(name).second) duplicates.push_back(name);
  }
  if (!duplicates.empty()) {
    std::string list = "[";
    for (std::size_t i = 0; i < duplicates.size(); ++i) {
      if (i > 0) list += ", ";
      list += duplicates[i];
    }
    list += "]";
    // Duplicates are only logged, and the names are returned as they are. A name occurring three
    // times is listed twice.
    sheetLogger().logger->error("Not all headers are unique. {}", list);
  }
  return names;
}

}  // namespace duvo
