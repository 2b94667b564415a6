/*
 * Checks, against tables of literal paths, how a path is split into name and extension, rebuilt
 * with another extension or parent, and turned into a file URL, and how the user's cache folder is
 * chosen. The separator is passed in as an argument or set on a fake platform, so Windows and
 * POSIX rules are both exercised on whatever system runs the tests.
 */
#include "pkg_core/extensions/file_extension.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pkg_core/platform/platform.h"
#include "pkg_core/testing/fake_platform.h"

namespace duvo {
namespace {

TEST(FileExtension, GetPathSeparator) {
  struct Case {
    const char* path;
    const char* platform;
    const char* expected;
  };
  // The separator that is foreign to the platform wins as soon as it occurs: "a\b/c" on "/" gives
  // "\", and "C:\a/b" on "\" gives "/". A path without it gets the platform's own.
  for (const Case& c :
       {Case{"/a/b", "/", "/"}, Case{"C:\\a\\b", "/", "\\"}, Case{"a\\b/c", "/", "\\"},
        Case{"plain", "/", "/"}, Case{"C:\\a\\b", "\\", "\\"}, Case{"C:\\a/b", "\\", "/"},
        Case{"plain", "\\", "\\"}}) {
    SCOPED_TRACE(std::string(c.path) + " on " + c.platform);
    EXPECT_EQ(FileExtension::getPathSeparator(c.path, c.platform), c.expected);
  }
}

TEST(FileExtension, GetNameAndExtension) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
  };
  // The extension is what follows the last dot of the name, not of the path, so "/dir.d/file" has
  // none. "name." and "README" both give "", so an empty extension does not tell whether a dot was
  // there.
  for (const Case& c :
       {Case{"/Users/x/report.xlsx", "report.xlsx", "xlsx"},
        Case{"C:\\data\\report.xlsx", "report.xlsx", "xlsx"},
        Case{"report.xlsx", "report.xlsx", "xlsx"}, Case{"/Users/x/", "", ""},
        Case{"archive.tar.gz", "archive.tar.gz", "gz"}, Case{".profile", ".profile", "profile"},
        Case{"name.", "name.", ""}, Case{"README", "README", ""},
        Case{"Report.XLSX", "Report.XLSX", "XLSX"}, Case{"/dir.d/file", "file", ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExtension::getName(c.path, "/"), c.name);
    EXPECT_EQ(FileExtension::getExtension(c.path, "/"), c.extension);
  }
  // On Windows a forward slash is the foreign separator and splits the path.
  EXPECT_EQ(FileExtension::getName("C:/data/report.xlsx", "\\"), "report.xlsx");
  EXPECT_EQ(FileExtension::getName("C:\\data\\report.xlsx", "\\"), "report.xlsx");
}

TEST(FileExtension, ChangeExtension) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  // A bare name comes back with "." as its folder, and a file in the root gets a doubled slash.
  // The new extension may carry its dot or not, and an empty one still leaves the dot: "README"
  // becomes "./README.".
  for (const Case& c :
       {Case{"/tmp/out/report.html", "ods", "/tmp/out/report.ods"},
        Case{"/tmp/out/report.html", ".ods", "/tmp/out/report.ods"},
        Case{"a.b.c", "ods", "./a.b.ods"}, Case{"README", "txt", "./README.txt"},
        Case{"README", "", "./README."},
        Case{"/tmp/out/report.final.html", "ods", "/tmp/out/report.final.ods"},
        Case{"/top.html", "xlsx", "//top.xlsx"}, Case{"rel/dir/v.html", "ods", "rel/dir/v.ods"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExtension::changeExtension(c.path, c.extension, "/"), c.expected);
  }
  EXPECT_EQ(FileExtension::changeExtension("C:\\out\\list.html", "xlsx", "\\"),
            "C:\\out\\list.xlsx");
  EXPECT_EQ(FileExtension::changeExtension("list.html", "ods", "\\"), ".\\list.ods");
}

TEST(FileExtension, WithParentKeepsEverything) {
  EXPECT_EQ(FileExtension::withParent("report.html", "/tmp/out", "/"), "/tmp/out/report.html");
  // The separator is added even when the parent already ends with one; nothing is normalised.
  EXPECT_EQ(FileExtension::withParent("report.html", "/tmp/out/", "/"), "/tmp/out//report.html");
  EXPECT_EQ(FileExtension::withParent("a/b.html", "/tmp", "/"), "/tmp/a/b.html");
  EXPECT_EQ(FileExtension::withParent("vorn.html", "C:\\out", "\\"), "C:\\out\\vorn.html");
}

}  // namespace
}  // namespace duvo

namespace duvo {
namespace {

TEST(Platform, FileUrlsAndCacheFolders) {
  for (const auto& [path, url] : std::vector<std::pair<std::string, std::string>>{
           {"/tmp/plain", "file:///tmp/plain"},
           {"/Users/Zoë Crème/Caches", "file:///Users/Zo%C3%AB%20Cr%C3%A8me/Caches"},
           {"/a#b?c%d\\e", "file:///a%23b%3Fc%25d%5Ce"},
           {"C:\\Users\\Zoë\\北京", "file:///C:/Users/Zo%C3%AB/%E5%8C%97%E4%BA%AC"},
       }) {
    // A backslash becomes a slash only after a drive; in "/a#b?c%d\e" it is an ordinary byte and
    // turns into %5C.
    EXPECT_EQ(fileUrlFromPath(path), url) << path;
  }
  testing::FakePlatform p;
  EXPECT_EQ(userCacheFolder(p), "");
  p.environment = {{"HOME", "/home/u"}};
  EXPECT_EQ(userCacheFolder(p), "/home/u/.cache");
  p.environment["XDG_CACHE_HOME"] = "/var/cache/u";
  EXPECT_EQ(userCacheFolder(p), "/var/cache/u");
  // XDG_CACHE_HOME is still set here, so this also shows that macOS ignores it and builds on HOME.
  p.osKind = OsKind::macOs;
  EXPECT_EQ(userCacheFolder(p), "/home/u/Library/Caches");
  p.osKind = OsKind::windowsOs;
  p.separator = "\\";
  p.environment["LOCALAPPDATA"] = "C:\\Users\\Zoë\\AppData\\Local";
  EXPECT_EQ(userCacheFolder(p), "C:\\Users\\Zoë\\AppData\\Local");
}

}  // namespace
}  // namespace duvo
