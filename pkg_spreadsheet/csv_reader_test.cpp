/*
 * Pins the delimited-text dialect through parseCsvText, and the choice of separator through
 * detectCsvSeparator and csvSeparatorOf. Most cases sit in tables of a label, a text and the
 * expected result, and SCOPED_TRACE adds the label or text to a failure so that the entry can be
 * found. The texts are literals or built in memory, so no test depends on a file or on another
 * test.
 */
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
  // A lone separator gives a row with one empty field, while an empty line gives a row with no
  // fields; callers can tell the two apart, so the expected values must too.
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
  // With a comma as separator the first text is a single unquoted field that meets a quote, and in
  // the second the space before the quote already makes the field unquoted. The last text has a
  // good first row, which is lost because the call throws.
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
  // 4 for "open", 1 for its line end, 17 for each added line (16 characters and a line end) and 3
  // for "end": 3,400,008.
  EXPECT_EQ(rows[0][0].size(), 4 + 200000 * 17 + 1 + 3);
}

TEST(CsvDialect, SeparatorDecidedFromTheText) {
  struct Case {
    const char* label;
    std::string text;
    char separator;
  };
  // Case is written out in each entry because the loop deduces the list type from the entries. In
  // the first tie, "a,b;c;d" has two fields by comma and three by semicolon.
  for (const Case& c : {
           Case{"Excel's Dutch export", "naam;aantal\nkaas;3,50\nbrood;2\n", ';'},
           Case{"commas", "a,b,c\n1,2,3\n", ','},
           Case{"one line", "a;b", ';'},
           Case{"one column", "x\ny\n", ','},
           Case{"nothing", "", ','},
           Case{"separators inside quotes do not count", "\"a;b\",c\n\"d;e\",f\n", ','},
           Case{"a quoted field over lines", "a;\"b\nc,d\";e\nf;g;h\n", ';'},
           Case{"tabs", "a\tb\tc\n1\t2,5\t3\n", '\t'},
           Case{"a stray semicolon in a comma file", "a,b\n1;2,3\nx,y\n", ','},
           Case{"a tie goes to the wider split", "a,b;c;d\n", ';'},
           Case{"a full tie goes to the comma", "a,b;c\n", ','},
           Case{"blank lines are no rows", "a;b\n\n\nc;d\n", ';'},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(detectCsvSeparator(c.text), c.separator);
  }
  // The classic rule: a comma unless the comma reading gives nothing or ends open.
  EXPECT_EQ(csvSeparatorOf("naam;aantal\nkaas;3,50\n", false, CsvSeparator::classic), ',');
  // Read with commas, the quote after a is not followed by a separator, so the field never closes
  // and no row results.
  EXPECT_EQ(csvSeparatorOf("\"a\";\"b\"\n", false, CsvSeparator::classic), ';');
  // Detection answers a comma for the same empty text.
  EXPECT_EQ(csvSeparatorOf("", false, CsvSeparator::classic), ';');
  // The tsv flag outranks both the rule and the semicolon in the text.
  EXPECT_EQ(csvSeparatorOf("a;b\n", true, CsvSeparator::detect), '\t');
  EXPECT_EQ(csvSeparatorOf("a;b\n", false, CsvSeparator::comma), ',');
}

}  // namespace
}  // namespace duvo
