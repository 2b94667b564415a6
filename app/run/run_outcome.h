#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/rowdata.h"
#include "pkg_local_services/exceptions/conversion_error.h"

namespace duvo {

/// The steps of a packing-list run, in order. `waitForFolder` is taken only while another run
/// holds the output folder; `importWorkbook` only by a workbook that LibreOffice reads for us.
/// `convertToOds` while LibreOffice makes both copies.
enum class RunStep {
  waitForFolder,
  importWorkbook,
  read,
  header,
  group,
  write,
  convertToOds,
  done
};

/// What a failed run is about, for a front end that tells its user what to do.
enum class RunFailure {
  none,
  workbookMissing,     ///< no workbook at the path
  workbookUnreadable,  ///< damaged, empty, no header row, rows too short
  workbookOtherKind,   ///< a file of another kind
  workbookEncrypted,   ///< encrypted to open, and no password was given
  workbookWrongPassword,  ///< encrypted to open, and the password given is not the one
  workbookEncryptionUnsupported,  ///< encrypted in a way the library does not read (RC4, RC2, DES, Blowfish)
  workbookIsPackingList,  ///< one of the files the run would replace: the packing list itself
  workbookEmpty,       ///< the first sheet holds nothing
  workbookChanging,    ///< the workbook changed while it was read (still being copied or saved)
  workbookIncomplete,  ///< a csv or tsv file ends in the middle of a row (copied or saved in part)
  noSuchSheet,         ///< the sheet asked for is not in the workbook (`sheets` names those that hold packages)
  noPackages,          ///< the sheet read holds no package: no list is published (`sheets` names those that do)
  folderNotWritable,   ///< the output folder is missing or may not be written
  copyOpen,            ///< a file of the list is open in another program
  fileIsLink,          ///< a file of the list is a symbolic link (`openFile` names it)
  folderBusy,          ///< another run kept the output folder past the time limit, or replaced a file meanwhile
  folderNotLockable,   ///< no lock keeps other runs out of the output folder (a share without locks)
  conversionFailed,    ///< LibreOffice did not write a copy
  conversionTimedOut,  ///< LibreOffice took longer than its time limit
  diskFull,            ///< the disk of a folder the run writes in is full
  stopped,             ///< the run was asked to stop
  other,
};

/// What kept other runs out of the output folder while a run wrote there.
enum class FolderGuard {
  folderLock,  ///< a lock on the folder itself (or, on Windows, its hidden lock file)
  lockFile,    ///< the folder's file system refused a folder lock: the file ".duvo-folder.lock"
  none,        ///< the file system refused both and DUVO_WITHOUT_LOCKS=1 said one run at a time
};

/// Something a run found in its folder and left as it is, worth one line to the user.
struct RunNote {
  enum class Kind {
    /// Private folders of runs that are not this user's, or not as a run leaves them: left
    /// as they are (`files`: their names; `who`: their owners, where not this user).
    foreignRunsLeft,
    /// A run that died while putting its files in place kept last week's files, but the
    /// folder holds a newer list since, which stays (`files`: the files concerned).
    newerListKept,
    /// Last week's files had other names (hard links), which keep last week's list
    /// (`files`: the files concerned).
    otherNamesKeepLastWeek,
    /// More private folders than a run looks at (`count`): left for later runs, which take
    /// them in turn.
    runsNotJudged,
    /// The files are in place, but the folder could not be flushed to the disk after the
    /// renames (`files`: the folder; `who`: the system's reason, where it gave one): after a
    /// power cut they may be last week's.
    notYetOnDisk,
  };
  Kind kind = Kind::foreignRunsLeft;
  std::vector<std::string> files;
  std::vector<std::string> who;
  std::size_t count = 0;
  bool operator==(const RunNote& o) const {
    return kind == o.kind && files == o.files && who == o.who && count == o.count;
  }
};

/// Whether a failure is about the workbook (the user should choose or mend it).
constexpr bool aboutWorkbook(RunFailure failure) {
  return failure >= RunFailure::workbookMissing && failure <= RunFailure::noPackages;
}

/// A sheet of the workbook and the packages it holds.
struct SheetPackages {
  std::string name;
  std::size_t packages = 0;
  std::size_t position = 0;  ///< from 1
  bool operator==(const SheetPackages& o) const {
    return name == o.name && packages == o.packages && position == o.position;
  }
};

/// What a failure is about and what a front end needs to say it: one shape, carried by the
/// error that ends a run and by the outcome that reports it.
struct RunFailureDetails {
  RunFailure failure = RunFailure::none;
  std::string openFile;     ///< copyOpen: the file's name ("vorn.ods")
  std::string openProgram;  ///< copyOpen: "LibreOffice" or "Excel"
  std::string openBy;       ///< copyOpen: who has it open, "" when the lock does not say
  std::string openOn;       ///< copyOpen: on which computer, "" when the lock does not say
  std::int64_t openSince = 0;  ///< copyOpen: since when (seconds since 1970), 0 when unknown
  std::string fullFolder;   ///< diskFull: the folder whose disk is full
  bool quota = false;       ///< diskFull: the user's disk quota there is used up
  /// workbookEmpty, noPackages, noSuchSheet: the other sheets that hold packages, in order
  /// (none for a csv or tsv file, which has one sheet).
  std::vector<SheetPackages> sheets;
  std::string sheetRead;  ///< workbookEmpty, noPackages: the sheet that was read ("" for csv and tsv)
  /// folderNotWritable: the files this run put in place that could not be undone (this
  /// week's, beside last week's others, which the next run puts back); empty when nothing
  /// was replaced.
  std::vector<std::string> replaced;

