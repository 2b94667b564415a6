/*
 * Carries out file, folder, lock, console and child-process work on Linux, macOS and Windows,
 * choosing the system calls at compile time. Paths and text come in and go out as UTF-8 and are
 * turned into native form where a call needs it. The simple file questions answer false or nothing
 * on an error, while the calls that change files throw an error naming the path; removeAll is the
 * exception and stays silent. A plain run is a limited run with a limit of zero: runWithin starts
 * the child, drains its two output pipes, ends it on a timeout or stop, and collects its status.
 * Calls share no state here: each opens and closes what it needs, except a lock, which lasts as
 * long as the object returned for it.
 */
#include "pkg_core/platform/real_platform.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#include <sys/sysctl.h>
#include <sys/types.h>

#include <cstring>
#include <string_view>
#endif

#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/platform/utf8_paths.h"

#if !defined(_WIN32)
// POSIX leaves this declaration to the program. runWithin passes it on, so a child gets our
// environment unchanged.
extern char** environ;
#endif

namespace duvo {

namespace fs = std::filesystem;

#ifndef _WIN32
// What a stat tells of a file as a stamp (in real_folder.cpp, beside the folder entries).
FileStamp stampOf(const struct stat& info);
#endif

#if defined(__linux__)
namespace {
// A small file of /proc, whole, or empty where it cannot be read. The process may end while
// it is read (read() then fails with ESRCH), which a file stream would throw for.
std::string procFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  // Files of /proc report no useful size, so the text is read in chunks until read() gives 0.
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      text.clear();
      break;
    }
    // The limit is tested before the append, so the text ends at one chunk past 1 MiB at most
    // (1048576 + 4096 bytes). What lies beyond is dropped without an error.
    if (got == 0 || text.size() > (1u << 20)) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}
}  // namespace
#endif

OsKind RealPlatform::os() const {
#if defined(__linux__)
  return OsKind::linuxOs;
#elif defined(__APPLE__)
  return OsKind::macOs;
#elif defined(_WIN32)
  return OsKind::windowsOs;
#else
  return OsKind::otherOs;
#endif
}

std::optional<std::string> RealPlatform::env(std::string_view name) const {
#ifdef _WIN32
  // The wide lookup keeps characters that the process's narrow code page could not hold.
  const wchar_t* value = ::_wgetenv(wideFromUtf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return utf8FromWide(value);
#else
  // A string_view need not end in a NUL, which getenv relies on, so the name is copied first. A
  // variable set to nothing gives an empty string, an unset one gives nullopt.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

// Symbolic links are followed, so a link to a regular file counts. A missing path or a failed
// lookup reads as false and does not throw.
bool RealPlatform::isFile(const std::string& path) const {
  std::error_code ec;
  return fs::is_regular_file(pathFromUtf8(path), ec);
}

// One execute bit for owner, group or others is enough. It need not be the one that applies to the
// current user, so true does not promise that a start will succeed.
bool RealPlatform::isExecutableFile(const std::string& path) const {
  std::error_code ec;
  const auto status = fs::status(pathFromUtf8(path), ec);
  if (ec || !fs::is_regular_file(status)) return false;
  using fs::perms;
  return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
         perms::none;
}

bool RealPlatform::isDirectory(const std::string& path) const {
  std::error_code ec;
  return fs::is_directory(pathFromUtf8(path), ec);
}

std::optional<FileStamp> RealPlatform::fileStamp(const std::string& path) const {
#ifdef _WIN32
  const fs::path file = pathFromUtf8(path);
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  FileStamp stamp;
  stamp.regularFile = fs::is_regular_file(status);
  // Only a regular file has a size that means the same everywhere; for a folder the field keeps
  // its initial value.
  if (stamp.regularFile) stamp.size = fs::file_size(file, ec);
  const auto written = fs::last_write_time(file, ec);
  if (!ec) {
    // Counted from 1970, as on the other systems (the file clock counts from 1601 here).
    stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::file_clock::to_sys(written).time_since_epoch())
                           .count();
  }
  return stamp;
#else
  struct stat info {};
  // stat follows links, so the stamp is that of the link's target, and a dangling link gives
  // nullopt.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return stampOf(info);
#endif
}

// Gives bare names, not paths, of entries of every kind, in whatever order the system hands them
// out. The entries "." and ".." are left out, and a folder that cannot be opened throws.
std::vector<std::string> RealPlatform::listDirectory(const std::string& path) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(pathFromUtf8(path))) {
    names.push_back(utf8FromPath(entry.path().filename()));
  }
  return names;
}

