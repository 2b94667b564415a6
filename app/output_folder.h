#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include "pkg_core/platform/stop.h"
#include <string>
#include <vector>

#include "app/run_outcome.h"
#include "pkg_core/platform/platform.h"
#include "pkg_local_services/services/office_file_locks.h"

namespace duvo {

/// A run's hold on its output folder: one run at a time (a lock file, across processes),
/// the run's files made in a private folder inside it and put in place together at the end.
/// Whatever the run leaves unpublished goes with this object.
class OutputFolder {
 public:
  /// Private folders of runs: hidden, on the folder's own file system.
  static constexpr const char* kStagingPrefix = ".duvo-run-";
  /// The lock file that stands in where the folder itself cannot be locked.
  static constexpr const char* kLockFile = ".duvo-folder.lock";

  OutputFolder(Platform& platform, std::string folder);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  /// Takes the folder for this run, waiting while another run has it; `waiting` is called
  /// once if it must wait. Throws RunError: folderNotWritable when the folder is missing,
  /// folderBusy after `limit`, stopped when `stop` is requested meanwhile. A lock file that
  /// cannot be opened (another account's) leaves the run without the lock. Where the file
  /// system refuses to lock the folder (a share without locks), the lock file
  /// ".duvo-folder.lock" in it stands in, and `guard()` says so.
  void take(std::chrono::milliseconds limit, StopToken stop,
            const std::function<void()>& waiting);

  /// Removes what runs that died left behind: their private folders (only those with a run's
  /// mark, only while this run holds the folder; a publish a run left half done is first
  /// undone from its journal, and a folder that still keeps a file it could not put back
  /// stays) and LibreOffice's empty "lu*.tmp" files older than `age`.
  void removeLeftovers(std::chrono::milliseconds age);

  /// The lock files of office programs that have one of the files open (see officeLocksOf).
  std::vector<OfficeFileLock> openFiles(const std::vector<std::string>& names) const;
  /// Throws RunError folderNotWritable when something other than a file (a folder) stands
  /// where one of the files goes.
  void refuseNonFiles(const std::vector<std::string>& names) const;

  /// The run's private folder, made on first use. Throws RunError folderNotWritable.
  const std::string& staging();
  /// Moves the staged files, in order, into the folder, each by an atomic rename over its
  /// target; returns their new paths. The files they replace first get a second name in the
  /// private folder (a hard link, or a copy) and a journal there says what is where, so that a
  /// rename that fails puts last week's files back (and throws "nothing was replaced"). When
  /// even that fails, nothing is removed: the message says which files are this week's and
  /// where last week's are kept, and the next run in the folder puts them back.
  std::vector<std::string> publish(const std::vector<std::string>& names);

  const std::string& folder() const { return _folder; }
  /// What keeps other runs out, once `take` has returned.
  FolderGuard guard() const { return _guard; }
  std::string pathOf(const std::string& name) const;

 private:
  Platform& _platform;
  std::string _folder;
  std::unique_ptr<FileLock> _lock;
  bool _held = false;
  FolderGuard _guard = FolderGuard::folderLock;
  std::optional<std::string> _staging;
  bool _keepStaging = false;  ///< it keeps last week's files: not removed

  void _writeJournal(const std::string& state, const std::vector<std::string>& kept);
  void _writeJournalQuietly(const std::string& state, const std::vector<std::string>& kept) noexcept;
  bool _undoPublish(const std::string& privateFolder);
  RunError _cannotWrite(const std::exception& failure) const;
  [[noreturn]] void _undoAfterFailure(const std::exception& failure,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::string>& published,
                                      const std::vector<std::string>& kept);
};

}  // namespace duvo
