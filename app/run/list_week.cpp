#include "app/run/list_week.h"

#include <cctype>

#include "pkg_core/extensions/civil_date.h"

namespace duvo {

namespace {

bool letterAt(std::string_view text, std::size_t at) {
  return at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])) != 0;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != static_cast<unsigned char>(word[i]))
      return false;
  }
  return true;
}

void skipSpaces(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '_' || text[at] == '\t')) ++at;
}

// A week number of one or two digits, not part of a longer number.
std::optional<int> weekNumberAt(std::string_view text, std::size_t& at) {
  std::size_t end = at;
  int number = 0;
  while (end < text.size() && end - at < 3 && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
    number = number * 10 + (text[end] - '0');
    ++end;
  }
  if (end == at || end - at > 2) return std::nullopt;
  if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) return std::nullopt;
  if (number < 1 || number > 53) return std::nullopt;
  at = end;
  return number;
}

}  // namespace

std::string ListWeek::text() const {
  if (last == first) return std::to_string(first);
  return std::to_string(first) + "-" + std::to_string(last);
}

std::optional<ListWeek> listWeekIn(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (at > 0 && letterAt(text, at - 1)) continue;  // "wk" begins a word
    std::size_t next = at;
    if (startsWithNoCase(text, at, "week")) {
      next = at + 4;
    } else if (startsWithNoCase(text, at, "wk")) {
      next = at + 2;
      if (next < text.size() && text[next] == '.') ++next;
    } else {
      continue;
    }
    if (letterAt(text, next)) continue;  // "weekend", "wkst"
    skipSpaces(text, next);
    const std::optional<int> first = weekNumberAt(text, next);
    if (!first) continue;
    ListWeek week{*first, *first};
    std::size_t rest = next;
    skipSpaces(text, rest);
    bool joined = false;
    for (std::string_view join : {"-", "\xE2\x80\x93", "/", "t/m", "en"}) {
      if (startsWithNoCase(text, rest, join)) {
        rest += join.size();
        joined = true;
        break;
      }
    }
    if (joined) {
      skipSpaces(text, rest);
      if (const std::optional<int> last = weekNumberAt(text, rest)) week.last = *last;
    }
    return week;
  }
  return std::nullopt;
}

int isoWeekOf(std::int64_t days) {
  // 1970-01-01 was a Thursday; the ISO week is the one of the Thursday of the day's week.
  const std::int64_t weekday = ((days + 3) % 7 + 7) % 7;  // Monday 0 … Sunday 6
  const std::int64_t thursday = days - weekday + 3;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civilFromDays(thursday, year, month, day);
  return static_cast<int>((thursday - daysFromCivil(year, 1, 1)) / 7 + 1);
}

int weeksBefore(int week, int now) {
  // Planners work a few weeks ahead at most: a week far ahead of now is one of the year gone.
  int before = ((now - week) % 52 + 52) % 52;
  if (before > 44) before -= 52;
  return before;
}

}  // namespace duvo