std::string RealPlatform::executablePath() const {
#if defined(__linux__)
  // The kernel keeps this link pointing at the running program, however it was started.
  return utf8FromPath(fs::read_symlink("/proc/self/exe"));
#elif defined(__APPLE__)
  uint32_t size = 0;
  // With no room given, the first call only stores the needed size, the closing NUL included; the
  // second call fills the buffer.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  _NSGetExecutablePath(buffer.data(), &size);
  // Passing c_str() cuts the text at its first NUL, so padding in the buffer does not become part
  // of the path. canonical then resolves links and needs the file to exist.
  return utf8FromPath(fs::canonical(buffer.c_str()));
#elif defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // n counts the characters without the closing NUL; the unused rest of the buffer must go before
  // it is made a path.
  buffer.resize(n);
  return utf8FromPath(fs::canonical(fs::path(buffer)));
#else
  return {};
#endif
}

std::string RealPlatform::pathSeparator() const {
  return std::string(platformPathSeparator());
}

// Starts from the current folder for a relative path and tidies the text without looking at the
// disk, so the path need not exist. "/a/link/../b" becomes "/a/b" even where link leads somewhere
// else.
std::string RealPlatform::absolutePath(const std::string& path) const {
  return utf8FromPath(fs::absolute(pathFromUtf8(path)).lexically_normal());
}

// Writes the bytes beside the target and then renames, so that a reader finds either the old
// content or the new, not a half-written file. The temporary name stays in the same folder because
// a rename works only within one file system.
void RealPlatform::writeFile(const std::string& path, std::string_view bytes) {
  const fs::path target = pathFromUtf8(path);
  fs::path temp = target;
  temp += ".partial";
  {
    // Streams do not report a system error code themselves. Clearing errno first keeps an older
    // failure from being blamed; where nothing set it, EIO stands in.
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw fs::filesystem_error(
          "cannot write file", target,
          std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so a full disk may show only here. The stream is
    // therefore tested after the close.
    out.close();
    if (!out) {
      // Taken before the removal below, which may change errno.
      const int error = errno != 0 ? errno : EIO;
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw fs::filesystem_error("cannot write file", target,
                                 std::error_code(error, std::generic_category()));
    }
  }
  std::error_code ec;
  // Replaces a target that exists already. If it fails, the old target is left as it was and only
  // the partial file is removed.
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw fs::filesystem_error("cannot write file", target, ec);
  }
}

void RealPlatform::writeOut(std::string_view text) {
  // Written by length, so NUL bytes inside the text go out too. The flush makes text without a
  // newline appear at once and ahead of anything a child prints later.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Asks on the error stream, so that redirected standard output stays free of the prompt, and reads
// one line with echo turned off. An empty string means that Enter alone was pressed; nullopt means
// that there is no terminal to ask on, or that input ended before an answer.
std::optional<std::string> RealPlatform::askHidden(std::string_view prompt) {
#ifdef _WIN32
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // Only a console has a mode, so this also turns away input that comes from a pipe or a file.
  if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) return std::nullopt;
  writeErr(prompt);
  ::SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  std::wstring line;
  wchar_t c = 0;
  DWORD got = 0;
  bool ended = false;
  while (::ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1) {
    if (c == L'\n') break;
    // A console line ends in a carriage return and a newline; neither belongs to the answer.
    if (c != L'\r') line += c;
    if (line.size() > 4096) break;
  }
  ended = got == 0;
  ::SetConsoleMode(in, mode);
  writeErr("\n");
  std::string text = utf8FromWide(line);
  std::fill(line.begin(), line.end(), L'\0');
  if (ended && text.empty()) return std::nullopt;
  return text;
#else
  if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
  struct termios old {};
  // The old settings are kept whole, so that the terminal can be put back exactly as it was found.
  if (::tcgetattr(STDIN_FILENO, &old) != 0) return std::nullopt;
  struct termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The newline of Enter is still shown although other keys are not. That is why only the path
  // where input ended writes a newline of its own.
  quiet.c_lflag |= ECHONL;
  writeErr(prompt);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::string line;
  bool ended = true;
  char c = 0;
  for (;;) {
    // One byte at a time straight from the descriptor, so that nothing after the newline is taken
    // from whoever reads the input next.
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got != 1) break;  // the end, or a signal that stops the program
    if (c == '\n') {
      ended = false;
      break;
    }
    // Bytes past 4096 are read and dropped up to the newline; left in the input, they would be
    // taken as the next answer.
    if (line.size() < 4096) line += c;
  }
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  // Without a newline the line was never confirmed, so even a partly typed answer is discarded.
  if (ended) {
    writeErr("\n");
    std::fill(line.begin(), line.end(), '\0');
    return std::nullopt;
  }
  return line;
