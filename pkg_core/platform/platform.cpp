/*
 * Supplies the portable fallbacks of the file seam, the process-wide platform instance, the
 * per-user cache folder and the file URL of a path. `Files::openFolder` hands out a folder that
 * keeps a path string and a reference to the `Files` it came from, and turns work on a name into a
 * call there with the joined path. It therefore acts on whatever the path names at the time of the
 * call, unlike a folder held by descriptor.
 */
#include "pkg_core/platform/platform.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>

#include "pkg_core/platform/real_platform.h"
#include "pkg_core/platform/utf8_paths.h"

namespace duvo {

namespace {

// The steps of an open folder through the platform's path operations: for platforms that
// have nothing better (and for stand-ins in tests, whose paths are plain strings).
class PathFolder : public OpenFolder {
 public:
  PathFolder(Files& files, std::string path) : _files(files), _path(std::move(path)) {}

  const std::string& path() const override { return _path; }
  // A folder that has gone gives an entry with default values here, not an exception.
  FolderEntry self() const override { return _entryAt(_path).value_or(FolderEntry{}); }
  std::optional<FolderEntry> entry(const std::string& name) const override {
    return _entryAt(_join(name));
  }
  std::vector<std::string> names() const override { return _files.listDirectory(_path); }
  std::unique_ptr<OpenFolder> openFolder(const std::string& name) const override {
    if (!_files.isDirectory(_join(name))) {
      throw std::filesystem::filesystem_error(
          "cannot open folder", pathFromUtf8(_join(name)),
          std::make_error_code(std::errc::not_a_directory));
    }
    return std::make_unique<PathFolder>(_files, _join(name));
  }
  std::optional<std::string> readFile(const std::string& name, std::size_t maxBytes) const override {
    return _files.readFileStart(_join(name), maxBytes);
  }
  void writeFile(const std::string& name, std::string_view bytes) override {
    _files.writeFile(_join(name), bytes);
    _files.flushFolder(_path);
  }
  // `to` is asked only for its path, so any kind of `OpenFolder` will do as the target. No folder
  // flush is requested here, unlike in `writeFile`.
  void rename(const std::string& name, OpenFolder& to, const std::string& toName) override {
    _files.renameFile(_join(name), to.path() + _files.pathSeparator() + toName);
  }
  void remove(const std::string& name) noexcept override { _files.removeAll(_join(name)); }
  void flushFile(const std::string& name) override { _files.flushFile(_join(name)); }
  void flush() override { _files.flushFolder(_path); }
  std::unique_ptr<OpenFolder> makeFolder(const std::string& prefix) override {
    // `makeFolderIn` gives back a path that is used as it stands, so it is not joined again.
    return std::make_unique<PathFolder>(_files, _files.makeFolderIn(_path, prefix));
  }
  void linkInto(const std::string& name, OpenFolder& to, const std::string& toName) override {
    _files.linkOrCopyFile(_join(name), to.path() + _files.pathSeparator() + toName);
  }
  void copyAccess(const OpenFolder& like, const std::string& likeName, const std::string& name) override {
    _files.copyAccess(like.path() + _files.pathSeparator() + likeName, _join(name));
  }
  std::unique_ptr<FileLock> tryLock() override { return _files.tryLockFolder(_path); }
  std::unique_ptr<FileLock> tryLockFile(const std::string& name) override {
    return _files.tryLockFile(_join(name));
  }

 private:
  // Not owned: it must outlive this folder and the folders opened or made from it, which share the
  // reference.
  Files& _files;
  std::string _path;

