#include "pkg_core/platform/real_platform.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "pkg_core/extensions/file_extension.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace duvo {

namespace fs = std::filesystem;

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
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool RealPlatform::isFile(const std::string& path) const {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool RealPlatform::isExecutableFile(const std::string& path) const {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  using fs::perms;
  return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
         perms::none;
}

bool RealPlatform::isDirectory(const std::string& path) const {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::optional<FileStamp> RealPlatform::fileStamp(const std::string& path) const {
#ifdef _WIN32
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  FileStamp stamp;
  stamp.regularFile = fs::is_regular_file(status);
  if (stamp.regularFile) stamp.size = fs::file_size(path, ec);
  const auto written = fs::last_write_time(path, ec);
  if (!ec) {
    stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           written.time_since_epoch())
                           .count();
  }
  return stamp;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.regularFile = S_ISREG(info.st_mode);
  stamp.size = stamp.regularFile ? static_cast<std::uintmax_t>(info.st_size) : 0;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
#ifdef __APPLE__
  const timespec modified = info.st_mtimespec;
  const timespec changed = info.st_ctimespec;
#else
  const timespec modified = info.st_mtim;
  const timespec changed = info.st_ctim;
#endif
  stamp.modifiedNs = static_cast<std::int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(changed.tv_sec) * 1'000'000'000 + changed.tv_nsec;
  return stamp;
#endif
}

std::vector<std::string> RealPlatform::listDirectory(const std::string& path) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string RealPlatform::executablePath() const {
#if defined(__linux__)
  return fs::read_symlink("/proc/self/exe").string();
#elif defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  _NSGetExecutablePath(buffer.data(), &size);
  return fs::canonical(buffer.c_str()).string();
#elif defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::canonical(fs::path(buffer)).string();
#else
  return {};
#endif
}

std::string RealPlatform::pathSeparator() const {
  return std::string(platformPathSeparator());
}

std::string RealPlatform::absolutePath(const std::string& path) const {
  return fs::absolute(path).lexically_normal().string();
}

void RealPlatform::writeFile(const std::string& path, std::string_view bytes) {
  const fs::path target(path);
  fs::path temp = target;
  temp += ".partial";
  {
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw fs::filesystem_error(
          "cannot write file", target,
          std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      const int error = errno != 0 ? errno : EIO;
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw fs::filesystem_error("cannot write file", target,
                                 std::error_code(error, std::generic_category()));
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw fs::filesystem_error("cannot write file", target, ec);
  }
}

void RealPlatform::writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void RealPlatform::writeErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

#if !defined(_WIN32)
namespace {

// Closes a pipe end when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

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
      const int saved = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      errno = saved;
      return false;
    }
  }
  return true;
}

}  // namespace

ProcessResult RealPlatform::run(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory) {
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
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) || defined(__APPLE__)
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
#endif

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throwErrno(rc, "cannot start '" + program + "'");
  outWrite.reset();
  errWrite.reset();

  // Drain both pipes together: a child that fills one pipe while we block on the other
  // would otherwise stall for ever.
  ProcessResult result;
  pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "waiting for '" + program + "'");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open;
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throwErrno(errno, "waiting for '" + program + "'");
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
#else
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Quotes an argument so that the child's CommandLineToArgvW reads it back unchanged.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

void readAll(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink.append(buffer, n);
}

[[noreturn]] void throwLastError(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

ProcessResult RealPlatform::run(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0))
    throwLastError("cannot start '" + program + "'");
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0))
    throwLastError("cannot start '" + program + "'");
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
  const std::wstring application = widen(program);
  std::wstring commandLine = quoteArgument(application);
  for (const auto& a : args) commandLine += L" " + quoteArgument(widen(a));
  const std::wstring directory = widen(workingDirectory);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(
      application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
      directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  const DWORD startError = GetLastError();
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nul);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    throw std::system_error(static_cast<int>(startError), std::system_category(),
                            "cannot start '" + program + "'");
  }

  // Both pipes are drained at once: a child that fills one while we wait on the other stalls.
  ProcessResult result;
  std::thread errReader([&] { readAll(errRead, result.err); });
  readAll(outRead, result.out);
  errReader.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exitStatus = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}
#endif

}  // namespace duvo