#endif
}

void RealPlatform::writeErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void RealPlatform::createDirectories(const std::string& path) {
  fs::create_directories(pathFromUtf8(path));
}

std::string RealPlatform::makeTemporaryFolder(const std::string& prefix) {
  // The folder for temporary files is named in a failure, with where it came from.
  std::error_code ec;
  // The error is held back until the variable behind the folder is known, so that the message can
  // name both.
  const fs::path temp = fs::temp_directory_path(ec);
  const char* variable = nullptr;
  // This serves only the message: the folder has been chosen already by the call above. The first
  // variable that is set is named, for example " (TMPDIR=/scratch)".
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    if (env(name)) {
      variable = name;
      break;
    }
  }
  const std::string named = variable ? std::string(" (") + variable + "=" + *env(variable) + ")" : "";
  if (ec) {
    throw fs::filesystem_error("the folder for temporary files" + named + " is not there", ec);
  }
  try {
    return makeFolderIn(utf8FromPath(temp), prefix);
  } catch (const fs::filesystem_error& e) {
    // Thrown again with the same error code, but in words that tell the user which setting to look
    // at.
    throw fs::filesystem_error("cannot write in the folder for temporary files" + named, temp, e.code());
  }
}

// Makes a folder with a fresh random name inside parent, which must exist, and returns its path.
// The caller owns the folder and has to remove it.
std::string RealPlatform::makeFolderIn(const std::string& parent, const std::string& prefix) {
  const fs::path base = pathFromUtf8(parent);
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    // Two numbers of eight hexadecimal digits each make 16 characters, and the closing NUL makes
    // 17.
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    const fs::path folder = base / pathFromUtf8(prefix + suffix);
    std::error_code ec;
    // A new folder only: one that exists already (made by someone else) is never taken.
    if (fs::create_directory(folder, ec)) {
#ifndef _WIN32
      // Private, yet still giving its files what the parent gives new files: the group of a
      // set-group-id folder (the bit kept) and its default access list (untouched by a mode).
      const bool setGroup = (fs::status(folder, ec).permissions() & fs::perms::set_gid) != fs::perms::none;
      // The mode is replaced, not added to: 0700, or 02700 under a set-group-id parent. Setting
      // owner_all alone would drop the inherited bit.
      fs::permissions(folder, fs::perms::owner_all | (setGroup ? fs::perms::set_gid : fs::perms::none), ec);
#endif
      return utf8FromPath(folder);
    }
    // create_directory returns false with no error when the name is taken, and then another name
    // is tried. A real error throws at once, and so does the 101st taken name (attempts 0 to 100).
    if (ec || attempt == 100) {
      throw fs::filesystem_error("cannot make a folder", folder,
                                 ec ? ec : std::make_error_code(std::errc::file_exists));
    }
  }
}

