#include "app/output_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "pkg_core/platform/utf8_paths.h"
#include "pkg_local_services/services/office_file_locks.h"

namespace duvo {

OutputFolder::OutputFolder(Platform& platform, std::string folder)
    : _platform(platform), _folder(std::move(folder)) {}

OutputFolder::~OutputFolder() {
  if (_staging && !_keepStaging) _platform.removeAll(*_staging);
}

std::string OutputFolder::pathOf(const std::string& name) const {
  return _folder + _platform.pathSeparator() + name;
}

void OutputFolder::take(std::chrono::milliseconds limit, StopToken stop,
                        const std::function<void()>& waiting) {
  if (!_platform.isDirectory(_folder)) {
    throw RunError(RunFailure::folderNotWritable,
                   std::filesystem::filesystem_error(
                       "cannot write file", pathFromUtf8(pathOf("vorn.html")),
                       std::make_error_code(std::errc::no_such_file_or_directory))
                       .what());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool told = false;
  for (;;) {
    try {
      if (_guard == FolderGuard::folderLock) {
        _lock = _platform.tryLockFolder(_folder);
      } else {
        _lock = _platform.tryLockFile(pathOf(kLockFile));
      }
    } catch (const std::exception&) {
      // A file system that refuses to lock the folder may still lock a file in it; one that
      // refuses both leaves the run without a lock, as the only way on.
      if (_guard == FolderGuard::folderLock) {
        _guard = FolderGuard::lockFile;
        continue;
      }
      _guard = FolderGuard::none;
      return;
    }
    if (_lock) {
      _held = true;
      return;
    }
    if (stop.stopRequested())
      throw RunError(RunFailure::stopped, "stopped while waiting for another run in " + _folder);
    if (std::chrono::steady_clock::now() >= deadline) {
      throw RunError(RunFailure::folderBusy, "another run in " + _folder +
                                                 " did not finish in time; try again later");
    }
    if (!told && waiting) waiting();
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

namespace {

// Inside a run's private folder: the mark that it is one (nothing else is ever removed), and
// the journal of its publish: "publishing" while files are being put in place, then "done",
// with the names whose last week's file is kept there as ".old-<name>".
constexpr const char* kMark = ".duvo-run";
constexpr const char* kJournal = "journal";
constexpr const char* kOldPrefix = ".old-";

struct Journal {
  std::string state;               ///< "publishing", "done", or "" when there is none
  std::vector<std::string> kept;   ///< names whose last week's file is kept
};

Journal readJournal(const Platform& platform, const std::string& path) {
  Journal journal;
  const auto text = platform.readFileStart(path, 64 * 1024);
  if (!text) return journal;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(at, end - at);
    if (line.starts_with("state ")) journal.state = line.substr(6);
    if (line.starts_with("kept ")) journal.kept.push_back(line.substr(5));
    at = end + 1;
  }
  return journal;
}

}  // namespace

void OutputFolder::_writeJournal(const std::string& state, const std::vector<std::string>& kept) {
  std::string text = "state " + state + "\n";
  for (const std::string& name : kept) text += "kept " + name + "\n";
  _platform.writeFile(*_staging + _platform.pathSeparator() + kJournal, text);
}

bool OutputFolder::_undoPublish(const std::string& privateFolder) {
  // Last week's files back over whatever a run that died left in their place.
  const std::string sep = _platform.pathSeparator();
  const Journal journal = readJournal(_platform, privateFolder + sep + kJournal);
  if (journal.state != "publishing") return true;
  bool whole = true;
  for (const std::string& name : journal.kept) {
    const std::string old = privateFolder + sep + kOldPrefix + name;
    if (!_platform.isFile(old)) continue;
    try {
      _platform.renameFile(old, pathOf(name));
    } catch (const std::exception&) {
      whole = false;
    }
  }
  return whole;
}

void OutputFolder::removeLeftovers(std::chrono::milliseconds age) {
  std::vector<std::string> entries;
  try {
    entries = _platform.listDirectory(_folder);
  } catch (const std::exception&) {
    return;
  }
  const auto now = std::chrono::system_clock::now();
  const std::string sep = _platform.pathSeparator();
  for (const std::string& name : entries) {
    const std::string path = pathOf(name);
    if (name.starts_with(kStagingPrefix)) {
      // Only folders of runs (with their mark), only while this run holds the folder, and
      // never one that still keeps last week's only copy of a file: a publish that a run
      // left half done is undone first.
      if (!_held || (_staging && *_staging == path) || !_platform.isFile(path + sep + kMark)) continue;
      if (_undoPublish(path)) _platform.removeAll(path);
    } else if (isOfficeTemporaryName(name)) {
      const auto stamp = _platform.fileStamp(path);
      if (!stamp || !stamp->regularFile || stamp->size != 0) continue;
      const auto modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::nanoseconds(stamp->modifiedNs)));
      if (now - modified >= age) _platform.removeAll(path);
    }
  }
}

std::vector<OfficeFileLock> OutputFolder::openFiles(const std::vector<std::string>& names) const {
  std::vector<OfficeFileLock> locks;
  for (const std::string& name : names) {
    for (OfficeFileLock& lock : officeLocksOf(_platform, _folder, name)) locks.push_back(std::move(lock));
  }
  return locks;
}

void OutputFolder::refuseNonFiles(const std::vector<std::string>& names) const {
  for (const std::string& name : names) {
    const auto stamp = _platform.fileStamp(pathOf(name));
    if (stamp && !stamp->regularFile) {
      throw RunError(RunFailure::folderNotWritable,
                     pathOf(name) + " is a folder, not a file: move it away and start again");
    }
  }
}

RunError OutputFolder::_cannotWrite(const std::exception& failure) const {
  if (isDiskFull(failure)) return diskFullError(_folder);
  // What failed in the run's private folder is the output folder's to the user: its reason,
  // not the private path.
  const auto* system = dynamic_cast<const std::system_error*>(&failure);
  std::string message = failure.what();
  if (system != nullptr && message.find(pathOf(kStagingPrefix)) != std::string::npos)
    message = "cannot write in " + _folder + ": " + system->code().message();
  return RunError(RunFailure::folderNotWritable, message + " (nothing was replaced)");
}

const std::string& OutputFolder::staging() {
  if (!_staging) {
    try {
      _staging = _platform.makeFolderIn(_folder, kStagingPrefix);
      _platform.writeFile(*_staging + _platform.pathSeparator() + kMark,
                          "A run of duvo-pack or DUVO - pakkettenlijst works here.\n");
    } catch (const std::exception& e) {
      throw _cannotWrite(e);
    }
  }
  return *_staging;
}

std::vector<std::string> OutputFolder::publish(const std::vector<std::string>& names) {
  const std::string sep = _platform.pathSeparator();
  const std::string& privateFolder = staging();
  auto old = [&](const std::string& name) { return privateFolder + sep + kOldPrefix + name; };

  // Last week's files get a second name in the private folder (they stay where they are), so
  // that no step below leaves one of them only in a place that may be removed.
  std::vector<std::string> kept;
  try {
    for (const std::string& name : names) {
      const auto stamp = _platform.fileStamp(pathOf(name));
      if (!stamp || !stamp->regularFile) continue;
      _platform.linkOrCopyFile(pathOf(name), old(name));
      kept.push_back(name);
    }
    _writeJournal("publishing", kept);
  } catch (const std::exception& e) {
    throw _cannotWrite(e);
  }

  // Each new file over its target in one step: a target is never missing.
  std::vector<std::string> published;
  try {
    for (const std::string& name : names) {
      _platform.renameFile(privateFolder + sep + name, pathOf(name));
      published.push_back(name);
    }
    _writeJournal("done", kept);
  } catch (const std::exception& e) {
    if (published.size() == names.size()) {
      // All in place; only the journal could not say so. The run has succeeded.
      _writeJournalQuietly("done", kept);
    } else {
      _undoAfterFailure(e, names, published, kept);
    }
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(pathOf(name));
  return paths;
}

void OutputFolder::_writeJournalQuietly(const std::string& state,
                                        const std::vector<std::string>& kept) noexcept {
  try {
    _writeJournal(state, kept);
  } catch (const std::exception&) {
    // A journal that says "publishing" only makes a later run undo a publish that is whole.
  }
}

void OutputFolder::_undoAfterFailure(const std::exception& failure,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::string>& published,
                                     const std::vector<std::string>& kept) {
  const std::string sep = _platform.pathSeparator();
  auto wasKept = [&](const std::string& name) {
    return std::find(kept.begin(), kept.end(), name) != kept.end();
  };
  std::vector<std::string> stuck;  // this week's file stands where last week's could not return
  for (const std::string& name : published) {
    try {
      if (wasKept(name)) {
        _platform.renameFile(*_staging + sep + kOldPrefix + name, pathOf(name));
      } else {
        _platform.renameFile(pathOf(name), *_staging + sep + name);
      }
    } catch (const std::exception&) {
      stuck.push_back(name);
    }
  }
  if (stuck.empty()) throw _cannotWrite(failure);
  // Nothing is removed now: the private folder keeps last week's files, and says so to the
  // next run, which puts them back.
  _keepStaging = true;
  std::string thisWeek, lastWeek;
  for (const std::string& name : stuck) {
    thisWeek += (thisWeek.empty() ? "" : ", ") + name;
    if (wasKept(name)) lastWeek += (lastWeek.empty() ? "" : ", ") + *_staging + sep + kOldPrefix + name;
  }
  std::string message = std::string(failure.what()) + "; " + thisWeek +
                        (stuck.size() == 1 ? " is" : " are") + " this week's, the other files last week's";
  if (!lastWeek.empty()) {
    message += "; last week's " + std::string(stuck.size() == 1 ? "file is" : "files are") +
               " kept as " + lastWeek + " and put back by the next run";
  }
  (void)names;
  throw RunError(RunFailure::folderNotWritable, message);
}

}  // namespace duvo
