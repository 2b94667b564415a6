/*
 * Checks case-insensitive comparison across several scripts and on invalid UTF-8, and the
 * digits-only test for integers.
 */
#include "pkg_core/extensions/string_extension.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

TEST(StringExtension, EqualsIgnoreCase) {
  struct Case {
    const char* a;
    const char* b;
    bool expected;
  };
  for (const Case& c : {
           Case{"TSV", "tsv", true},
           Case{"", "", true},
           Case{"tsv ", "tsv", false},
           Case{"csv", "tsv", false},
           Case{"tsv", "tsvx", false},
           Case{"ÄB", "äb", true},               // Latin letters with accents
           Case{"ÉCOLE Ÿ", "école ÿ", true},
           Case{"Ä", "a", false},                // case, not accents, is ignored
           Case{"ΑΘΗΝΑ", "αθηνα", true},         // Greek
           Case{"ΟΔΟΣ", "οδοσ", true},           // simple mapping: final sigma stays apart
           Case{"ΟΔΟΣ", "οδος", false},
           Case{"МОСКВА Ё", "москва ё", true},   // Cyrillic
           Case{"İ", "i", true},                 // simple mapping of the dotted capital I
           Case{"\xff\xfe" "A", "\xff\xfe" "a", true},  // stray bytes compare as themselves
           Case{"\xc3", "\xe3", false},
       }) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(StringExtension::equalsIgnoreCase(c.a, c.b), c.expected);
    // Swapping the arguments matters because each side advances by its own byte lengths: "İ" takes
    // two bytes and its match "i" only one.
    EXPECT_EQ(StringExtension::equalsIgnoreCase(c.b, c.a), c.expected);
  }
}

TEST(StringExtension, IsInteger) {
  struct Case {
    const char* text;
    bool expected;
  };
  // Only the characters are judged, not the value: the 30-digit row passes although it fits no
  // 64-bit integer, so a caller must still handle overflow when converting. The last row is a
  // digit outside ASCII, whose UTF-8 bytes all fall outside '0' to '9'.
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