  RunFailureDetails& details() { return *this; }
  const RunFailureDetails& details() const { return *this; }
};

/// A run's failure with what it is about; its message is the one line standard error shows.
class RunError : public std::runtime_error, public RunFailureDetails {
 public:
  RunError(RunFailure failure, const std::string& message) : std::runtime_error(message) {
    this->failure = failure;
  }
};

/// Whether a failure is the disk's: no space left, or the user's quota used up, as the system
/// says it or as LibreOffice did.
inline bool isDiskFull(const std::exception& failure) {
  if (const auto* conversion = dynamic_cast<const ConversionError*>(&failure))
    return conversion->kind == ConversionError::Kind::noSpace;
  const auto* system = dynamic_cast<const std::system_error*>(&failure);
  if (system == nullptr) return false;
  const std::error_code code = system->code();
#ifdef EDQUOT
  if (code.category() == std::generic_category() && code.value() == EDQUOT) return true;
#endif
  return code == std::errc::no_space_on_device;
}

/// Whether a failure is the user's disk quota used up (rather than the disk full).
inline bool isQuota(const std::exception& failure) {
#ifdef EDQUOT
  const auto* system = dynamic_cast<const std::system_error*>(&failure);
  return system != nullptr && system->code().category() == std::generic_category() &&
         system->code().value() == EDQUOT;
#else
  (void)failure;
  return false;
#endif
}

/// A run that failed on a full disk (or a quota used up, as `cause` says), naming the folder
/// whose disk it is.
inline RunError diskFullError(const std::string& folder, const std::exception* cause = nullptr) {
  const bool quota = cause != nullptr && isQuota(*cause);
  RunError error(RunFailure::diskFull,
                 (quota ? "your disk quota on " + folder + " is used up"
                        : "no space left on " + folder) +
                     ": free space and start again (nothing was replaced)");
  error.fullFolder = folder;
  error.quota = quota;
  return error;
}

/// What one run ended with. The failure's details (`failure`, and for some failures the open file or the full folder)
/// come from the RunError that ended the run.
struct RunOutcome : RunFailureDetails {
  bool ok = false;
  RunStep step = RunStep::done;    ///< the failed step, or `done`
  std::string message;             ///< the failure as standard error shows it, "" on success
  std::vector<std::string> written;  ///< the files put in place, in order; none on failure
  std::size_t packageCount = 0;
  std::size_t contentCount = 0;
  std::string header;  ///< the list's header text
  std::string workbook;  ///< the workbook read
  std::string sheet;     ///< the name of the sheet read (its first)
  bool delimited = false;  ///< the workbook is a csv or tsv file (its one sheet has no name of its own)
  /// How other runs were kept out of the output folder; anything but `folderLock` is worth
  /// one word to the user, since runs there are then kept apart less well or not at all.
  FolderGuard folderGuard = FolderGuard::folderLock;
  /// What the run found in the folder and left as it is, each said once.
  std::vector<RunNote> notes;
  /// The list itself, for a front end that shows it (empty on failure).
  std::shared_ptr<const std::vector<RowData>> packages;

  /// The weeks the list is for as its heading says them, and what speaks against them: a
  /// file name that names other weeks (last week's workbook saved under a new name), or a
  /// calendar already more than a week past them. The list is made all the same.
  struct Weeks {
    std::string heading;   ///< as the heading names them ("49-50"), "" when it names none
    std::string fileName;  ///< as the workbook's file name names them, "" when it names none
    int now = 0;           ///< this week (ISO)
    bool namesDiffer = false;  ///< the file name and the heading name other weeks
    bool past = false;         ///< the heading's first week lies more than a week before now
  };
  Weeks weeks;
  /// Whether anything speaks against the list being this week's.
  bool weekDoubt() const { return ok && (weeks.namesDiffer || weeks.past); }
};

}  // namespace duvo
