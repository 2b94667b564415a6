/*
 * Pins down how a table is cleaned and how its header row and column names are found. Most cases
 * build a sheet from plain texts through a helper that supplies matching default styles, then
 * compare the whole result. The log test sets a listener shared by the whole process and takes it
 * away again before it ends.
 */
#include "pkg_spreadsheet/sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace duvo {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Gives each row as many styles as it has cells, the shape the Sheet constructor requires even for
// ragged rows.
Sheet::StyleRows defaultStyles(const Sheet::Rows& rows) {
  Sheet::StyleRows styles;
  for (const auto& row : rows) styles.emplace_back(row.size(), Style::defaultStyle());
  return styles;
}

Sheet makeSheet(Sheet::Rows rows) {
  // The styles must be made before the rows are moved away, since they are sized from them.
  auto styles = defaultStyles(rows);
  return Sheet(std::move(rows), std::move(styles));
}

TEST(Style, ValueEqualityHashAndText) {
  const Style red{"FF000000", "FFFF0000", false, false};
  EXPECT_EQ(Style::defaultStyle().toString(),
            "Style(fontColor=FF000000, backgroundColor=FFFFFFFF, bold=false, italic=false)");
  EXPECT_EQ((Style{"FF000000", "FFFFFFFF", false, false}), Style::defaultStyle());
  EXPECT_NE(red, Style::defaultStyle());
  EXPECT_NE((Style{"FF000000", "FFFFFFFF", true, false}), Style::defaultStyle());
  EXPECT_EQ(std::hash<Style>{}(Style{}), std::hash<Style>{}(Style::defaultStyle()));
  EXPECT_EQ((Style{"A", "B", true, true}).toString(),
            "Style(fontColor=A, backgroundColor=B, bold=true, italic=true)");
}

TEST(SheetCleaning, CellTexts) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c :
       {Case{" x\ny ", "x&hrty"}, Case{"a\tb", "a&tab;b"}, Case{"  a   b  ", "a b"},
        Case{"\u00ADabc", "abc"}, Case{" \u00AD abc", " abc"}, Case{"\u00A0\u00A0", ""},
        Case{"x\r\ny", "x\r&hrty"}, Case{"\r\nx", "&hrtx"}, Case{"a\n", "a&hrt"},
        Case{"\u3000Groß\u2003", "Groß"}, Case{"a\u00A0 b", "a\u00A0 b"}, Case{"\uFEFFid", "id"},
        Case{"\u0085x\u0085", "x"}, Case{"é", "é"}, Case{"a \r b", "a \r b"}, Case{"\t", "&tab;"},
        Case{"\u200Bx", "\u200Bx"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanCellText(c.in), c.out);
  }
}

TEST(SheetCleaning, PadsRaggedRowsWithDefaultStyles) {
  const Style red{"FF000000", "FFFF0000"};
  Sheet sheet({{"a", "b", "c"}, {"d"}}, {{red, red, red}, {red}});
  EXPECT_EQ(sheet.data, (Sheet::Rows{{"a", "b", "c"}, {"d", "", ""}}));
  EXPECT_EQ(sheet.style[1],
            (std::vector<Style>{red, Style::defaultStyle(), Style::defaultStyle()}));
}

TEST(SheetCleaning, TrailingEmptyColumnsAndRows) {
  struct Case {
    Sheet::Rows in;
    Sheet::Rows out;
  };
  // A cell of white space counts as empty once trimmed. Only trailing rows and columns go: a
  // leading empty row stays, and so does a sheet with nothing but empty cells.
  for (const Case& c : {
           Case{{{"a", "", ""}, {"b", "c", ""}}, {{"a", ""}, {"b", "c"}}},
           Case{{{"a"}, {""}, {""}}, {{"a"}}},
           Case{{{""}, {"a"}}, {{""}, {"a"}}},
           Case{{{"", ""}, {"", ""}}, {{"", ""}, {"", ""}}},
           Case{{{"a", " ", "\u00A0"}}, {{"a"}}},
           Case{{{"", "x", ""}, {" ", "", ""}, {"", "", " "}}, {{"", "x"}}},
           Case{{}, {}},
       }) {
    Sheet sheet = makeSheet(c.in);
    EXPECT_EQ(sheet.data, c.out);
    // Asserted, not just expected, because the loop below indexes the styles by data row.
    ASSERT_EQ(sheet.style.size(), sheet.data.size());
    for (std::size_t r = 0; r < sheet.data.size(); ++r) {
      EXPECT_EQ(sheet.style[r].size(), sheet.data[r].size());
    }
  }
}