  std::string _join(const std::string& name) const { return _path + _files.pathSeparator() + name; }
  // Nothing when there is no stamp for the path. `Kind::link` is never reported, and `owner` and
  // `links` keep their defaults.
  std::optional<FolderEntry> _entryAt(const std::string& path) const {
    const auto stamp = _files.fileStamp(path);
    if (!stamp) return std::nullopt;
    FolderEntry entry;
    entry.kind = stamp->regularFile       ? FolderEntry::Kind::file
                 : _files.isDirectory(path) ? FolderEntry::Kind::folder
                                               : FolderEntry::Kind::other;
    entry.stamp = *stamp;
    return entry;
  }
};

}  // namespace

std::string Files::readWholeFile(const std::string& path) const {
  auto fail = [](int code) { throw std::system_error(code, std::generic_category()); };
  std::error_code ec;
  // Checked first because some libraries open a folder as a stream and fail only on reading. An
  // error of the check itself counts as "no folder" and is left to the open below.
  if (std::filesystem::is_directory(pathFromUtf8(path), ec)) fail(EISDIR);
  // Cleared so that an older error is not reported as this one; a stream need not set errno, hence
  // the ENOENT fallback.
  errno = 0;
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  if (!in) fail(errno != 0 ? errno : ENOENT);
  // One read of the whole file; then on in pieces, for files whose size was not known.
  std::string bytes;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  // Seeking fails on a pipe, and the failed state would block the reads below; `size` is then -1
  // and the first read is skipped.
  in.clear();
  in.seekg(0, std::ios::beg);
  in.clear();
  std::size_t filled = 0;
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    filled = static_cast<std::size_t>(in.gcount());
  }
  // A pipe with 70000 bytes gives 65536, then 4464; the last `resize` cuts the buffer from 131072
  // to 70000.
  while (in && in.peek() != std::char_traits<char>::eof()) {
    bytes.resize(filled + (1 << 16));
    in.read(bytes.data() + filled, 1 << 16);
    filled += static_cast<std::size_t>(in.gcount());
  }
  bytes.resize(filled);
  // A short read sets the end and fail bits but not `bad`, so a file that shrank meanwhile is
  // returned as far as it went.
  if (in.bad()) fail(errno != 0 ? errno : EIO);
  return bytes;
}

std::optional<std::int64_t> Files::timeAt(const std::string& folder) {
  (void)folder;
  // This machine's clock, whichever folder is asked about, and never empty.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<OpenFolder> Files::openFolder(const std::string& path) {
  if (!isDirectory(path)) {
    throw std::filesystem::filesystem_error("cannot open folder", pathFromUtf8(path),
                                            std::make_error_code(std::errc::not_a_directory));
  }
  return std::make_unique<PathFolder>(*this, path);
}

Platform& realPlatform() {
  // Built at the first call; the language makes that initialisation happen once even with several
  // threads.
  static RealPlatform instance;
  return instance;
}

Files& realFiles() { return realPlatform(); }

std::string userCacheFolder(const Environment& platform) {
  // Windows names its folder whole; the others are POSIX paths.
  const std::string sep = "/";
  // A variable set to nothing counts as unset: an empty HOME would otherwise give "/.cache" at the
  // root.
  const auto nonEmpty = [&](std::string_view name) -> std::optional<std::string> {
    auto value = platform.env(name);
    if (value && value->empty()) value.reset();
    return value;
  };
  switch (platform.os()) {
    case OsKind::windowsOs:
      return nonEmpty("LOCALAPPDATA").value_or("");
    case OsKind::macOs:
      if (auto home = nonEmpty("HOME")) return *home + sep + "Library" + sep + "Caches";
      return "";
    default:
      if (auto xdg = nonEmpty("XDG_CACHE_HOME")) return *xdg;
      if (auto home = nonEmpty("HOME")) return *home + sep + ".cache";
      // An empty result means no folder is known, so callers must test for it before appending a
      // name.
      return "";
  }
}

std::string fileUrlFromPath(const std::string& absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // A Windows path starts with its drive ("C:\..."): the URL's path is "/C:/...".
  const bool drive = absolutePath.size() >= 2 && absolutePath[1] == ':';
  if (drive) url += '/';
  for (std::size_t i = 0; i < absolutePath.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up give an index from 0 to 15 into `kHex`, not a negative
    // one.
    const auto c = static_cast<unsigned char>(absolutePath[i]);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    // Only the drive's own colon stays; a later one becomes "%3A". Without a drive a backslash is
    // an ordinary byte and becomes "%5C".
    if (unreserved || c == '/' || (drive && i == 1)) {
      url += static_cast<char>(c);
    } else if (drive && c == '\\') {
      url += '/';
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

}  // namespace duvo
