#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "pkg_core/export.h"

namespace duvo {

/// What tells one version of a file from another: a file written again, replaced or truncated
/// differs from its earlier stamp in at least one field.
struct DUVO_CORE_EXPORT FileStamp {
  bool regularFile = false;   ///< a regular file (links followed), not a folder or device
  std::uintmax_t size = 0;    ///< bytes, for a regular file
  std::uint64_t device = 0;   ///< with `inode`: which file this is (0 where unknown)
  std::uint64_t inode = 0;
  std::int64_t modifiedNs = 0;  ///< last change of the content, nanoseconds since the epoch
  std::int64_t changedNs = 0;   ///< last change of the content or the entry (0 where unknown)
  bool operator==(const FileStamp& o) const {
    return regularFile == o.regularFile && size == o.size && device == o.device &&
           inode == o.inode && modifiedNs == o.modifiedNs && changedNs == o.changedNs;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

/// An exclusive hold on a lock file, between processes and within one; released when the
/// object is destroyed (or the process ends).
class DUVO_CORE_EXPORT FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;  // one holder: the lock goes with it
  FileLock& operator=(const FileLock&) = delete;
  virtual ~FileLock() = default;
};

/// What stands at a name in a folder, the name itself: a symbolic link is a link, never what
/// it points to.
struct DUVO_CORE_EXPORT FolderEntry {
  enum class Kind { file, folder, link, other };
  Kind kind = Kind::other;
  std::optional<std::uint32_t> owner;  ///< the owning user's id, where the system tells
  std::uint64_t links = 1;             ///< names the file has (hard links)
  FileStamp stamp;                     ///< size, identity and times (`regularFile` for a file)
};

/// A folder opened once: every name below is resolved in it, never by joining paths, and no
/// symbolic link is followed, so a folder renamed or replaced by a link meanwhile cannot send
/// a step elsewhere. Failures throw std::filesystem::filesystem_error naming the path.
class DUVO_CORE_EXPORT OpenFolder {
 public:
  virtual ~OpenFolder() = default;
  /// The path the folder was opened at, for messages.
  virtual const std::string& path() const = 0;
  /// The folder itself, as it is now (which may differ from what its path names now).
  virtual FolderEntry self() const = 0;
  /// What stands at `name`, or nothing.
  virtual std::optional<FolderEntry> entry(const std::string& name) const = 0;
  virtual std::vector<std::string> names() const = 0;
  /// The folder at `name`; throws when it is a link, not a folder, or cannot be opened.
  virtual std::unique_ptr<OpenFolder> openFolder(const std::string& name) const = 0;
  /// The first `maxBytes` bytes of the regular file at `name`, or nothing (a link included).
  virtual std::optional<std::string> readFile(const std::string& name,
                                              std::size_t maxBytes) const = 0;
  /// Writes a whole file as a database commits: a temporary file flushed to the disk, renamed
  /// over `name`, then the folder flushed; after a power cut it is the old or the new one.
  virtual void writeFile(const std::string& name, std::string_view bytes) = 0;
  /// Moves `name` to `toName` in `to` (a folder of the same platform), over what stood there.
  virtual void rename(const std::string& name, OpenFolder& to, const std::string& toName) = 0;
  /// Removes a file, or a folder with everything in it, links removed and never followed; a
  /// failure is ignored.
  virtual void remove(const std::string& name) noexcept = 0;
  /// The content of the file at `name` to the disk, and the folder's own entries.
  virtual void flushFile(const std::string& name) = 0;
  virtual void flush() = 0;

  /// A new, empty folder in this one, named `prefix` and a random suffix, opened: only this
  /// user may enter it (it keeps what a set-group-id folder gives its files). Throws when it
  /// cannot be made, or when what is opened at its name is not a folder of this user's.
  virtual std::unique_ptr<OpenFolder> makeFolder(const std::string& prefix) = 0;
  /// Gives the regular file at `name` the new name `toName` in `to` (a hard link), or where
  /// that cannot be (another file system, a system without links), a copy flushed to the
  /// disk; a link at `name` is never followed, a fifo or device never opened, and nothing that
  /// stands at `toName` is replaced. Throws std::filesystem::filesystem_error naming `name`.
  virtual void linkInto(const std::string& name, OpenFolder& to, const std::string& toName) = 0;
  /// Gives the file at `name` what the file `likeName` in `like` has of who may open it: its
  /// mode, group, access control list and extended attributes, as far as this user may set
  /// them. Neither name is followed as a link.
  virtual void copyAccess(const OpenFolder& like, const std::string& likeName,
                          const std::string& name) = 0;
  /// Takes this folder for this caller alone, between processes and within one, or gives
  /// nothing when another holder has it (see Files::tryLockFolder). Throws when the file
  /// system refuses to lock it.
  virtual std::unique_ptr<FileLock> tryLock() = 0;
  /// Takes the lock file `name` in this folder (made when missing, with the folder's group,
  /// which may read and write it, so that every user of the folder can take it), or gives
  /// nothing when another holder has it. Throws when it cannot be opened or locked, or is no
  /// regular file (a link, a fifo).
  virtual std::unique_ptr<FileLock> tryLockFile(const std::string& name) = 0;
};

/// Files and folders: what stands at a path, what is in it, and every change to it. The file
/// calls of the operating system, kept apart from its processes, environment and console, as
/// SQLite keeps its file calls apart; tests hand in a stand-in.
class DUVO_CORE_EXPORT Files {
 public:
  virtual ~Files() = default;

