/*
 * Answers operating system questions from in-memory maps and records what code under test does, so
 * tests run without real processes or files. A test fills the public members, runs the code
 * through the interfaces, then reads the recorded calls, output, locks and removals. Canned input
 * and recorded output are separate: a path passed to writeFile does not become readable or visible
 * to isFile until the test adds it there. The parts derive virtually from their interfaces so
 * that, joined in FakePlatform, they can supply the overrides for the bases that Platform shares
 * with them.
 */
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "pkg_core/platform/platform.h"

namespace duvo::testing {

/// The environment with canned answers.
class FakeEnvironment : public virtual Environment {
 public:
  OsKind osKind = OsKind::linuxOs;
  std::map<std::string, std::string> environment;
  std::string ownExecutable = "/opt/app/bin/app";

  OsKind os() const override { return osKind; }
  std::optional<std::string> env(std::string_view name) const override {
    // The map's default comparison takes only std::string keys, so the view is copied for the
    // lookup. A variable set to "" is found and returned as "", unlike an absent one, which gives
    // nullopt.
    auto it = environment.find(std::string(name));
    if (it == environment.end()) return std::nullopt;
    return it->second;
  }
  std::string executablePath() const override { return ownExecutable; }
};

/// A console that keeps what is written.
class FakeConsole : public virtual Console {
 public:
  std::string out, err;
  // Keeps appends from several threads whole. The two streams are kept apart, so their order
  // relative to each other is not recorded.
  mutable std::mutex consoleMutex;
  void writeOut(std::string_view text) override {
    std::lock_guard lock(consoleMutex);
    out += text;
  }
  void writeErr(std::string_view text) override {
    std::lock_guard lock(consoleMutex);
    err += text;
  }
};

/// Processes that are never started: each run is recorded and answered with `nextResult`.
class FakeProcesses : public virtual Processes {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
    std::string workingDirectory;
  };
  std::vector<Call> calls;
  ProcessResult nextResult;
  // Guards the recorded runs, the process table and the last limit; mutable because the const
  // processesWithArgument locks it too.
  mutable std::mutex callsMutex;

  /// Calls may come from several threads at once (concurrent conversions).
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workingDirectory) override {
    std::lock_guard lock(callsMutex);
    calls.push_back({program, args, workingDirectory});
    return nextResult;
  }
  /// Running processes by id, with their arguments; `endProcess` takes one away.
  std::map<long, std::vector<std::string>> processes;
  std::vector<long> ended;  ///< the processes ended, in order
  // Matches whole arguments, not parts of them, and returns ids in ascending order because the map
  // is sorted by id.
  std::vector<long> processesWithArgument(const std::string& argument) const override {
    std::lock_guard lock(callsMutex);
    std::vector<long> found;
    for (const auto& [id, args] : processes) {
      for (const std::string& arg : args) {
        if (arg == argument) {
          found.push_back(id);
          // Stops at the first match, so an id is listed once even if the argument occurs twice in
          // its command line.
          break;
        }
      }
    }
    return found;
  }
  // The id is recorded even when no such process is in the table, so a test sees every request.
  void endProcess(long id) noexcept override {
    std::lock_guard lock(callsMutex);
    processes.erase(id);
    ended.push_back(id);
  }
  std::chrono::milliseconds lastLimit{0};  ///< the time limit of the last runWithin
  using Processes::runWithin;
  ProcessResult runWithin(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory, std::chrono::milliseconds limit,
                          StopToken) override {
    {
      // The lock ends with this block because run() takes the same non-recursive mutex; holding it
      // across that call would deadlock. Neither the limit nor the stop token changes the outcome:
      // to imitate a timeout or a stop, set it in nextResult.
      std::lock_guard lock(callsMutex);
      lastLimit = limit;
    }
    return run(program, args, workingDirectory);
  }
};

/// Files with canned answers. Paths are plain strings; nothing is normalised except what a
/// test puts in `absolute`.
class FakeFiles : public virtual Files {
 public:
  std::set<std::string> files;        ///< regular files
  std::set<std::string> executables;  ///< files with an execute bit (also counted as files)
  std::map<std::string, std::vector<std::string>> directories;  ///< directory -> entries
  std::string separator = "/";
  std::map<std::string, std::string> absolute;  ///< overrides of absolutePath
  std::string currentDirectory = "/work";
  int lookups = 0;  ///< number of isFile/isExecutableFile questions asked
  mutable std::mutex filesMutex;

