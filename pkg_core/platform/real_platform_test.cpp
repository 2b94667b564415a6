#include "pkg_core/platform/real_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "pkg_core/testing/scratch_folder.h"
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "pkg_core/platform/executable_lookup.h"
#include "pkg_core/platform/utf8_paths.h"
#include "pkg_core/testing/environment.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

struct TempDir : testing::ScratchFolder {
  TempDir() : ScratchFolder("duvo-core-") {}
};

// The stream is a temporary, closed at the end of its statement. The text is thus on file before
// the permissions change, which lets a file be made read-only here.
void writeFile(const fs::path& p, const std::string& text, fs::perms perms) {
  std::ofstream(p) << text;
  fs::permissions(p, perms);
}

#ifndef _WIN32
// Processes, shell scripts and execute bits: POSIX systems.
TEST(RealPlatform, RunCollectsBothStreamsWithoutDeadlock) {
  // The shell fills standard output first, then standard error, and holds both open until it
  // exits. A reader that waited for the end of one before touching the other would leave the child
  // stuck on a full pipe.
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
  // The same range and order as the shell loop below, so that the two lists can be compared as
  // text.
  for (int fd = 3; fd <= 9; ++fd) {
    // F_GETFD gives -1 for a descriptor that is not open. One with FD_CLOEXEC is closed when the
    // child's program starts, so it is not expected there.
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
  // After -c and the script, "sh" becomes $0 and the next argument $1. Its quotes, space and star
  // must arrive unchanged, which they would not if the arguments were joined and parsed by a shell
  // again.
  const auto r =
      p.run("/bin/sh", {"-c", "pwd; printf '%s\\n' \"$1\"", "sh", "--infilter=\"csv:9\" *"},
            dir.path.string());
  // The child reports its folder with symbolic links resolved, hence canonical on this side.
  EXPECT_EQ(r.out, fs::canonical(dir.path).string() + "\n--infilter=\"csv:9\" *\n");
}

// A process that is gone, or a zombie that nobody has reaped yet.
bool gone(const std::string& pid) {
  // Where /proc has no entry, either the process is gone or the system has no /proc; signal 0 then
  // tests for existence without sending anything.
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return ::kill(std::stoi(pid), 0) != 0;
  std::string text(std::istreambuf_iterator<char>(stat), {});
  // The text looks like "123 (sleep) Z 1 ...". The name may itself hold spaces or parentheses, so
  // the last ")" is sought; the state letter stands two places after it.
  const auto close = text.rfind(')');
  return close != std::string::npos && text.compare(close + 2, 1, "Z") == 0;
}

TEST(RealPlatform, ATimeLimitEndsTheChildAndWhatItStarted) {
  RealPlatform p;
  using std::chrono::milliseconds;
  // The grandchild keeps the pipes open: it must be ended too, or the run never returns.
  const auto r = p.runWithin("/bin/sh", {"-c", "sleep 600 & echo $!; wait"}, "/", milliseconds(300));
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 128 + SIGKILL);
  // An assertion that stops the test: the first line of output is the grandchild's process id, and
  // gone() could not turn an empty text into a number.
  ASSERT_FALSE(r.out.empty());
  const std::string grandchild = r.out.substr(0, r.out.find('\n'));
  // A killed process may take a moment to disappear, so look up to 100 times, 10 ms apart: about
  // one second in all.
  for (int i = 0; i < 100 && !gone(grandchild); ++i) ::usleep(10'000);
  EXPECT_TRUE(gone(grandchild)) << grandchild;
  // Within its limit a child runs as without one.
  const auto quick = p.runWithin("/bin/sh", {"-c", "echo done; exit 4"}, "/", std::chrono::minutes(1));
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(quick.out, "done\n");
  EXPECT_EQ(quick.exitStatus, 4);
}

TEST(RealPlatform, ProcessesThatEndWhileTheyAreListedAreSkipped) {
  // Short-lived processes with the argument come and go while they are looked for: one that
  // ends between its listing and its reading is passed over, never an error.
  RealPlatform p;
  const std::string marker = "duvo-fleeting-" + std::to_string(::getpid());
  const std::string loop = "timeout 3 sh -c 'while :; do /bin/true " + marker + "; done' >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(loop.c_str()), 0);
  int seen = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    std::vector<long> found;
    ASSERT_NO_THROW(found = p.processesWithArgument(marker));
    for (long id : found) {
      ASSERT_NO_THROW((void)p.processStart(id));
      ++seen;
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(RealPlatform, ALockFileIsHeldAgainstThisProcessAndOthers) {
  RealPlatform p;
  TempDir d;
  const std::string file = (d.path / "profile-1.lock").string();
  auto held = p.tryLockFile(file);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(p.tryLockFile(file), nullptr);
  // Another process cannot take it either (flock(1) fails at once with -n).
  if (fs::exists("/usr/bin/flock")) {
    EXPECT_EQ(p.run("/usr/bin/flock", {"-n", file, "true"}, "/").exitStatus, 1);
  }
  held.reset();
  EXPECT_NE(p.tryLockFile(file), nullptr);
  if (fs::exists("/usr/bin/flock")) {
    EXPECT_EQ(p.run("/usr/bin/flock", {"-n", file, "true"}, "/").exitStatus, 0);
  }
}

#ifndef _WIN32
// A folder's lock file, taken through the folder opened: every user of the folder's group may
// take it (whatever the umask), and a link or a fifo at its name is refused at once.
TEST(RealPlatform, AFolderLockFileEveryPlannerCanTake) {
  RealPlatform p;
  TempDir d;
  const auto folder = p.openFolder(d.path.string());
  const mode_t was = ::umask(077);
  auto held = folder->tryLockFile(".duvo-folder.lock");
  ::umask(was);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(fs::status(d.path / ".duvo-folder.lock").permissions() & fs::perms::group_all,
            fs::perms::group_read | fs::perms::group_write);
  EXPECT_EQ(folder->tryLockFile(".duvo-folder.lock"), nullptr);  // held
  auto whole = folder->tryLock();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(folder->tryLock(), nullptr);

  ASSERT_EQ(::mkfifo((d.path / "fifo.lock").c_str(), 0666), 0);
  fs::create_symlink(d.path / "elsewhere", d.path / "link.lock");
  for (const char* name : {"fifo.lock", "link.lock"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(folder->tryLockFile(name), fs::filesystem_error);
  }
  EXPECT_FALSE(fs::exists(d.path / "elsewhere"));
}

// A private folder made through the folder opened is this user's alone, and a file linked or
// copied into it is never read through a link.
TEST(RealPlatform, APrivateFolderAndWhatIsLinkedIntoIt) {
  RealPlatform p;
  TempDir d;
  const auto folder = p.openFolder(d.path.string());
  const auto mine = folder->makeFolder(".run-");
  EXPECT_EQ(fs::status(mine->path()).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(d.path / "list.html") << "the list";
  folder->linkInto("list.html", *mine, "kept");
  EXPECT_EQ(mine->readFile("kept", 100), "the list");
  fs::create_symlink(d.path / "list.html", d.path / "link.html");
  EXPECT_THROW(folder->linkInto("link.html", *mine, "linked"), fs::filesystem_error);
  EXPECT_THROW(folder->linkInto("list.html", *mine, "kept"), fs::filesystem_error);  // never over
  // Across file systems, a copy (the temporary folder may be another one; then it is a link).
  const auto other = p.openFolder(fs::temp_directory_path().string())->makeFolder("duvo-core-copy-");
  folder->linkInto("list.html", *other, "copy");
  EXPECT_EQ(other->readFile("copy", 100), "the list");
  p.removeAll(other->path());
}
#endif

TEST(RealPlatform, UnstartableProgramNamesIt) {
  RealPlatform p;
  // A program that cannot start is an exception, not a result with an exit status as a shell would
  // give.
  EXPECT_THAT(
      [&] { p.run("/nonexistent/prog", {}, "/"); },
      ::testing::ThrowsMessage<std::system_error>(::testing::HasSubstr("/nonexistent/prog")));
}

TEST(RealPlatform, ExecutableLookupOnRealFiles) {
  RealPlatform p;
  TempDir a, b;
  // No execute bit: the lookup must pass over this file and find the one in b through PATH.
  writeFile(a.path / "tool", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  writeFile(b.path / "tool", "#!/bin/sh\n", fs::perms::owner_all);
  // Folders normally carry execute bits too, so the bit alone must not make one count as a
  // program.
  fs::create_directory(a.path / "subfolder");
  // Copied into a string, because the pointer from getenv may not survive the change of PATH.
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
  // Only the start is compared, as cmd's echo adds a line end and may keep the space before the
  // redirection.
  EXPECT_THAT(r.out, ::testing::StartsWith("out"));
  EXPECT_THAT(r.err, ::testing::StartsWith("err"));
  EXPECT_EQ(r.exitStatus, 3);
}
#endif

// Every path is UTF-8 text, with letters inside and outside the ANSI code page of a Windows
// machine: files, folders, listing, writing, temporary folders and the executable lookup.
TEST(RealPlatform, PathsAreUtf8Text) {
  RealPlatform p;
  TempDir d;
  const std::u8string base = d.path.u8string();
  const std::string root(base.begin(), base.end());
  const std::string sep = p.pathSeparator();
  const std::string dir = root + sep + "Crème – Gdańsk 北京 wk 21";
  p.createDirectories(dir + sep + "bin");
  EXPECT_TRUE(p.isDirectory(dir));
  const std::string book = dir + sep + "Zoë's lijst.html";
  p.writeFile(book, "<table/>");
  EXPECT_TRUE(p.isFile(book));
  EXPECT_TRUE(p.fileStamp(book).has_value());
  EXPECT_EQ(p.fileStamp(book)->size, 8u);
  std::vector<std::string> names = p.listDirectory(dir);
  // A listing has no promised order. Sorted by bytes, the capital "Z" comes before the small "b".
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ::testing::ElementsAre("Zoë's lijst.html", "bin"));
  // Neither x nor its path through ".." has to exist: "bin/../x" becomes "x" by its text.
  EXPECT_EQ(p.absolutePath(dir + sep + "bin" + sep + ".." + sep + "x"), dir + sep + "x");
  auto lock = p.tryLockFile(dir + sep + "profile-1.lock");
  EXPECT_NE(lock, nullptr);
  lock.reset();
  // A program in such a folder is found on a PATH that holds it.
#ifdef _WIN32
  const std::string tool = dir + sep + "bin" + sep + "tool.exe";
  fs::copy_file(pathFromUtf8(p.executablePath()), pathFromUtf8(tool));
  const std::string listSep = ";";
#else
  const std::string tool = dir + sep + "bin" + sep + "tool";
  writeFile(pathFromUtf8(tool), "#!/bin/sh\n", fs::perms::owner_all);
  const std::string listSep = ":";
#endif
  const auto oldPath = p.env("PATH").value_or("");
  testing::setEnvUtf8("PATH", dir + sep + "bin" + listSep + oldPath);
  EXPECT_EQ(p.env("PATH").value_or("").substr(0, dir.size()), dir);
  EXPECT_EQ(findExecutable(p, "tool", std::nullopt), tool);
  testing::setEnvUtf8("PATH", oldPath);
  // A child starts in such a folder.
#ifdef _WIN32
  EXPECT_EQ(p.run("C:\\windows\\system32\\cmd.exe", {"/c", "exit 7"}, dir).exitStatus, 7);
#else
  EXPECT_EQ(p.run("/bin/sh", {"-c", "pwd"}, dir).out, fs::canonical(pathFromUtf8(dir)).string() + "\n");
#endif
  const std::string temp = p.makeTemporaryFolder("duvo-é-");
  EXPECT_TRUE(p.isDirectory(temp));
  p.removeAll(temp);
  EXPECT_FALSE(p.isDirectory(temp));
}

TEST(RealPlatform, FilesDirectoriesAndListing) {
  RealPlatform p;
  TempDir d;
  writeFile(d.path / ".hidden", "x", fs::perms::owner_read);
  EXPECT_TRUE(p.isDirectory(d.path.string()));
  EXPECT_FALSE(p.isFile(d.path.string()));
  EXPECT_TRUE(p.isFile((d.path / ".hidden").string()));
  // The entries "." and ".." are not listed, but hidden files are.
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
  // Nothing else may be left in the folder, such as a helper file from the replacing.
  EXPECT_THAT(p.listDirectory(d.path.string()), ::testing::ElementsAre("vorn.html"));
  const std::string missing = (d.path / "no-folder" / "vorn.html").string();
  EXPECT_THAT(
      [&] { p.writeFile(missing, "x"); },
      ::testing::ThrowsMessage<std::filesystem::filesystem_error>(::testing::HasSubstr(missing)));
}

#ifndef _WIN32
// A missing or unwritable folder for temporary files is named, with the variable that named it.
TEST(RealPlatform, TheTemporaryFolderIsNamedWhenItFails) {
  const char* before = std::getenv("TMPDIR");
  // Copied before setenv can invalidate the pointer. The pointer's being null is still used below
  // to tell an unset variable from an empty one.
  const std::string saved = before ? before : "";
  ::setenv("TMPDIR", "/nonexistent/duvo-tmp", 1);
  RealPlatform platform;
  EXPECT_THAT([&] { platform.makeTemporaryFolder("x-"); },
              ::testing::ThrowsMessage<std::filesystem::filesystem_error>(::testing::HasSubstr(
                  "the folder for temporary files (TMPDIR=/nonexistent/duvo-tmp) is not there")));
  if (before) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}
#endif

}  // namespace
}  // namespace duvo