  /// A regular file (links followed) exists at the path.
  virtual bool isFile(const std::string& path) const = 0;
  /// A regular file (links followed) with at least one execute bit (mask 0111).
  virtual bool isExecutableFile(const std::string& path) const = 0;
  virtual bool isDirectory(const std::string& path) const = 0;
  /// The stamp of what stands at the path (links followed), or nothing when nothing does.
  virtual std::optional<FileStamp> fileStamp(const std::string& path) const = 0;
  /// Names of the entries of a directory, hidden ones included, not recursive; throws
  /// std::filesystem::filesystem_error when the directory cannot be read.
  virtual std::vector<std::string> listDirectory(const std::string& path) const = 0;
  /// "/" or "\\".
  virtual std::string pathSeparator() const = 0;
  /// Absolute, lexically normalised form of a path, relative to the current directory.
  virtual std::string absolutePath(const std::string& path) const = 0;
  /// Creates a folder and its missing parents; throws std::filesystem::filesystem_error.
  virtual void createDirectories(const std::string& path) = 0;
  /// Takes the lock file at the path (created when missing) for this caller alone, or gives
  /// nothing when another holder, in this process or another, has it. Throws
  /// std::filesystem::filesystem_error when the file cannot be opened.
  virtual std::unique_ptr<FileLock> tryLockFile(const std::string& path) = 0;
  /// Takes a folder for this caller alone, between processes and within one, or gives nothing
  /// when another holder has it. On POSIX systems the folder itself is locked and nothing is
  /// written into it; on Windows a hidden lock file ".duvo-folder.lock" in it is held. Throws
  /// std::filesystem::filesystem_error when the folder cannot be opened.
  virtual std::unique_ptr<FileLock> tryLockFolder(const std::string& path) = 0;
  /// A new, empty folder of this process's own in the system's temporary folder.
  virtual std::string makeTemporaryFolder(const std::string& prefix) = 0;
  /// A new, empty folder of this process's own in `parent`, named `prefix` and a random
  /// suffix; throws std::filesystem::filesystem_error when it cannot be made.
  virtual std::string makeFolderIn(const std::string& parent, const std::string& prefix) = 0;
  /// Moves a file to another name in the same file system, replacing what stood there in one
  /// step; throws std::filesystem::filesystem_error naming the target.
  virtual void renameFile(const std::string& from, const std::string& to) = 0;
  /// Gives a file a second name in the same file system (a hard link), or where the file
  /// system has no links, a copy; the file stays where it is. Throws
  /// std::filesystem::filesystem_error naming `from`.
  virtual void linkOrCopyFile(const std::string& from, const std::string& to) = 0;
  /// The first `maxBytes` bytes of a file, or nothing when it cannot be read.
  virtual std::optional<std::string> readFileStart(const std::string& path,
                                                   std::size_t maxBytes) const = 0;
  /// A whole file. Throws std::system_error with the system's code (no such file, a folder,
  /// no access, an I/O error). By default through the C++ library's file streams.
  virtual std::string readWholeFile(const std::string& path) const;
  /// Removes a file or a folder with everything in it; a failure is ignored.
  virtual void removeAll(const std::string& path) noexcept = 0;
  /// Writes a whole file, creating or replacing it. The text goes to a temporary file in the
  /// same folder that is then renamed into place, so the file is either the old one or the
  /// complete new one. Throws std::filesystem::filesystem_error naming the path; the folder is
  /// not created.
  virtual void writeFile(const std::string& path, std::string_view bytes) = 0;
  /// Opens a folder for steps relative to it (see OpenFolder); the path may be a link to a
  /// folder. By default the steps go through the path operations of these files.
  virtual std::unique_ptr<OpenFolder> openFolder(const std::string& path);
  /// A file's content (or a folder's entries) to the disk, past every cache the system keeps
  /// (on macOS the full flush); a no-op by default.
  virtual void flushFile(const std::string& path) { (void)path; }
  virtual void flushFolder(const std::string& path) { (void)path; }
  /// Gives `file` what `like` has of who may open it: its mode, group, access control list and
  /// extended attributes, as far as this user may set them; a no-op by default.
  virtual void copyAccess(const std::string& like, const std::string& file) {
    (void)like;
    (void)file;
  }
  /// The time the file system of `folder` gives a file made there now, in nanoseconds since
  /// the epoch (a share keeps its server's clock), or nothing where it cannot be told (a
  /// folder this user may not write in). By default this machine's clock.
  virtual std::optional<std::int64_t> timeAt(const std::string& folder);
  /// Bytes free for this user on the disk of a path, or nothing when the system does not say.
  virtual std::optional<std::uintmax_t> freeSpace(const std::string& path) const {
    (void)path;
    return std::nullopt;
  }
};

/// The files of the machine as they are.
DUVO_CORE_EXPORT Files& realFiles();

}  // namespace duvo
