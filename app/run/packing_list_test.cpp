/*
 * Checks how workbook rows become packages, how packages become an HTML table and how that table
 * is read back. Rows pass through group into a vector of RowData, render turns that vector and a
 * header text into the table, and parse must return both unchanged. Because parse depends on the
 * markup render writes, the two have to change together, along with the literal strings expected
 * here. The tests share no state and can run in any order.
 */
#include "app/run/packing_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/run/testing/run_testing.h"

namespace duvo {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Rows = Sheet::Rows;

// The package list a grouping fills, and its rendering.
struct Builder {
  // Lives outside the call to group, so the packages collected before a throw can still be
  // inspected.
  std::vector<RowData> packages;
  void group(const Rows& rows) { packing_list::group(rows, packages); }
  std::string render(const std::string& header) const {
    return packing_list::render(packages, header);
  }
};

TEST(PackingList, WorkedExample) {
  Builder b;
  // A package takes its name from cell 8, a content row its two texts from cells 10 and 15. N1
  // therefore gets (a1, b1) and (a2, b2), and N2 stays empty.
  b.group({row("pakket", {{8, "N1"}}), row("inhoud", {{10, "a1"}, {15, "b1"}}),
                 row("inhoud", {{10, "a2"}, {15, "b2"}}), row("pakket", {{8, "N2"}})});
  // The whole text is compared, so spacing counts too: two spaces after "<th", one in "<tr >", and
  // a blank line before "</tbody>".
  EXPECT_EQ(b.render("H"),
            "<table border=1>\n"
            "<thead>\n"
            "<tr><th  bgcolor=\"yellow\">Duvo Pakket Inhoud H</th><th "
            "bgcolor=\"yellow\">Verdeling</th></tr>\n"
            "</thead>\n"
            "<tbody>\n"
            "<tr bgcolor=\"orange\">\n"
            "<td>N1</td><td></td>\n"
            "</tr>\n"
            "<tr >\n"
            "<td>a1</td><td>b1</td>\n"
            "</tr>\n"
            "<tr >\n"
            "<td>a2</td><td>b2</td>\n"
            "</tr>\n"
            "<tr bgcolor=\"orange\">\n"
            "<td>N2</td><td></td>\n"
            "</tr>\n"
            "\n"
            "</tbody>\n"
            "</table>\n");
}

TEST(PackingList, Grouping) {
  struct Case {
    const char* label;
    Rows rows;
    std::vector<RowData> packages;
  };
  // Markers match by exact case, so "Inhoud" and "PAKKET" are passed over just like "skip". A
  // package without contents is still listed, even when its name is empty.
  const std::vector<Case> cases = {
      {"content before the first package is dropped",
       {row("inhoud", {{10, "lost"}, {15, "x"}}), row("pakket", {{8, "P"}}),
        row("inhoud", {{10, "k"}, {15, "v"}})},
       {{"P", {{{"k", "v"}}}}}},
      {"empty package",
       {row("pakket", {{8, "A"}}), row("pakket", {{8, "B"}})},
       {{"A", {{}}}, {"B", {{}}}}},
      {"skip rows and other markers are ignored",
       {row("pakket", {{8, "A"}}), row("skip", {{10, "no"}, {15, "no"}}),
        row("Inhoud", {{10, "no"}}), row("PAKKET", {{8, "no"}}), row("", {{10, "no"}}),
        row("inhoud", {{10, "yes"}, {15, "1x"}})},
       {{"A", {{{"yes", "1x"}}}}}},
      {"empty package name", {row("pakket")}, {{"", {{}}}}},
      {"no packages", {row("Type", {{1, "Week"}}), row("inhoud", {{10, "a"}})}, {}},
      {"content rows need only 16 cells",
       {row("pakket", {{8, "A"}}), row("inhoud", {{10, "k"}, {15, "v"}}, 16)},
       {{"A", {{{"k", "v"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Builder b;
    b.group(c.rows);
    EXPECT_EQ(b.packages, c.packages);
  }
}

TEST(PackingList, ShortRowsEndTheGroupingKeepingClosedPackages) {
  Builder b;
  EXPECT_THAT(
      [&] {
        // Row numbers in the message start at 1 and count skipped rows, which makes B's row number
        // 3. A is already in the list when the throw comes, and B is not added.
        b.group({row("pakket", {{8, "A"}}), row("skip"), row("pakket", {{8, "B"}}, 19)});
      },
      ThrowsMessage<std::out_of_range>(StrEq("row 3: package row has 19 cells, needs 20")));
  EXPECT_EQ(b.packages, (std::vector<RowData>{{"A", {{}}}}));

  Builder c;
  EXPECT_THAT(
      [&] {
        // Both rows are too short; the first one ends the grouping, so only row 1 is reported.
        c.group({row("pakket", {{8, "A"}}, 15), row("inhoud", {}, 15)});
      },
      ThrowsMessage<std::out_of_range>(StrEq("row 1: package row has 15 cells, needs 20")));
  Builder d;
  // The width is checked even for a content row before any package, which would otherwise be
  // dropped. Cell 15 is the last one read, hence 16 cells.
  EXPECT_THAT([&] { d.group({row("inhoud", {}, 15)}); },
              ThrowsMessage<std::out_of_range>(StrEq("row 1: content row has 15 cells, needs 16")));
}

TEST(PackingList, TextsAreEscaped) {
  Builder b;
  // "&amp;" in a cell is plain text, so its ampersand is escaped again to "&amp;amp;"; otherwise
  // it would read back as "&".
  b.group({row("pakket", {{8, "Doos <1> & 2"}}),
                 row("inhoud", {{10, "Affiche <A2> & poster"}, {15, "&amp; 1>0"}})});
  const std::string html = b.render("Kop & <staart>");
  EXPECT_THAT(html, ::testing::HasSubstr("Duvo Pakket Inhoud Kop &amp; &lt;staart&gt;</th>"));
  EXPECT_THAT(html, ::testing::HasSubstr("<td>Doos &lt;1&gt; &amp; 2</td><td></td>\n"));
  EXPECT_THAT(html, ::testing::HasSubstr(
                        "<td>Affiche &lt;A2&gt; &amp; poster</td><td>&amp;amp; 1&gt;0</td>\n"));
  Builder empty;
  EXPECT_THAT(empty.render(""), ::testing::HasSubstr(">Duvo Pakket Inhoud </th>"));
  EXPECT_THAT(empty.render(""), ::testing::HasSubstr("<tbody>\n\n</tbody>\n"));
}

// The window reads the list a run left back at its next start: what render wrote comes back
// whole, escapes and line breaks included; anything else is no list.
TEST(PackingList, ARenderedListReadsBack) {
  // Covers a line break inside a text, an empty second text, a package without contents and
  // characters outside ASCII.
  const std::vector<RowData> packages = {
      {"Doos <1> & 2", {{{"Affiche <A2> & poster", "&amp; 1>0"}, {"Twee\nregels", ""}}}},
      {"Leeg", {{}}},
      {"Pakket 3 \u2013 \u2019s-Hertogenbosch", {{{"Wobbler", "4"}}}},
  };
  const auto read = packing_list::parse(packing_list::render(packages, "Week 19 & 20"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->header, "Week 19 & 20");
  EXPECT_EQ(read->packages, packages);
  // A rendered list without packages is still a list: parse returns a value holding none, unlike
  // the nullopt for foreign text.
  const auto none = packing_list::parse(packing_list::render({}, ""));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->packages.empty());
  // The last input has the right heading, but its content row follows no package row and its table
  // is never closed.
  for (const char* other : {"", "<html><body>hello</body></html>",
                            "<table><tr><th  bgcolor=\"yellow\">Something else</th></tr></table>",
                            "<th  bgcolor=\"yellow\">Duvo Pakket Inhoud x</th><tbody><tr ><td>a</td><td>b</td>"}) {
    EXPECT_FALSE(packing_list::parse(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace duvo