TEST(SheetHeaders, MostLikelyHeaderRow) {
  EXPECT_EQ(
      makeSheet({{"a", "", "", "d", "e"}, {"a", "b", "c", "d", "e"}}).getMostLikelyHeaderRow(), 1u);
  // Row 3 has one empty cell and wins over row 5, which has as few but comes later. Row 10 is
  // complete but lies outside the first ten rows, indexes 0 to 9.
  Sheet::Rows rows(12, {"a", "", "", "d"});
  rows[3] = {"a", "b", "", "d"};
  rows[5] = {"a", "", "c", "d"};
  rows[10] = {"a", "b", "c", "d"};
  EXPECT_EQ(makeSheet(rows).getMostLikelyHeaderRow(), 3u);
  EXPECT_EQ(makeSheet({{"x"}}).getMostLikelyHeaderRow(), 0u);
  EXPECT_EQ(makeSheet({{"", ""}, {"", ""}}).getMostLikelyHeaderRow(), 0u);
}

TEST(SheetHeaders, NoRowsIsAStateError) {
  EXPECT_THAT([] { Sheet::zero().getMostLikelyHeaderRow(); },
              ThrowsMessage<std::logic_error>(StrEq("No element")));
  EXPECT_THAT([] { Sheet::zero().getHeaders(0); },
              ThrowsMessage<std::logic_error>(StrEq("No element")));
  EXPECT_EQ(&Sheet::zero(), &Sheet::zero());
}

TEST(SheetHeaders, NamesFromCaptionsAbove) {
  // "Group A" ends where "Group B" starts, and the empty header cell between them becomes "COL-C"
  // without a caption. In the next sheet no second caption follows, so "Group A" reaches y and z
  // too.
  Sheet spanning =
      makeSheet({{"Title", "", "", ""}, {"", "Group A", "", "Group B"}, {"id", "x", "", "z"}});
  EXPECT_THAT(spanning.getHeaders(2), ElementsAre("id", "Group A, x", "COL-C", "Group B, z"));

  Sheet leftward =
      makeSheet({{"Title", "", "", ""}, {"", "Group A", "", ""}, {"id", "x", "y", "z"}});
  EXPECT_THAT(leftward.getHeaders(2), ElementsAre("id", "Group A, x", "Group A, y", "Group A, z"));

  Sheet plain = makeSheet({{"", "b", "", "d"}, {"", "q", "", "s"}});
  EXPECT_THAT(plain.getHeaders(0), ElementsAre("", "b", "", "d"));
  EXPECT_THAT(plain.getHeaders(1), ElementsAre("", "q", "COL-C", "s"));

  // The letter is counted on by character code: column 25 gives "Z", 26 gives "[" and 27 a
  // backslash. There is no "AA".
  std::vector<std::string> idOnly(28, "");
  idOnly[0] = "id";
  Sheet wide = makeSheet({std::vector<std::string>(28, "x"), idOnly});
  const auto names = wide.getHeaders(1);
  EXPECT_EQ(names[25], "COL-Z");
  EXPECT_EQ(names[26], "COL-[");
  EXPECT_EQ(names[27], "COL-\\");
}

TEST(SheetHeaders, DuplicatesAreLoggedOnce) {
  std::vector<std::string> heard;
  // The listener holds a reference to the local `heard`, so it must be removed before this test
  // returns.
  Sheet::setLogListener([&](const Sheet::LogRecord& record) {
    heard.push_back(record.level + "|" + record.logger + "|" + record.message);
  });

  // Three equal names are reported as "[a, a]": the first is not counted as a repeat.
  EXPECT_THAT(makeSheet({{"a", "b", "a", "a"}}).getHeaders(0), ElementsAre("a", "b", "a", "a"));
  makeSheet({{"x", "y"}}).getHeaders(0);
  Sheet::setLogListener({});
  makeSheet({{"z", "z"}}).getHeaders(0);  // heard by no one

  EXPECT_THAT(heard, ElementsAre("error|Sheet|Not all headers are unique. [a, a]"));
  ASSERT_NE(spdlog::get("Sheet"), nullptr);  // the named logger, for a program on the same spdlog
}

}  // namespace
}  // namespace duvo
