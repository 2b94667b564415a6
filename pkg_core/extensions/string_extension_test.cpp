#include "pkg_core/extensions/string_extension.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

TEST(StringExtension, EqualsIgnoreCase) {
  EXPECT_TRUE(StringExtension::equalsIgnoreCase("TSV", "tsv"));
  EXPECT_TRUE(StringExtension::equalsIgnoreCase("", ""));
  EXPECT_FALSE(StringExtension::equalsIgnoreCase("tsv ", "tsv"));
  EXPECT_FALSE(StringExtension::equalsIgnoreCase("csv", "tsv"));
}

TEST(StringExtension, IsInteger) {
  struct Case {
    const char* text;
    bool expected;
  };
  for (const Case& c : {Case{"0", true}, Case{"007", true}, Case{"42", true},
                        Case{"123456789012345678901234567890", true}, Case{"", false},
                        Case{"-1", false}, Case{"1.5", false}, Case{" 1", false}, Case{"1 ", false},
                        Case{"12\n", false}, Case{"٣", false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringExtension::isInteger(c.text), c.expected);
  }
}

}  // namespace
}  // namespace duvo
