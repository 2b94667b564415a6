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

  OutputFolder(Platform& platform, std::string folder);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  /// Takes the folder for this run, waiting while another run has it; `waiting` is called
  /// once if it must wait. Throws RunError: folderNotWritable when the folder is missing,
  /// folderBusy after `limit`, stopped when `stop` is requested meanwhile. A lock file that
  /// cannot be opened (another account's) leaves the run without the lock.
  void take(std::chrono::milliseconds limit, StopToken stop,
            const std::function<void()>& waiting);

  /// Removes what runs that died left behind: their private folders (only while this run
  /// holds the folder) and LibreOffice's empty "lu*.tmp" files older than `age`.
  void removeLeftovers(std::chrono::milliseconds age);

  /// The lock files of office programs that have one of the files open (see officeLocksOf).
  std::vector<OfficeFileLock> openFiles(const std::vector<std::string>& names) const;
  /// Throws RunError folderNotWritable when something other than a file (a folder) stands
  /// where one of the files goes.
  void refuseNonFiles(const std::vector<std::string>& names) const;

  /// The run's private folder, made on first use. Throws RunError folderNotWritable.
  const std::string& staging();
  /// Moves the staged files, in order, into the folder, each by an atomic rename; returns
  /// their new paths. The files they replace are first moved aside into the private folder,
  /// so that a rename that fails puts everything back as it was (and throws).
  std::vector<std::string> publish(const std::vector<std::string>& names);

  const std::string& folder() const { return _folder; }
  std::string pathOf(const std::string& name) const;

 private:
  Platform& _platform;
  std::string _folder;
  std::unique_ptr<FileLock> _lock;
  bool _held = false;
  std::optional<std::string> _staging;
};

}  // namespace duvo