void RealPlatform::renameFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // Written through: the rename is on the disk when the call returns.
  if (!MoveFileExW(pathFromUtf8(from).c_str(), pathFromUtf8(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw fs::filesystem_error("cannot replace file", pathFromUtf8(to),
                               std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
#else
  std::error_code ec;
  // On POSIX systems an existing target is replaced in one step, so the name is never absent in
  // between. Both paths must lie on the same file system.
  fs::rename(pathFromUtf8(from), pathFromUtf8(to), ec);
  if (ec) throw fs::filesystem_error("cannot replace file", pathFromUtf8(to), ec);
#endif
}

// Tries a hard link first, which takes no time or space for the content. The two names then share
// one file, so a later write in place through either shows in both; replacing one by a rename does
// not touch the other.
void RealPlatform::linkOrCopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_hard_link(pathFromUtf8(from), pathFromUtf8(to), ec);
  if (!ec) return;
  ec.clear();
  // Reached when linking fails, as it does across file systems or when the target name exists. The
  // copy overwrites such a target.
  fs::copy_file(pathFromUtf8(from), pathFromUtf8(to), fs::copy_options::overwrite_existing, ec);
  if (ec) throw fs::filesystem_error("cannot keep a copy of", pathFromUtf8(from), ec);
}

std::optional<std::string> RealPlatform::readFileStart(const std::string& path,
                                                       std::size_t maxBytes) const {
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  // The whole of maxBytes is allocated before reading, whatever the file's size, so callers should
  // keep it modest.
  std::string bytes(maxBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(maxBytes));
  // Reaching the end early sets the fail bit but not the bad bit, so a short file is no error.
  // Asking for 512 bytes of a 20-byte file gives 20, and an empty file gives an empty string
  // rather than nullopt.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Takes a single file or a whole folder tree. A link is removed itself, not what it points to, and
// a missing path counts as done.
void RealPlatform::removeAll(const std::string& path) noexcept {
  std::error_code ignored;
  fs::remove_all(pathFromUtf8(path), ignored);
}

ProcessResult RealPlatform::run(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory) {
  // Zero stands for no limit in runWithin, so this waits as long as the child takes.
  return runWithin(program, args, workingDirectory, std::chrono::milliseconds::zero());
}

// Finds the current user's other processes that were given this exact text as one whole argument;
// the program name does not count. The list is a snapshot, so a process in it may have ended by
// the time the caller uses its id.
std::vector<long> RealPlatform::processesWithArgument(const std::string& argument) const {
  std::vector<long> found;
#if defined(__linux__)
  // /proc/<id>/cmdline holds a process's arguments, each ended by a NUL byte.
  std::error_code error;
  const long self = static_cast<long>(::getpid());
  // Both the opening and the stepping report through the error code. A failure ends the search
  // with what was found so far.
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // In /proc the folders named by digits alone are the processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const long id = std::strtol(name.c_str(), nullptr, 10);
    struct stat owner {};
    if (id == self || ::stat(it->path().c_str(), &owner) != 0 || owner.st_uid != ::getuid()) continue;
    const std::string text = procFile((it->path() / "cmdline").string());
    std::size_t start = text.find('\0');  // past the program itself
    // start stays on the NUL before the argument being compared. In "app", "-x", "file", each
    // ended by a NUL, start is 3 and end is 6, so the 2 characters from 4 are compared. The last
    // NUL has nothing after it and ends the loop.
    while (start != std::string::npos && start + 1 < text.size()) {
      const std::size_t end = text.find('\0', start + 1);
      // Text that was cut off has no closing NUL; its last piece then runs to the end of the text.
      if (text.compare(start + 1, (end == std::string::npos ? text.size() : end) - start - 1, argument) == 0) {
        found.push_back(id);
        break;
      }
      start = end;
    }
  }
#elif defined(__APPLE__)
  // The user's processes, then each one's arguments: KERN_PROCARGS2 gives argc, the
  // executable's path, NUL padding, and the arguments, each ended by a NUL byte.
  int byUser[4] = {CTL_KERN, KERN_PROC, KERN_PROC_UID, static_cast<int>(::getuid())};
  std::size_t size = 0;
  // The first call, with no buffer, only asks how much room the list needs.
  if (::sysctl(byUser, 4, nullptr, &size, nullptr, 0) != 0) return found;
  // Sixteen spare entries leave room for processes that start between the two calls. The resize
  // after the second call drops the entries that were not filled.
  std::vector<struct kinfo_proc> processes(size / sizeof(struct kinfo_proc) + 16);
  size = processes.size() * sizeof(struct kinfo_proc);
  if (::sysctl(byUser, 4, processes.data(), &size, nullptr, 0) != 0) return found;
  processes.resize(size / sizeof(struct kinfo_proc));
  int argumentsMax = 0;
  std::size_t length = sizeof argumentsMax;
  int maxName[2] = {CTL_KERN, KERN_ARGMAX};
  if (::sysctl(maxName, 2, &argumentsMax, &length, nullptr, 0) != 0 || argumentsMax <= 0)
    argumentsMax = 1 << 20;
  std::vector<char> buffer(static_cast<std::size_t>(argumentsMax));
  for (const struct kinfo_proc& process : processes) {
    const pid_t id = process.kp_proc.p_pid;
    if (id <= 0 || id == ::getpid()) continue;
    int argumentsOf[3] = {CTL_KERN, KERN_PROCARGS2, id};
    std::size_t filled = buffer.size();
    // Fails for a process that has ended meanwhile or may not be looked into; such a process is
    // passed over.
    if (::sysctl(argumentsOf, 3, buffer.data(), &filled, nullptr, 0) != 0 || filled < sizeof(int)) continue;
    int count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    const std::string_view all(buffer.data(), filled);
    std::size_t at = all.find('\0', sizeof count);  // past the executable's path
    if (at == std::string_view::npos) continue;
    at = all.find_first_not_of('\0', at);
    // The environment follows the arguments in the same buffer. Stopping at count keeps a
    // variable's text from passing for an argument, and i > 0 leaves out the program's own name.
    for (int i = 0; i < count && at != std::string_view::npos && at < all.size(); ++i) {
      const std::size_t end = std::min(all.find('\0', at), all.size());
      if (i > 0 && all.substr(at, end - at) == argument) {
        found.push_back(static_cast<long>(id));
        break;
      }
      at = end + 1;
    }
  }
#else
  (void)argument;  // other systems do not say here which arguments a process has
#endif
  return found;
}

std::string RealPlatform::hostName() const {
#ifdef _WIN32
  return env("COMPUTERNAME").value_or("");
#else
  // Zero-filled with one byte held back, so the name ends in a NUL even where the system cuts it
  // short without one.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
#endif
}

long RealPlatform::processId() const {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(::getpid());
#endif
}

// Tells an empty answer apart from no answer: where this is false, processesWithArgument always
// returns an empty list and processStart always returns nullopt.
bool RealPlatform::tellsProcesses() const {
#if defined(__linux__) || defined(__APPLE__)
  return true;
#else
  return false;
#endif
}

// Together with the id, this tells a process from a later one that was given the same id. The unit
// differs by system, ticks since boot on Linux and microseconds since 1970 on macOS, so values
// should be compared only with others from the same machine.
std::optional<std::uint64_t> RealPlatform::processStart(long id) const {
  if (id <= 0) return std::nullopt;
#if defined(__linux__)
  // The 22nd field of /proc/<id>/stat: clock ticks from the boot to the process's start.
  const std::string text = procFile("/proc/" + std::to_string(id) + "/stat");
  // Field 2 is the command name in parentheses, which may itself hold spaces and parentheses, so
  // only the last ')' surely ends it. In "7 (a) b) S 1" that is position 7, and two further on
  // stands S, field 3.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
  std::size_t at = close + 2;  // field 3 on
  // Nineteen steps, each past one space, lead from field 3 to field 22.
  for (int field = 3; field < 22; ++field) {
    at = text.find(' ', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  try {
    return static_cast<std::uint64_t>(std::stoull(text.substr(at, text.find(' ', at) - at)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
#elif defined(__APPLE__)
  int name[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(id)};
  struct kinfo_proc info {};
  std::size_t size = sizeof info;
  // An id that no process has gives success with a size of 0, not an error.
  if (::sysctl(name, 4, &info, &size, nullptr, 0) != 0 || size == 0) return std::nullopt;
  const timeval started = info.kp_proc.p_starttime;
  // Seconds and microseconds are joined in one number: 2 s and 5 µs give 2000005.
  return static_cast<std::uint64_t>(started.tv_sec) * 1000000u + static_cast<std::uint64_t>(started.tv_usec);
#else
  return std::nullopt;
#endif
}

// Ends this one process by force, without waiting for it to be gone and without touching what it
// started. A process that is already gone, or that we may not end, is passed over silently.
void RealPlatform::endProcess(long id) noexcept {
  // For kill(), 0 means our own process group and negative numbers mean other groups or every
  // process we may signal, so such ids must not get through.
  if (id <= 0) return;
#ifdef _WIN32
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id))) {
    TerminateProcess(process, 1);
    CloseHandle(process);
  }
#else
  ::kill(static_cast<pid_t>(id), SIGKILL);
#endif
}

#if !defined(_WIN32)
namespace {

// Closes a pipe end when it goes out of scope. One owner: it moves, never copies.
struct Fd {
  // -1 means that nothing is owned; a moved-from or reset object holds it and closes nothing.
  int fd = -1;
  explicit Fd(int fd) : fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it should keep.
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  // May be called again without harm, since the number is forgotten after the first close. A
  // second close could hit a descriptor that has been reused since.
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The code is a parameter because posix_spawn returns its error instead of setting errno.
[[noreturn]] void throwErrno(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

// A pipe whose ends are closed on exec, the POSIX way (pipe2 is not on macOS): the child gets
// only the ends that the spawn's file actions copy onto its standard output and error.
bool closeOnExecPipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    const int flags = ::fcntl(fds[i], F_GETFD);
    if (flags < 0 || ::fcntl(fds[i], F_SETFD, flags | FD_CLOEXEC) < 0) {
      // The closes may change errno, which the caller reads to say why the pipe could not be made.
      const int saved = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      errno = saved;
      return false;
    }
  }
  return true;
}

// An flock on an open file: released when the descriptor closes, by us or at our exit.
class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : _fd(fd) {}
  ~PosixFileLock() override { ::close(_fd); }

 private:
  int _fd;
};

}  // namespace

// Returns null at once when someone else holds the lock and throws for any other failure. The file
// is made if missing and stays after the release. The lock belongs to this one opening, so a
// second try within our own process gets null too.
std::unique_ptr<FileLock> RealPlatform::tryLockFile(const std::string& path) {
  // O_CLOEXEC also matters for the lock: a child that inherited the descriptor would keep the lock
  // held after we close ours.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw fs::filesystem_error("cannot open lock file", fs::path(path),
                               std::error_code(errno, std::generic_category()));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    throw fs::filesystem_error("cannot lock file", fs::path(path),
                               std::error_code(error, std::generic_category()));
  }
  return std::make_unique<PosixFileLock>(fd);
}

// Locks the folder through a descriptor of its own, so nothing is written into it and read access
// is enough. The folder must exist already.
std::unique_ptr<FileLock> RealPlatform::tryLockFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw fs::filesystem_error("cannot open folder", fs::path(path),
                               std::error_code(errno, std::generic_category()));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    throw fs::filesystem_error("cannot lock folder", fs::path(path),
                               std::error_code(error, std::generic_category()));
  }
  return std::make_unique<PosixFileLock>(fd);
}

