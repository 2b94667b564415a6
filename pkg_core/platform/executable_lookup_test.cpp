/*
 * Drives the program lookup on a fake platform whose environment, files and executables are set by
 * hand, so search order and Windows rules can be checked without touching the disk.
 */
#include "pkg_core/platform/executable_lookup.h"

#include <gtest/gtest.h>

#include "pkg_core/testing/fake_platform.h"

namespace duvo {
namespace {

using testing::FakePlatform;

TEST(ExecutableLookup, GivenDirectoriesComeBeforePath) {
  FakePlatform p;
  p.environment["PATH"] = "/bin:/usr/bin";
  p.executables = {"/usr/bin/soffice", "/opt/lo/soffice"};
  EXPECT_EQ(findExecutable(p, "soffice", "/opt/lo:/usr/local/bin"), "/opt/lo/soffice");
  EXPECT_EQ(findExecutable(p, "soffice"), "/usr/bin/soffice");
  EXPECT_EQ(findExecutable(p, "missing", "/opt/lo"), std::nullopt);
}

TEST(ExecutableLookup, NeedsExecuteBitOnUnix) {
  FakePlatform p;
  p.environment["PATH"] = "/a:/b";
  p.files = {"/a/tool"};
  p.executables = {"/b/tool"};
  EXPECT_EQ(findExecutable(p, "tool"), "/b/tool");
}

TEST(ExecutableLookup, NameWithDirectoryFindsNothing) {
  FakePlatform p;
  p.environment["PATH"] = "/bin";
  // Both paths exist as executables, so the empty result can only come from rejecting the
  // separator in the name.
  p.executables = {"/bin/x/tool", "/bin/tool"};
  EXPECT_EQ(findExecutable(p, "x/tool"), std::nullopt);
}

TEST(ExecutableLookup, PathDirectoriesAreNotSearchedTwice) {
  FakePlatform p;
  p.environment["PATH"] = "/a:/b:/a";
  EXPECT_EQ(findExecutable(p, "tool", "/b"), std::nullopt);
  // The list "/b", "/a", "/b", "/a" shrinks to "/b", "/a", with one probe for each.
  EXPECT_EQ(p.lookups, 2);
}

TEST(ExecutableLookup, WindowsTriesExtensions) {
  FakePlatform p;
  p.osKind = OsKind::windowsOs;
  p.separator = "\\";
  p.environment["PATH"] = "C:\\Tools;C:\\Other";
  p.files = {"C:\\Tools\\pdfinfo.exe", "C:\\Other\\run.CMD", "C:\\Other\\run.cmd",
             "C:\\Tools\\plain"};
  EXPECT_EQ(findExecutable(p, "pdfinfo"), "C:\\Tools\\pdfinfo.exe");
  // Without PATHEXT: .exe, .bat, .cmd, .com, in that order.
  EXPECT_EQ(findExecutable(p, "run"), "C:\\Other\\run.cmd");
  // PATHEXT is lower-cased before use.
  p.environment["PATHEXT"] = ".COM;.CMD";
  // The extensions become ".com" and ".cmd", so "run.com" is tried first in each directory and the
  // result ends in ".cmd", although "run.CMD" is listed too.
  EXPECT_EQ(findExecutable(p, "run"), "C:\\Other\\run.cmd");
  // No extension matches in C:\Tools, so the bare name is tried there before moving on to
  // C:\Other.
  EXPECT_EQ(findExecutable(p, "plain"), "C:\\Tools\\plain");
  EXPECT_EQ(findExecutable(p, "soffice.exe", "C:\\Program Files\\LibreOffice\\program"),
            std::nullopt);
  p.files.insert("C:\\Program Files\\LibreOffice\\program\\soffice.exe");
  // A name that already has its extension is first tried as "soffice.exe.com" and
  // "soffice.exe.cmd", then as it stands.
  EXPECT_EQ(findExecutable(p, "soffice.exe", "C:\\Program Files\\LibreOffice\\program"),
            "C:\\Program Files\\LibreOffice\\program\\soffice.exe");
  // On Windows a forward slash also marks a directory part, though the platform's separator is the
  // backslash.
  EXPECT_EQ(findExecutable(p, "bin/pdfinfo"), std::nullopt);
}

}  // namespace
}  // namespace duvo
