#include "pkg_spreadsheet/csv_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Rows = std::vector<std::vector<std::string>>;

TEST(CsvDialect, LinesToFields) {
  struct Case {
    const char* label;
    std::string text;
    char sep;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"empty fields", "a,,b", ',', {{"a", "", "b"}}},
      {"leading empty", ",a", ',', {{"", "a"}}},
      {"trailing separator adds nothing", "a,b,", ',', {{"a", "b"}}},
      {"lone separator", ",", ',', {{""}}},
      {"empty line", "a\n\nb", ',', {{"a"}, {}, {"b"}}},
      {"terminators", "a\r\nb\rc\n", ',', {{"a"}, {"b"}, {"c"}}},
      {"spaces kept", " a , b ", ',', {{" a ", " b "}}},
      {"a doubled quote is one quote", "\"say \"\"hi\"\"\",x", ',', {{"say \"hi\"", "x"}}},
      {"only doubled quotes", "\"\"\"\"\"\",\"a\"\"\"\"b\"", ',', {{"\"\"", "a\"\"b"}}},
      {"separator inside quotes", "\"a,b\",c", ',', {{"a,b", "c"}}},
      {"quoted field over two lines", "\"line1\nline2\",x", ',', {{"line1\nline2", "x"}}},
      {"open quote swallows the rest", "a\n\"open\nb\nc", ',', {{"a"}}},
      {"quote not followed by separator", "\"a\";\"b\"\nc", ',', {}},
      {"semicolon reading", "\"a\";\"b\"", ';', {{"a", "b"}}},
      {"no second splitting", "a;b;c", ',', {{"a;b;c"}}},
      {"tabs only", "a,b\tc;d", '\t', {{"a,b", "c;d"}}},
      {"empty quoted", "\"\",x", ',', {{"", "x"}}},
      {"quote closes at the end of a later line", "x,\"a\n\n\"", ',', {{"x", "a\n\n"}}},
      {"nothing", "", ',', {}},
      {"accents", "Crème,brûlée", ',', {{"Crème", "brûlée"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parseCsvText(c.text, c.sep), c.rows);
  }
}

TEST(CsvDialect, InvalidRows) {
  for (const char* line : {"x;\"a b\"", "a, \"b\"", "a\"b", "ok\nx\"y"}) {
    SCOPED_TRACE(line);
    EXPECT_THAT([&] { parseCsvText(line, ','); },
                ThrowsMessage<SpreadsheetError>(StrEq("Invalid row!")));
  }
}

TEST(CsvDialect, OneUnclosedQuoteAtTheTopStaysLinear) {
  // 200,000 lines after an open quote: re-parsing the joined text from its start each time
  // would take minutes; the reader takes one pass.
  std::string text = "\"open\n";
  for (int i = 0; i < 200000; ++i) text += "line,with,fields\n";
  EXPECT_TRUE(parseCsvText(text, ',').empty());
  text += "end\"";
  const auto rows = parseCsvText(text, ',');
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].size(), 4 + 200000 * 17 + 1 + 3);
}

}  // namespace
}  // namespace duvo
