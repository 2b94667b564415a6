#include "pkg_core/platform/real_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "pkg_core/platform/executable_lookup.h"
#include "pkg_core/testing/environment.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("duvo-core-" + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void writeFile(const fs::path& p, const std::string& text, fs::perms perms) {
  std::ofstream(p) << text;
  fs::permissions(p, perms);
}

#ifndef _WIN32
// Processes, shell scripts and execute bits: POSIX systems.
TEST(RealPlatform, RunCollectsBothStreamsWithoutDeadlock) {
  RealPlatform p;
  // Far more than a pipe holds, on both streams at once.
  const auto r = p.run("/bin/sh",
                       {"-c",
                        "head -c 3000000 /dev/zero | tr '\\0' o; "
                        "head -c 3000000 /dev/zero | tr '\\0' e >&2; exit 3"},
                       "/");
  EXPECT_EQ(r.out.size(), 3000000u);
  EXPECT_EQ(r.err.size(), 3000000u);
  EXPECT_EQ(r.exitStatus, 3);
}

TEST(RealPlatform, TheChildGetsNoPipeEndsBeyondItsOutputs) {
  RealPlatform p;
  // Descriptors open in the child beyond standard input, output and error: only those that
  // this process itself hands on (inherited from whoever started it), none of the pipes.
  std::string handedOn;
  for (int fd = 3; fd <= 9; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) handedOn += std::to_string(fd) + "\n";
  }
  const auto r = p.run("/bin/sh", {"-c", "for fd in 3 4 5 6 7 8 9; do "
                                         "if { true >&$fd; } 2>/dev/null; then echo $fd; fi; done"},
                       "/");
  EXPECT_EQ(r.out, handedOn);
  EXPECT_EQ(r.exitStatus, 0);
}

TEST(RealPlatform, RunUsesWorkingDirectoryAndPassesArgumentsVerbatim) {
  RealPlatform p;
  TempDir dir;
  const auto r =
      p.run("/bin/sh", {"-c", "pwd; printf '%s\\n' \"$1\"", "sh", "--infilter=\"csv:9\" *"},
            dir.path.string());
  EXPECT_EQ(r.out, fs::canonical(dir.path).string() + "\n--infilter=\"csv:9\" *\n");
}

TEST(RealPlatform, UnstartableProgramNamesIt) {
  RealPlatform p;
  EXPECT_THAT(
      [&] { p.run("/nonexistent/prog", {}, "/"); },
      ::testing::ThrowsMessage<std::system_error>(::testing::HasSubstr("/nonexistent/prog")));
}

TEST(RealPlatform, ExecutableLookupOnRealFiles) {
  RealPlatform p;
  TempDir a, b;
  writeFile(a.path / "tool", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  writeFile(b.path / "tool", "#!/bin/sh\n", fs::perms::owner_all);
  fs::create_directory(a.path / "subfolder");
  const std::string oldPath = std::getenv("PATH");
  testing::setEnv("PATH", b.path.string() + ":/usr/bin");
  EXPECT_EQ(findExecutable(p, "tool", a.path.string()), (b.path / "tool").string());
  EXPECT_EQ(findExecutable(p, "subfolder", a.path.string()), std::nullopt);
  testing::setEnv("PATH", oldPath);
}
#else
TEST(RealPlatform, RunCollectsBothStreamsAndTheExitStatus) {
  RealPlatform p;
  const auto r = p.run("C:\\windows\\system32\\cmd.exe",
                       {"/c", "echo out& echo err 1>&2& exit 3"}, "C:\\");
  EXPECT_THAT(r.out, ::testing::StartsWith("out"));
  EXPECT_THAT(r.err, ::testing::StartsWith("err"));
  EXPECT_EQ(r.exitStatus, 3);
}
#endif

TEST(RealPlatform, FilesDirectoriesAndListing) {
  RealPlatform p;
  TempDir d;
  writeFile(d.path / ".hidden", "x", fs::perms::owner_read);
  EXPECT_TRUE(p.isDirectory(d.path.string()));
  EXPECT_FALSE(p.isFile(d.path.string()));
  EXPECT_TRUE(p.isFile((d.path / ".hidden").string()));
  EXPECT_THAT(p.listDirectory(d.path.string()), ::testing::ElementsAre(".hidden"));
  EXPECT_TRUE(fs::path(p.executablePath()).is_absolute());
  EXPECT_EQ(p.absolutePath("a/../b"), (fs::current_path() / "b").string());
}

TEST(RealPlatform, WriteFileReplacesWholeOrFailsNamingThePath) {
  RealPlatform p;
  TempDir d;
  const std::string file = (d.path / "vorn.html").string();
  p.writeFile(file, "first");
  p.writeFile(file, "second, longer text");
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second, longer text");
  EXPECT_THAT(p.listDirectory(d.path.string()), ::testing::ElementsAre("vorn.html"));
  const std::string missing = (d.path / "no-folder" / "vorn.html").string();
  EXPECT_THAT(
      [&] { p.writeFile(missing, "x"); },
      ::testing::ThrowsMessage<std::filesystem::filesystem_error>(::testing::HasSubstr(missing)));
}

}  // namespace
}  // namespace duvo