ProcessResult RealPlatform::runWithin(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& workingDirectory,
                                      std::chrono::milliseconds limit, StopToken stop) {
  // Each pipe goes into its owners as soon as it is made, so a later throw closes whatever is open
  // by then. A child that runs and fails is not an exception: that shows in the result, and only a
  // failed start or wait throws.
  int outPipe[2];
  int errPipe[2];
  if (!closeOnExecPipe(outPipe)) throwErrno(errno, "cannot start '" + program + "'");
  Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
  if (!closeOnExecPipe(errPipe)) throwErrno(errno, "cannot start '" + program + "'");
  Fd errRead{errPipe[0]}, errWrite{errPipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  // The child finds its input at an end at once, so it cannot sit waiting for someone to type.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) || defined(__APPLE__)
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
#endif
  // A child with a time limit or a way to stop leads a process group of its own, so that it
  // can be ended together with everything it started (LibreOffice's launcher starts the
  // office itself). It starts with no signal blocked and default handlers, whatever ours are.
  const bool stoppable = stop.stopPossible();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // A handler of ours would be reset by the exec anyway, but an ignored signal stays ignored
  // across it, so the defaults are asked for by name.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (limit > std::chrono::milliseconds::zero() || stoppable) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, which is what lets kill(-pid)
    // reach all of it. It also means that Ctrl+C at the terminal no longer reaches the child
    // directly.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  // The pointers lead into program and args, which outlive the spawn. By custom the first entry is
  // the program itself, and a null pointer ends the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throwErrno(rc, "cannot start '" + program + "'");
  // Our copies of the write ends must go, or the pipes would never come to an end when the child
  // closes its own.
  outWrite.reset();
  errWrite.reset();

  // Drain both pipes together: a child that fills one pipe while we block on the other
  // would otherwise stall for ever.
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + limit;
  bool limited = limit > std::chrono::milliseconds::zero();
  ProcessResult result;
  pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Counts the pipes that have not ended yet; the loop below runs on this and not on the child's
  // exit.
  int open = 2;
  char buffer[65536];
  bool ending = false;  // the group was killed: wait a little for the pipes, then give up
  // Kills the whole group and sets a new deadline of five seconds. limited is set too, because a
  // run that had only a stop token would otherwise wait without end.
  auto end = [&] {
    ::kill(-pid, SIGKILL);
    ending = true;
    limited = true;
    deadline = Clock::now() + std::chrono::seconds(5);
  };
  while (open > 0) {
    int wait = -1;
    if (limited) {
      // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would be 0, and the loop would
      // spin until the deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The cap of a minute keeps a long limit within an int. Waking early does no harm, as the
      // loop then works out the rest anew.
      wait = static_cast<int>(std::max<long long>(0, std::min<long long>(left, 60'000)));
    }
    // A stop is looked for ten times a second.
    if (stoppable && !ending) wait = wait < 0 ? 100 : std::min(wait, 100);
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // The group is ended before we give up on it: no child outlives a failed wait.
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      throwErrno(errno, "waiting for '" + program + "'");
    }
    if (stoppable && !ending && stop.stopRequested()) {
      result.stopped = true;
      end();
      continue;
    }
    if (ready == 0 && limited && Clock::now() >= deadline) {
      if (ending) break;  // something outside the group still holds the pipes
      result.timedOut = true;
      end();
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone also reports an event here; read() hands over what is left
      // in it first and only then gives 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // poll() passes over negative descriptors. The descriptor itself is still closed by its Fd
        // owner.
        fds[i].fd = -1;
        --open;
      }
    }
  }

  int status = 0;
  // Collecting the status also keeps the ended child from staying behind as a zombie. A signal
  // during the wait only means asking again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throwErrno(errno, "waiting for '" + program + "'");
  }
  // Follows the shell's custom for a child ended by a signal: SIGKILL, 9, gives 137. The signal
  // field tells this apart from a child that exits with 137 by itself.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
#else
namespace {

// Quotes an argument so that the child's CommandLineToArgvW reads it back unchanged.
std::wstring quoteArgument(const std::wstring& arg) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back until the next character is known, because they are special only in
  // front of a quote.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Before a quote each backslash is doubled, and one more escapes the quote itself: one
      // backslash and a quote become three backslashes and a quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Doubled again before the closing quote, which would otherwise be read as part of the argument.
  // An argument with a space that ends in one backslash therefore ends in two here.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Blocks until every holder of the write end has closed it; ReadFile then fails, which is the
// normal end here.
void readAll(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink.append(buffer, n);
}

[[noreturn]] void throwLastError(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// A lock file opened for us alone: nobody else can open it until the handle closes.
class WindowsFileLock : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE file) : _file(file) {}
  ~WindowsFileLock() override { CloseHandle(_file); }

 private:
  HANDLE _file;
};

}  // namespace

std::unique_ptr<FileLock> RealPlatform::tryLockFile(const std::string& path) {
  // The share mode of 0 is the lock itself: while this handle is open, other attempts to open the
  // file fail with a sharing violation. OPEN_ALWAYS makes the file if it is missing and keeps its
  // content otherwise.
  const HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return nullptr;
    throw fs::filesystem_error("cannot open lock file", pathFromUtf8(path),
                               std::error_code(static_cast<int>(error), std::system_category()));
  }
  return std::make_unique<WindowsFileLock>(file);
}

