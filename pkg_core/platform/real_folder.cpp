// The folder operations of RealPlatform: folders opened once and worked on by descriptor
// (openat and its kin, no link followed), flushes to the disk, and who may open a file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "pkg_core/platform/real_platform.h"
#include "pkg_core/platform/utf8_paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#define DUVO_HAS_XATTR 1
#endif
#endif

namespace duvo {

namespace fs = std::filesystem;

namespace {

// Takes the errno value as an argument, so a caller that cleans up first must save errno before
// the cleanup calls can change it.
[[noreturn]] void fail(const char* what, const std::string& path, int error) {
  throw fs::filesystem_error(what, pathFromUtf8(path), std::error_code(error, std::generic_category()));
}

}  // namespace

// Answers with the space this user may fill, which can be less than what is free, since file
// systems may hold some back for the administrator. Any error gives nullopt.
std::optional<std::uintmax_t> RealPlatform::freeSpace(const std::string& path) const {
  std::error_code ec;
  const fs::space_info space = fs::space(pathFromUtf8(path), ec);
  if (ec) return std::nullopt;
  return space.available;
}

#ifdef _WIN32

// There is no descriptor-based folder here, so the base class's general one serves.
std::unique_ptr<OpenFolder> RealPlatform::openFolder(const std::string& path) {
  return Platform::openFolder(path);
}

std::optional<std::int64_t> RealPlatform::timeAt(const std::string& folder) { return Platform::timeAt(folder); }

void RealPlatform::flushFile(const std::string& path) {
  // FlushFileBuffers needs a handle with write access. The generous sharing flags let the open
  // succeed while others have the file open, and OPEN_EXISTING keeps a missing file from being
  // created.
  const HANDLE file = CreateFileW(pathFromUtf8(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot flush file", path, EIO);
  // The result is kept so that the handle is closed whether or not the flush worked.
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  if (!flushed) fail("cannot flush file", path, EIO);
}

// Renames on Windows are written through (see renameFile): a folder has nothing to flush.
void RealPlatform::flushFolder(const std::string&) {}

// Does nothing on Windows: the new file keeps the access it was created with.
void RealPlatform::copyAccess(const std::string&, const std::string&) {}

// Windows has no numeric user id of this kind, so callers must be ready for nullopt.
std::optional<std::uint32_t> RealPlatform::userId() const { return std::nullopt; }

std::string RealPlatform::userName(std::uint32_t id) const { return std::to_string(id); }

#else

// Sits outside the unnamed namespace because real_platform.cpp declares it and links to it; the
// signatures must stay the same in both places.
FileStamp stampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.regularFile = S_ISREG(info.st_mode);
  // Only a regular file's size says something about its content, so everything else gets 0.
  stamp.size = stamp.regularFile ? static_cast<std::uintmax_t>(info.st_size) : 0;
  // Device and inode together identify a file; an inode number alone can occur on several devices.
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
#ifdef __APPLE__
  // The same two times under the names macOS gives them.
  const timespec modified = info.st_mtimespec;
  const timespec changed = info.st_ctimespec;
#else
  const timespec modified = info.st_mtim;
  const timespec changed = info.st_ctim;
#endif
  // Seconds and nanoseconds become one count from 1970: 2 s and 5 ns give 2,000,000,005. The cast
  // to 64 bits comes before the multiplication, so a narrower time_t cannot overflow in it.
  stamp.modifiedNs = static_cast<std::int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(changed.tv_sec) * 1'000'000'000 + changed.tv_nsec;
  return stamp;
}

namespace {

// A descriptor that closes itself; one owner.
class Descriptor {
 public:
  // -1 stands for no descriptor, so the result of a failed open can be passed straight in and
  // tested with valid().
  explicit Descriptor(int fd = -1) : _fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // The source is left with -1, so its destructor closes nothing and the descriptor is closed
  // once.
  Descriptor(Descriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  int get() const { return _fd; }
  bool valid() const { return _fd >= 0; }

 private:
  int _fd;
};

// Returns 0, or -1 with errno set by fsync, which callers read to tell a real failure from a file
// system that cannot flush.
int fullSync(int fd) {
#ifdef __APPLE__
  // fsync leaves the data in the drive's cache on macOS; F_FULLFSYNC empties it, where the
  // file system can.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

// A link is reported as such only when `info` came from a call that does not follow links, as in
// PosixFolder::entry.
FolderEntry entryOf(const struct stat& info) {
  FolderEntry entry;
  entry.kind = S_ISREG(info.st_mode)   ? FolderEntry::Kind::file
               : S_ISDIR(info.st_mode) ? FolderEntry::Kind::folder
               : S_ISLNK(info.st_mode) ? FolderEntry::Kind::link
                                       : FolderEntry::Kind::other;
  entry.owner = static_cast<std::uint32_t>(info.st_uid);
  entry.links = static_cast<std::uint64_t>(info.st_nlink);
  entry.stamp = stampOf(info);
  return entry;
}

// Everything inside the folder `fd`, removed without following a link; `fd` is consumed.
void removeContents(int fd) noexcept {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int at = ::dirfd(dir);
  for (const std::string& name : names) {
    if (::unlinkat(at, name.c_str(), 0) == 0) continue;
    const int sub = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    removeContents(sub);
    ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

// The extended attributes of an open file; empty where the system keeps none.
#ifdef DUVO_HAS_XATTR
std::vector<std::string> splitNames(const std::string& buffer) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < buffer.size();) {
    const std::size_t end = buffer.find('\0', at);
    names.push_back(buffer.substr(at, end - at));
    at = end == std::string::npos ? buffer.size() : end + 1;
  }
  return names;
}

std::vector<std::string> attributeNames(int fd) {
#ifdef __APPLE__
  const ssize_t size = ::flistxattr(fd, nullptr, 0, 0);
#else
  const ssize_t size = ::flistxattr(fd, nullptr, 0);
#endif
  if (size <= 0) return {};
  std::string buffer(static_cast<std::size_t>(size), '\0');
#ifdef __APPLE__
  const ssize_t got = ::flistxattr(fd, buffer.data(), buffer.size(), 0);
#else
  const ssize_t got = ::flistxattr(fd, buffer.data(), buffer.size());
#endif
  if (got <= 0) return {};
  buffer.resize(static_cast<std::size_t>(got));
  return splitNames(buffer);
}

std::optional<std::string> attribute(int fd, const std::string& name) {
#ifdef __APPLE__
  const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0, 0, 0);
#else
  const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
#endif
  if (size < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
#ifdef __APPLE__
  const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size(), 0, 0);
#else
  const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
#endif
  if (got < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(got));
  return value;
}

void setAttribute(int fd, const std::string& name, const std::string& value) {
#ifdef __APPLE__
  ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0, 0);
#else
  ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
#endif
}

void removeAttribute(int fd, const std::string& name) {
#ifdef __APPLE__
  ::fremovexattr(fd, name.c_str(), 0);
#else
  ::fremovexattr(fd, name.c_str());
#endif
}
#else
std::vector<std::string> attributeNames(int) { return {}; }
std::optional<std::string> attribute(int, const std::string&) { return std::nullopt; }
void setAttribute(int, const std::string&, const std::string&) {}
void removeAttribute(int, const std::string&) {}
#endif

// The same of a path, never following a link at its end (defined below).
std::vector<std::string> attributeNames(const std::string& path);
std::optional<std::string> attribute(const std::string& path, const std::string& name);

// An flock held on a descriptor of its own: released when it closes, by us or at our exit.
class DescriptorLock : public FileLock {
 public:
  explicit DescriptorLock(Descriptor fd) : _fd(std::move(fd)) {}

 private:
  Descriptor _fd;
};

// Takes the flock of `fd`, or gives nothing when another holder has it; -1 with errno set
// when the file system refuses.
int tryFlock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
  return errno == EWOULDBLOCK ? 0 : -1;
}

// Copies the regular file open at `from` into the new file open at `to`, and flushes it.
int copyContent(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
  return fullSync(to) == 0 ? 0 : errno;
}

class PosixFolder : public OpenFolder {
 public:
  PosixFolder(Descriptor fd, std::string path) : _fd(std::move(fd)), _path(std::move(path)) {}

  const std::string& path() const override { return _path; }

  // Asks the descriptor, not the path, so the answer concerns the folder that was opened.
  FolderEntry self() const override {
    struct stat info {};
    if (::fstat(_fd.get(), &info) != 0) fail("cannot read folder", _path, errno);
    return entryOf(info);
  }

  // Describes a link itself, not its target. Every failure gives nullopt, not just a missing name.
  std::optional<FolderEntry> entry(const std::string& name) const override {
    struct stat info {};
    if (::fstatat(_fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return entryOf(info);
  }

  std::vector<std::string> names() const override {
    // Opens the folder afresh instead of duplicating `_fd`: a duplicate would share the read
    // position, and a second listing would start where the first one ended.
    const int copy = ::openat(_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) fail("cannot read folder", _path, errno);
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      // Saved because close may change errno before fail reads it.
      const int error = errno;
      ::close(copy);
      fail("cannot read folder", _path, error);
    }
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    ::closedir(dir);
    return found;
  }

  std::unique_ptr<OpenFolder> openFolder(const std::string& name) const override {
    // Meant for a single name: O_NOFOLLOW guards only the last part of a path. The new folder owns
    // its own descriptor and may outlive this one.
    Descriptor fd(::openat(_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) fail("cannot open folder", _join(name), errno);
    return std::make_unique<PosixFolder>(std::move(fd), _join(name));
  }

  std::optional<std::string> readFile(const std::string& name, std::size_t maxBytes) const override {
    // Non-blocking: a fifo planted under the name cannot hold the open.
    Descriptor fd(::openat(_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    // Checked on the open descriptor, so the file tested is the file read, whatever happens to the
    // name in between.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string bytes(maxBytes, '\0');
    std::size_t filled = 0;
    // One read may deliver less than asked for, so reading goes on until the limit or the end.
    // With maxBytes 4, a 10-byte file yields its first 4 bytes and no sign that more follows.
    while (filled < maxBytes) {
      const ssize_t n = ::read(fd.get(), bytes.data() + filled, maxBytes - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that a file shorter than maxBytes left unfilled.
    bytes.resize(filled);
    return bytes;
  }

  // The bytes go to a partial file, onto the disk, and only then under the final name, so a reader
  // finds the old content or the new, not a mixture. Two writers of one name at a time would share
  // the partial name.
  void writeFile(const std::string& name, std::string_view bytes) override {
    const std::string partial = name + ".partial";
    ::unlinkat(_fd.get(), partial.c_str(), 0);
    // O_EXCL insists on a new file, which is why a leftover partial is unlinked first. The mode
    // 0666 is narrowed by the process's umask.
    Descriptor fd(::openat(_fd.get(), partial.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) fail("cannot write file", _join(name), errno);
    std::size_t done = 0;
    // A write may take only part of the bytes; `done` marks where the next one resumes. Empty
    // input skips the loop and makes an empty file.
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::unlinkat(_fd.get(), partial.c_str(), 0);
        fail("cannot write file", _join(name), error);
      }
      done += static_cast<std::size_t>(n);
    }
    // The order matters: if the rename reached the disk before the data, a crash could leave the
    // final name on incomplete content. A failed sync skips the rename.
    if (fullSync(fd.get()) != 0 ||
        ::renameat(_fd.get(), partial.c_str(), _fd.get(), name.c_str()) != 0) {
      // Kept before the cleanup, since unlinkat may set errno itself.
      const int error = errno;
      ::unlinkat(_fd.get(), partial.c_str(), 0);
      fail("cannot write file", _join(name), error);
    }
    // The rename is a change to the folder, so the folder must be flushed too before the new file
    // is sure to survive a crash.
    flush();
  }

  // Replaces an existing `toName` in one step. Neither folder is flushed here; a caller that needs
  // the rename to last calls flush.
  void rename(const std::string& name, OpenFolder& to, const std::string& toName) override {
    // renameat needs the other folder's descriptor, which only a PosixFolder has. Another kind is
    // reported with the error for crossing file systems.
    auto* target = dynamic_cast<PosixFolder*>(&to);
    if (target == nullptr) fail("cannot replace file", to.path() + "/" + toName, EXDEV);
    if (::renameat(_fd.get(), name.c_str(), target->_fd.get(), toName.c_str()) != 0)
      fail("cannot replace file", target->_join(toName), errno);
  }

  // Takes a file, a link or a whole folder tree. Failures are silent, so a caller that must know
  // checks with entry afterwards.
  void remove(const std::string& name) noexcept override {
    if (::unlinkat(_fd.get(), name.c_str(), 0) == 0) return;
    const int sub = ::openat(_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return;
    removeContents(sub);
    ::unlinkat(_fd.get(), name.c_str(), AT_REMOVEDIR);
  }

  void flushFile(const std::string& name) override {
    Descriptor fd(::openat(_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The || stops at the first failure, so errno belongs to the open or to the sync, whichever
    // failed.
    if (!fd.valid() || fullSync(fd.get()) != 0) fail("cannot write file", _join(name), errno);
  }

  void flush() override {
    // Some file systems (and shares) cannot flush a folder: their renames are as safe as
    // they get, and that is no failure.
    if (fullSync(_fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EBADF)
      fail("cannot write in folder", _path, errno);
  }

  std::unique_ptr<OpenFolder> makeFolder(const std::string& prefix) override {
    const struct stat parent = _stat();
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      char suffix[17];
      std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
      const std::string name = prefix + suffix;
      // A new folder only: one that exists already (made by someone else) is never taken.
      if (::mkdirat(_fd.get(), name.c_str(), 0700) != 0) {
        if (errno == EEXIST && attempt < 100) continue;
        fail("cannot make a folder", _join(name), errno);
      }
      Descriptor fd(::openat(_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.valid()) fail("cannot make a folder", _join(name), errno);
      // What is opened is the folder just made, not one a colleague put at its name meanwhile:
      // it is this user's, and nobody else's may be (a colleague cannot make one of ours).
      struct stat made {};
      if (::fstat(fd.get(), &made) != 0) fail("cannot make a folder", _join(name), errno);
      if (!S_ISDIR(made.st_mode) || made.st_uid != ::geteuid())
        fail("cannot make a folder (another user's folder took its place)", _join(name), EEXIST);
      // Private, yet still giving its files what the parent gives new files: the group of a
      // set-group-id folder (the bit kept) and its default access list (untouched by a mode).
      ::fchmod(fd.get(), 0700 | (parent.st_mode & S_ISGID));
      return std::make_unique<PosixFolder>(std::move(fd), _join(name));
    }
  }

  void linkInto(const std::string& name, OpenFolder& to, const std::string& toName) override {
    auto* target = dynamic_cast<PosixFolder*>(&to);
    if (target == nullptr) fail("cannot keep a copy of", _join(name), EXDEV);
    // Without AT_SYMLINK_FOLLOW a link is linked as itself; but only a regular file is taken.
    struct stat info {};
    if (::fstatat(_fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      fail("cannot keep a copy of", _join(name), errno);
    if (!S_ISREG(info.st_mode)) fail("cannot keep a copy of", _join(name), EINVAL);
    if (::linkat(_fd.get(), name.c_str(), target->_fd.get(), toName.c_str(), 0) == 0) return;
    if (errno == EEXIST) fail("cannot keep a copy of", _join(name), EEXIST);
    // No link here (another file system, a share without them, a file of another user's that
    // the system does not let us link): a copy, read and written through descriptors.
    Descriptor from(::openat(_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from.valid()) fail("cannot keep a copy of", _join(name), errno);
    if (::fstat(from.get(), &info) != 0 || !S_ISREG(info.st_mode))
      fail("cannot keep a copy of", _join(name), EINVAL);
    Descriptor copy(::openat(target->_fd.get(), toName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.valid()) fail("cannot keep a copy of", _join(name), errno);
    if (const int error = copyContent(from.get(), copy.get()); error != 0) {
      ::unlinkat(target->_fd.get(), toName.c_str(), 0);
      fail("cannot keep a copy of", _join(name), error);
    }
  }

  void copyAccess(const OpenFolder& like, const std::string& likeName, const std::string& name) override {
    const auto* model = dynamic_cast<const PosixFolder*>(&like);
    if (model == nullptr) fail("cannot read who may open", like.path() + "/" + likeName, EXDEV);
    struct stat was {}, mine {};
    if (::fstatat(model->_fd.get(), likeName.c_str(), &was, AT_SYMLINK_NOFOLLOW) != 0)
      fail("cannot read who may open", model->_join(likeName), errno);
    Descriptor file(::openat(_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) fail("cannot set who may open", _join(name), errno);
    if (::fstat(file.get(), &mine) != 0 || !S_ISREG(mine.st_mode) || !S_ISREG(was.st_mode))
      fail("cannot set who may open", _join(name), EINVAL);
    // The group first: changing it may clear the set-id bits, which the mode then sets.
    if (mine.st_gid != was.st_gid && ::fchown(file.get(), static_cast<uid_t>(-1), was.st_gid) != 0) {
      const int error = errno;
      const struct group* named = ::getgrgid(was.st_gid);
      throw fs::filesystem_error(
          "cannot give the new file the group " +
              (named ? std::string(named->gr_name) : std::to_string(was.st_gid)) + " of",
          pathFromUtf8(model->_join(likeName)), std::error_code(error, std::generic_category()));
    }
    // The model's attributes, read through a descriptor of its own where it may be opened (a
    // colleague's file may not be readable: its access list is then not carried over).
    std::vector<std::pair<std::string, std::string>> theirs;
    Descriptor source(::openat(model->_fd.get(), likeName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.valid()) {
      for (const std::string& attributeName : attributeNames(source.get())) {
        if (auto value = attribute(source.get(), attributeName)) theirs.emplace_back(attributeName, std::move(*value));
      }
    } else {
      // A file this user may not read still shows its access list, by name in its folder:
      // on Linux through the folder's descriptor, elsewhere through the folder's path.
#ifdef __linux__
      const std::string at = "/proc/self/fd/" + std::to_string(model->_fd.get()) + "/" + likeName;
#else
      const std::string at = model->_join(likeName);
#endif
      for (const std::string& attributeName : attributeNames(at)) {
        if (auto value = attribute(at, attributeName)) theirs.emplace_back(attributeName, std::move(*value));
      }
    }
    // The attributes the file has and the model lacks go (an inherited access list among
    // them); the mode comes before the model's access list, which sets the group bits anew.
    for (const std::string& attributeName : attributeNames(file.get())) {
      const bool kept = std::any_of(theirs.begin(), theirs.end(),
                                    [&](const auto& attr) { return attr.first == attributeName; });
      if (!kept) removeAttribute(file.get(), attributeName);
    }
    if (::fchmod(file.get(), was.st_mode & 0777) != 0) fail("cannot set who may open", _join(name), errno);
    // Attributes this user may not set (a security label, another's trusted.*) stay unset.
    for (const auto& [attributeName, value] : theirs) setAttribute(file.get(), attributeName, value);
  }

  std::unique_ptr<FileLock> tryLock() override {
    // A descriptor of its own for the lock, of this folder (not of what its path names now).
    Descriptor fd(::openat(_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) fail("cannot open folder", _path, errno);
    const int taken = tryFlock(fd.get());
    if (taken < 0) fail("cannot lock folder", _path, errno);
    if (taken == 0) return nullptr;
    return std::make_unique<DescriptorLock>(std::move(fd));
  }

  std::unique_ptr<FileLock> tryLockFile(const std::string& name) override {
    // Never a link followed, never a fifo waited on.
    Descriptor fd(::openat(_fd.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0660));
    if (!fd.valid()) fail("cannot open lock file", _join(name), errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("cannot open lock file", _join(name), errno);
    if (!S_ISREG(info.st_mode)) fail("cannot open lock file (not a regular file)", _join(name), EINVAL);
    if (info.st_uid == ::geteuid()) {
      // Every planner takes the same lock: the folder's group may read and write it.
      const struct stat folder = _stat();
      if (info.st_gid != folder.st_gid) (void)::fchown(fd.get(), static_cast<uid_t>(-1), folder.st_gid);
      if ((info.st_mode & 0660) != 0660) (void)::fchmod(fd.get(), (info.st_mode & 0777) | 0660);
    }
    const int taken = tryFlock(fd.get());
    if (taken < 0) fail("cannot lock file", _join(name), errno);
    if (taken == 0) return nullptr;
    return std::make_unique<DescriptorLock>(std::move(fd));
  }

 private:
  Descriptor _fd;
  std::string _path;

  std::string _join(const std::string& name) const { return _path + "/" + name; }
  struct stat _stat() const {
    struct stat info {};
    if (::fstat(_fd.get(), &info) != 0) fail("cannot read folder", _path, errno);
    return info;
  }
};

#ifdef DUVO_HAS_XATTR
// The extended attributes of a path (of a link itself, never what it points to); empty where
// the system keeps none.
std::vector<std::string> attributeNames(const std::string& path) {
#ifdef __APPLE__
  const ssize_t size = ::listxattr(path.c_str(), nullptr, 0, XATTR_NOFOLLOW);
#else
  const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
#endif
  // The first call only asks for the size. Zero means no attributes and a negative value an error;
  // both give an empty list.
  if (size <= 0) return {};
  std::string buffer(static_cast<std::size_t>(size), '\0');
#ifdef __APPLE__
  const ssize_t got = ::listxattr(path.c_str(), buffer.data(), buffer.size(), XATTR_NOFOLLOW);
#else
  const ssize_t got = ::llistxattr(path.c_str(), buffer.data(), buffer.size());
#endif
  if (got <= 0) return {};
  std::vector<std::string> names;
  // The names lie end to end, each closed by a NUL. For "user.a" and "user.b", 14 bytes in all,
  // the first ends at 6, the second runs from 7 to 13, and `at` becomes 14, which ends the loop.
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const std::size_t end = buffer.find('\0', at);
    names.push_back(buffer.substr(at, end - at));
    at = end == std::string::npos ? buffer.size() : end + 1;
  }
  return names;
}

std::optional<std::string> attribute(const std::string& path, const std::string& name) {
#ifdef __APPLE__
  const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0, 0, XATTR_NOFOLLOW);
#else
  const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
#endif
  // Only a negative size is a failure: an attribute may exist with an empty value, which is
  // returned as an empty string.
  if (size < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
#ifdef __APPLE__
  const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0, XATTR_NOFOLLOW);
#else
  const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
#endif
  if (got < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(got));
  return value;
}

// Flags of 0 create the attribute or replace its value.
bool setAttribute(const std::string& path, const std::string& name, const std::string& value) {
#ifdef __APPLE__
  return ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0, XATTR_NOFOLLOW) == 0;
#else
  return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
#endif
}

void removeAttribute(const std::string& path, const std::string& name) {
#ifdef __APPLE__
  ::removexattr(path.c_str(), name.c_str(), XATTR_NOFOLLOW);
#else
  ::lremovexattr(path.c_str(), name.c_str());
#endif
}
#else
// Headers without extended attributes (a cross build's): none to carry over.
std::vector<std::string> attributeNames(const std::string&) { return {}; }
std::optional<std::string> attribute(const std::string&, const std::string&) { return std::nullopt; }
bool setAttribute(const std::string&, const std::string&, const std::string&) { return false; }
void removeAttribute(const std::string&, const std::string&) {}
#endif

}  // namespace

std::optional<std::int64_t> RealPlatform::timeAt(const std::string& folder) {
  // A file made there and gone at once: its time is the file system's now.
  Descriptor at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return std::nullopt;
  std::random_device random;
  char name[40];
  std::snprintf(name, sizeof name, ".duvo-clock-%08x%08x", random(), random());
  Descriptor probe(::openat(at.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!probe.valid()) return std::nullopt;
  struct stat info {};
  const bool stated = ::fstat(probe.get(), &info) == 0;
  ::unlinkat(at.get(), name, 0);
  if (!stated) return std::nullopt;
  return stampOf(info).modifiedNs;
}

std::unique_ptr<OpenFolder> RealPlatform::openFolder(const std::string& path) {
  // No O_NOFOLLOW here: a link given as the starting folder is followed, unlike the names opened
  // beneath it.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) fail("cannot open folder", path, errno);
  return std::make_unique<PosixFolder>(std::move(fd), path);
}

void RealPlatform::flushFile(const std::string& path) {
  // A descriptor opened for reading is enough for a sync, and O_NONBLOCK keeps a fifo from holding
  // the open.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || fullSync(fd.get()) != 0) fail("cannot write file", path, errno);
}

void RealPlatform::flushFolder(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) fail("cannot write in folder", path, errno);
  // Tolerates the same errors as PosixFolder::flush: a folder that cannot be flushed is no
  // failure.
  if (fullSync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EBADF)
    fail("cannot write in folder", path, errno);
}

void RealPlatform::copyAccess(const std::string& like, const std::string& file) {
  // The model is read through a link, but `file` is looked at itself, so that the next check can
  // refuse a link: chown and chmod would act on its target.
  struct stat model {}, mine {};
  if (::stat(like.c_str(), &model) != 0) fail("cannot read who may open", like, errno);
  if (::lstat(file.c_str(), &mine) != 0) fail("cannot set who may open", file, errno);
  if (!S_ISREG(mine.st_mode)) fail("cannot set who may open", file, EINVAL);
  // The group first: changing it may clear the set-id bits, which the mode then sets.
  if (mine.st_gid != model.st_gid && ::chown(file.c_str(), static_cast<uid_t>(-1), model.st_gid) != 0) {
    // getgrgid may change errno, so the chown error is saved first.
    const int error = errno;
    const struct group* named = ::getgrgid(model.st_gid);
    throw fs::filesystem_error(
        "cannot give the new file the group " +
            (named ? std::string(named->gr_name) : std::to_string(model.st_gid)) + " of",
        pathFromUtf8(like), std::error_code(error, std::generic_category()));
  }
  // The attributes the file has and the model lacks go (an inherited access list among
  // them); the mode comes before the model's access list, which sets the group bits anew.
  const std::vector<std::string> theirs = attributeNames(like);
  for (const std::string& name : attributeNames(file)) {
    if (std::find(theirs.begin(), theirs.end(), name) == theirs.end()) removeAttribute(file, name);
  }
  // The mask keeps the nine permission bits and drops the file type: st_mode 0100640 becomes 0640.
  if (::chmod(file.c_str(), model.st_mode & 0777) != 0) fail("cannot set who may open", file, errno);
  for (const std::string& name : theirs) {
    // An attribute that vanished or cannot be read since the listing is passed over.
    const auto value = attribute(like, name);
    // Attributes this user may not set (a security label, another's trusted.*) stay unset.
    if (value) setAttribute(file, name, *value);
  }
}

std::optional<std::uint32_t> RealPlatform::userId() const {
  // The effective id, the one permission checks go by, not the id of whoever started the program.
  return static_cast<std::uint32_t>(::geteuid());
}

std::string RealPlatform::userName(std::uint32_t id) const {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r puts the strings `entry` points to in this buffer, so the name is copied into the
  // returned string before the buffer goes. An unknown id, or an entry too large for it, gives the
  // number as text.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(static_cast<uid_t>(id), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return std::to_string(id);
}

#endif

}  // namespace duvo