  bool isFile(const std::string& path) const override {
    // The question is const but still has to be counted; the cast is valid only while the fake
    // itself is not a const object.
    ++const_cast<FakeFiles*>(this)->lookups;
    return files.count(path) > 0 || executables.count(path) > 0;
  }
  bool isExecutableFile(const std::string& path) const override {
    ++const_cast<FakeFiles*>(this)->lookups;
    return executables.count(path) > 0;
  }
  bool isDirectory(const std::string& path) const override { return directories.count(path) > 0; }
  std::map<std::string, FileStamp> stamps;
  // Stamps change only when a test changes them; writeFile and run leave them alone. Code that
  // compares a stamp before and after a run, as SpreadsheetService::convertInto does, therefore
  // sees no new file unless the stamp is altered in between.
  std::optional<FileStamp> fileStamp(const std::string& path) const override {
    auto it = stamps.find(path);
    if (it == stamps.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> listDirectory(const std::string& path) const override {
    auto it = directories.find(path);
    if (it == directories.end()) throw std::runtime_error("cannot list " + path);
    return it->second;
  }
  std::string pathSeparator() const override { return separator; }
  std::string absolutePath(const std::string& path) const override {
    auto it = absolute.find(path);
    if (it != absolute.end()) return it->second;
    // A leading separator or a colon in second place, as in "C:\x", counts as absolute. With the
    // defaults, "a.csv" becomes "/work/a.csv".
    if (path.starts_with(separator) || (path.size() > 1 && path[1] == ':')) return path;
    return currentDirectory + separator + path;
  }
  void createDirectories(const std::string& path) override {
    std::lock_guard lock(filesMutex);
    // Indexing creates an empty entry for a new path and leaves the entries of an existing one
    // untouched. Parent folders are not added.
    directories[path];
  }
  /// Lock files held now; a lock is released when its object goes.
  struct Locks {
    std::mutex mutex;
    std::set<std::string> held;
  };
  // Shared with every lock handed out, so that a lock outliving this object can still release its
  // path.
  std::shared_ptr<Locks> locks = std::make_shared<Locks>();
  std::unique_ptr<FileLock> tryLockFile(const std::string& path) override {
    struct Held : FileLock {
      std::shared_ptr<Locks> locks;
      std::string path;
      ~Held() override {
        std::lock_guard lock(locks->mutex);
        locks->held.erase(path);
      }
    };
    std::lock_guard lock(locks->mutex);
    // The insertion is both test and claim: a path already held is not inserted again, and the
    // caller gets nullptr at once instead of waiting.
    if (!locks->held.insert(path).second) return nullptr;
    auto hold = std::make_unique<Held>();
    hold->locks = locks;
    hold->path = path;
    return hold;
  }
  std::unique_ptr<FileLock> tryLockFolder(const std::string& path) override {
    // The trailing separator gives the folder its own key, so locking folder "/a" (held as "/a/")
    // does not clash with a file lock on "/a".
    return tryLockFile(path + separator);
  }
  // One counter serves both folder makers, so names do not repeat and are predictable: prefix "x-"
  // gives "/tmp/x-1", and a following makeFolderIn("/p", "x-") gives "/p/x-2".
  int temporaryFolders = 0;
  std::string makeTemporaryFolder(const std::string& prefix) override {
    std::lock_guard lock(filesMutex);
    std::string folder = "/tmp/" + prefix + std::to_string(++temporaryFolders);
    directories[folder];
    return folder;
  }
  std::string makeFolderIn(const std::string& parent, const std::string& prefix) override {
    std::lock_guard lock(filesMutex);
    std::string folder = parent + separator + prefix + std::to_string(++temporaryFolders);
    directories[folder];
    return folder;
  }
  std::vector<std::pair<std::string, std::string>> renamed;
  void renameFile(const std::string& from, const std::string& to) override {
    std::lock_guard lock(filesMutex);
    renamed.emplace_back(from, to);
    // The rename is recorded whether or not the source was written here; only bytes from writeFile
    // move to the new name.
    if (auto it = written.find(from); it != written.end()) {
      written[to] = it->second;
      written.erase(from);
    }
  }
  void linkOrCopyFile(const std::string& from, const std::string& to) override {
    std::lock_guard lock(filesMutex);
    // The target gets its own copy of the bytes, so later writes to one name do not show under the
    // other. An unknown source is ignored without an error.
    if (auto it = written.find(from); it != written.end()) written[to] = it->second;
  }
  std::map<std::string, std::string> contents;  ///< what readFileStart reads
  std::optional<std::string> readFileStart(const std::string& path,
                                           std::size_t maxBytes) const override {
    auto it = contents.find(path);
    if (it == contents.end()) return std::nullopt;
    // Content shorter than maxBytes comes back whole; "abcdef" with a limit of 4 gives "abcd".
    return it->second.substr(0, maxBytes);
  }
  std::string readWholeFile(const std::string& path) const override {
    auto it = contents.find(path);
    if (it == contents.end()) throw std::system_error(ENOENT, std::generic_category());
    return it->second;
  }
  std::vector<std::string> removed;
  void removeAll(const std::string& path) noexcept override {
    std::lock_guard lock(filesMutex);
    // Only the entry with exactly this path goes; nested directories, files and written bytes stay
    // in their maps. Tests check `removed` to see that a cleanup was asked for.
    directories.erase(path);
    removed.push_back(path);
  }
  std::map<std::string, std::string> written;
  void writeFile(const std::string& path, std::string_view bytes) override {
    std::lock_guard lock(filesMutex);
    // Replaces earlier bytes under the same path, so only the last write can be seen.
    written[path] = std::string(bytes);
  }
};

/// A whole platform of stand-ins, for code that takes the operating system whole.
class FakePlatform : public Platform,
                     public FakeFiles,
                     public FakeProcesses,
                     public FakeEnvironment,
                     public FakeConsole {};

}  // namespace duvo::testing
