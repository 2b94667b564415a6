// The folder operations of RealPlatform: folders opened once and worked on by descriptor
// (openat and its kin, no link followed), flushes to the disk, and who may open a file.
#include <algorithm>
#include <cerrno>
#include <cstring>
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
  // On success the stream owns `fd` and closedir closes it; only when fdopendir fails must it be
  // closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // All names are gathered before anything is removed, because removing entries during a readdir
  // walk leaves it open which ones are still returned.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int at = ::dirfd(dir);
  for (const std::string& name : names) {
    // Works for files and for links, where the link itself goes. A folder makes it fail, and the
    // steps below take over.
    if (::unlinkat(at, name.c_str(), 0) == 0) continue;
    // With O_NOFOLLOW and O_DIRECTORY a link put in the folder's place fails to open, so the
    // removal cannot wander out of the tree.
    const int sub = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    // Depth first: a folder can be removed only once it is empty. The call also closes `sub`.
    removeContents(sub);
    ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

// Works relative to the held descriptor, so it stays on the same folder even if that is renamed or
// its path comes to name something else. The path text serves messages and path(), not file
// access.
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

 private:
  Descriptor _fd;
  std::string _path;

  std::string _join(const std::string& name) const { return _path + "/" + name; }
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
