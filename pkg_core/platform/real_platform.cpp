#include "pkg_core/platform/real_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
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
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
      throw fs::filesystem_error("cannot write file", target,
                                 std::error_code(errno, std::generic_category()));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw fs::filesystem_error(
          "cannot write file", target,
          std::error_code(written ? errno : writeErrno, std::generic_category()));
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

}  // namespace

ProcessResult RealPlatform::run(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throwErrno(errno, "cannot start '" + program + "'");
  Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throwErrno(errno, "cannot start '" + program + "'");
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
ProcessResult RealPlatform::run(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory) {
  // Untested here: Windows builds start the child with CreateProcessW and collect its output
  // through two pipes read on separate threads.
  (void)program;
  (void)args;
  (void)workingDirectory;
  throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                          "cannot start '" + program + "'");
}
#endif

}  // namespace duvo