std::unique_ptr<FileLock> RealPlatform::tryLockFolder(const std::string& path) {
  // The folder is held through a file inside it, which stays there after the release. Everyone who
  // locks the folder must use this same name.
  const std::string lock = path + "\\.duvo-folder.lock";
  auto held = tryLockFile(lock);
  if (held) SetFileAttributesW(wideFromUtf8(lock).c_str(), FILE_ATTRIBUTE_HIDDEN);
  return held;
}

ProcessResult RealPlatform::runWithin(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& workingDirectory,
                                      std::chrono::milliseconds limit, StopToken stop) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0))
    throwLastError("cannot start '" + program + "'");
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0))
    throwLastError("cannot start '" + program + "'");
  // The pipes were made inheritable for the child's sake; the read ends are ours alone and are
  // taken out again.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  // Program, arguments and folder are UTF-8 text, handed over as UTF-16.
  const std::wstring application = wideFromUtf8(program);
  // The program is repeated as the first word because the child takes that as its own name. The
  // text must stay writable, as CreateProcessW may change it in place.
  std::wstring commandLine = quoteArgument(application);
  for (const auto& a : args) commandLine += L" " + quoteArgument(wideFromUtf8(a));
  const std::wstring directory = wideFromUtf8(workingDirectory);
  // A child with a time limit runs in a job of its own, which ends it with every process it
  // started. It starts suspended, so that nothing it starts escapes the job.
  const bool limited = limit > std::chrono::milliseconds::zero();
  const bool stoppable = stop.stopPossible();
  HANDLE job = limited || stoppable ? CreateJobObjectW(nullptr, nullptr) : nullptr;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(
      application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
      CREATE_NO_WINDOW | (job != nullptr ? CREATE_SUSPENDED : 0), nullptr,
      directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  // Saved at once, since the calls to CloseHandle below may replace it.
  const DWORD startError = GetLastError();
  // Only the child may still hold the write ends; with ours open the reader threads would never
  // finish.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nul);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    if (job != nullptr) CloseHandle(job);
    throw std::system_error(static_cast<int>(startError), std::system_category(),
                            "cannot start '" + program + "'");
  }
  if (job != nullptr) {
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
  }

  // Both pipes are drained at once: a child that fills one while we wait on the other stalls.
  ProcessResult result;
  // Each thread fills a field of its own, so no lock is needed, but result may be used only after
  // both joins.
  std::thread errReader([&] { readAll(errRead, result.err); });
  std::thread outReader([&] { readAll(outRead, result.out); });
  // Waited for in steps of a tenth of a second when a stop may come.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    DWORD wait = INFINITE;
    if (limited) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // INFINITE is the largest DWORD, so a very long limit is capped one below it and does not
      // turn into a wait without end.
      wait = static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
    }
    if (stoppable) wait = std::min<DWORD>(wait, 100);
    // Anything but a timeout leaves the loop, normally because the process has ended.
    if (WaitForSingleObject(process.hProcess, wait) != WAIT_TIMEOUT) break;
    if (stoppable && stop.stopRequested()) {
      result.stopped = true;
    } else if (limited && Clock::now() >= deadline) {
      result.timedOut = true;
    } else {
      continue;
    }
    TerminateJobObject(job, 1);
    // Ending a job does not wait for its processes, and the exit code below is final only once the
    // child is gone.
    WaitForSingleObject(process.hProcess, INFINITE);
    break;
  }
  // The readers finish when the last holder of a write end closes it, so a process the child left
  // running can delay this return.
  outReader.join();
  errReader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exitStatus = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  if (job != nullptr) CloseHandle(job);
  return result;
}
#endif

}  // namespace duvo
