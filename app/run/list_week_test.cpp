/*
 * Checks that week numbers are found in free text or refused, and that date and week arithmetic
 * holds across New Year.
 */
#include "app/run/list_week.h"

#include <gtest/gtest.h>

#include "pkg_core/extensions/civil_date.h"

namespace duvo {
namespace {

// Weeks as planners write them in file names and headings, and texts that name none.
TEST(ListWeek, AsPlannersWriteThem) {
  struct Case {
    const char* text;
    std::optional<ListWeek> week;
  };
  // In "wk_05_06" the underscore is skipped like a space but does not join a range, so the week
  // stays 5 alone.
  for (const Case& c : std::vector<Case>{
           {"DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx", ListWeek{19, 20}},
           {"Duvo Pakket Inhoud Week 49-50 Qel en Umo", ListWeek{49, 50}},
           {"planning WK51-52.xlsx", ListWeek{51, 52}},
           {"wk. 7", ListWeek{7, 7}},
           {"Week 3 t/m 4", ListWeek{3, 4}},
           {"week 52 \xE2\x80\x93 1", ListWeek{52, 1}},
           {"wk_05_06", ListWeek{5, 5}},
           {"weekend 12", std::nullopt},
           {"week 2022", std::nullopt},
           {"week 54", std::nullopt},
           {"adressen eerst.xlsx", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(listWeekIn(c.text), c.week);
  }
  EXPECT_EQ((ListWeek{19, 20}).text(), "19-20");
  EXPECT_EQ((ListWeek{7, 7}).text(), "7");
}

TEST(ListWeek, IsoWeeksAcrossTheYearsEnd) {
  EXPECT_EQ(isoWeekOf(daysFromCivil(2027, 1, 4)), 1);
  // This Sunday's week has its Thursday on 31 December 2026, 364 days after 1 January: 364 / 7 + 1
  // = 53.
  EXPECT_EQ(isoWeekOf(daysFromCivil(2027, 1, 3)), 53);  // 2026 has 53 weeks
  EXPECT_EQ(isoWeekOf(daysFromCivil(2022, 5, 12)), 19);
  EXPECT_EQ(isoWeekOf(daysFromCivil(2024, 12, 30)), 1);
  EXPECT_EQ(weeksBefore(49, 51), 2);
  EXPECT_EQ(weeksBefore(52, 1), 1);
  // (52 - 1) mod 52 is 51, above the limit of 44, so 52 is taken off, leaving -1.
  EXPECT_EQ(weeksBefore(1, 52), -1);
  EXPECT_EQ(weeksBefore(21, 20), -1);
  EXPECT_EQ(weeksBefore(19, 51), 32);
}

}  // namespace
}  // namespace duvo
