#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace duvo {

/// The weeks a planning is for, as its file name or its heading says them ("wk 19-20",
/// "Week 49-50", "week 7"): the first and the last (the same for one week).
struct ListWeek {
  int first = 0;
  int last = 0;
  /// "19-20", or "7" for one week.
  std::string text() const;
  bool operator==(const ListWeek& o) const { return first == o.first && last == o.last; }
};

/// The first week named in a text: "wk" or "week" (any case, "wk." too), then a week number
/// from 1 to 53, optionally a range to a second ("-", "–", "/", "t/m" or "en"). Nothing when
/// the text names none.
std::optional<ListWeek> listWeekIn(std::string_view text);

/// The ISO week (1 to 53) of a day, counted in days since 1970-01-01.
int isoWeekOf(std::int64_t days);

/// How many weeks `week` lies before `now` (negative: after it, by at most seven), across a
/// year's end: week 52 lies one week before week 1, week 1 one week after week 52.
int weeksBefore(int week, int now);

}  // namespace duvo
