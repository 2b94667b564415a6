#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include "pkg_core/platform/stop.h"
#include <string>
#include <string_view>
#include <vector>

#include "app/run/run_outcome.h"
#include "pkg_core/platform/platform.h"
#include "pkg_local_services/libreoffice/office_file_locks.h"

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
  /// folderBusy after `limit`, stopped when `stop` is requested meanwhile. Where the file
  /// system refuses to lock the folder (a share without locks), the lock file
  /// ".duvo-folder.lock" in it stands in (with the folder's group, which may read and write
  /// it), and `guard()` says so.
  /// The folder is opened first and held by what was opened from then on. Where no lock can
  /// be taken at all, the run refuses (folderNotLockable) unless `withoutLocks` says that only
  /// one run at a time uses the folder.
  void take(std::chrono::milliseconds limit, StopToken stop,
            const std::function<void()>& waiting, bool withoutLocks = false);

  /// Removes what runs of this user that died left behind: their private folders and
  /// LibreOffice's empty "lu*.tmp" files older than `age`. A private folder is touched only
  /// while this run holds the folder, and only when it is this user's, has a run's mark, is no
  /// link and holds no link, and its journal speaks only of the list's files; every other one
  /// is left as it is and said in `notes()`. A publish that a run left half done is undone
  /// first, but last week's file goes back only where the folder still holds the file that run
  /// put there: a newer list stays (and `notes()` says so). A folder that still keeps a file it
  /// could not put back, or whose state cannot be told, stays.
  /// How many private folders of earlier runs one run judges at most.
  static constexpr std::size_t kJudgedPerRun = 64;
  void removeLeftovers(std::chrono::milliseconds age);

  /// The lock files of office programs that have one of the files open (see officeLocksOf).
  std::vector<OfficeFileLock> openFiles(const std::vector<std::string>& names);
  /// Removes the locks of files the user said were no longer open, unless a program took them
  /// anew meanwhile; through the folder as it was opened, never by path.
  void removeLocks(const std::vector<OfficeFileLock>& locks);
  /// Throws RunError folderNotWritable when something other than a file (a folder) stands
  /// where one of the files goes, fileIsLink for a symbolic link.
  void refuseNonFiles(const std::vector<std::string>& names);

  /// Writes a file of the list into the run's private folder (made on first use, only this
  /// user's, and worked in through its descriptor alone). Throws RunError folderNotWritable or
  /// diskFull.
  void stage(const std::string& name, std::string_view bytes);
  /// Brings the file `name` of another folder (LibreOffice's, in the user's temporary folder)
  /// into the private folder under the same name: a link, or a copy.
  void stageFrom(OpenFolder& from, const std::string& name);
  /// Moves the staged files, in order, into the folder, each by an atomic rename over its
  /// target; returns their new paths. Each new file first gets who may open last week's file
  /// (or, without one, what the folder gives new files) and is flushed to the disk. The files
  /// they replace first get a second name in the private folder (a hard link, or a copy) and a
  /// journal there, flushed at each change, says what is where and which files this run puts
  /// in place. Before each rename the folder must still hold the file this run found there
  /// (folderBusy otherwise: a set is never mixed of two runs). A rename that fails puts last week's files back (and throws "nothing
  /// was replaced"), and so does the next run after a crash or a power cut. When even that
  /// fails, nothing is removed: the message says which files are this week's and where last
  /// week's are kept.
  std::vector<std::string> publish(const std::vector<std::string>& names);

  /// What the run found and left as it is, for the user; each said once.
  const std::vector<RunNote>& notes() const { return _notes; }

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
  std::unique_ptr<OpenFolder> _open;      ///< the output folder, opened once it is taken
  std::optional<std::string> _staging;    ///< the private folder's path
  std::string _stagingName;               ///< its name in the output folder
  std::unique_ptr<OpenFolder> _private;   ///< the private folder, opened once made
  bool _keepStaging = false;  ///< it keeps last week's files: not removed
  std::vector<RunNote> _notes;
  std::map<std::string, std::optional<FileStamp>> _found;  ///< the list's files as the run found them
  bool _runsLeft = false;  ///< another run's private folder stays in the folder

  OpenFolder& _output();
  OpenFolder& _staged();
  void _note(RunNote::Kind kind, const std::string& file, const std::string& who = "");
  void _writeJournal(const std::string& text);
  void _writeJournalQuietly(const std::string& text) noexcept;
  enum class Leftover { removable, keeps, foreign, notARun, atWork };
  std::string _markText() const;
  bool _mayBeAtWork(const OpenFolder& run) const;
  Leftover _judgeAndUndo(const std::string& name, std::string& owner);
  RunError _cannotWrite(const std::exception& failure) const;
  [[noreturn]] void _undoAfterFailure(const std::exception& failure,
                                      const std::vector<std::string>& published,
                                      const std::vector<std::string>& kept);
};

}  // namespace duvo
