#include "app/packing_list_run.h"

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>

#include "app/output_folder.h"
#include "app/packing_list.h"
#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/extensions/string_extension.h"
#include "pkg_core/platform/temporary_folder.h"
#include "pkg_core/platform/utf8_paths.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {

namespace {

constexpr const char* kPackingList = "vorn.html";
constexpr const char* kOds = "vorn.ods";
constexpr const char* kXlsx = "vorn.xlsx";
constexpr const char* kNothingReplaced = "stopped: nothing was replaced";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What a failure of the library while reading a workbook is about.
RunFailure workbookFailure(const std::exception& e, bool missing) {
  if (missing) return RunFailure::workbookMissing;
  const auto* error = dynamic_cast<const SpreadsheetError*>(&e);
  if (error == nullptr) return RunFailure::workbookUnreadable;
  switch (error->kind()) {
    case SpreadsheetError::Kind::fileMissing:
      return RunFailure::workbookMissing;
    case SpreadsheetError::Kind::unsupportedFormat:
      return RunFailure::workbookOtherKind;
    case SpreadsheetError::Kind::encrypted:
      return RunFailure::workbookEncrypted;
    default:
      return RunFailure::workbookUnreadable;
  }
}

// The first sheet of a workbook as read for one run, with its name.
struct FirstSheet {
  std::string name;
  std::shared_ptr<const Sheet> sheet;
};

// One run: what it has found so far lives here, and goes with it.
class Run {
 public:
  Run(const ChosenWorkbook& workbook, const RunSettings& settings, Platform& platform,
      StopToken stop, const StepObserver& observe)
      : _workbook(workbook), _settings(settings), _platform(platform), _stop(std::move(stop)),
        _observe(observe) {}

  RunOutcome operator()();

 private:
  void _step(RunStep step) {
    _lastStep = step;
    if (_observe) _observe(step);
  }
  void _stopPoint() const {
    if (_stop.stopRequested()) throw RunError(RunFailure::stopped, kNothingReplaced);
  }
  void _refuseTheListItself() const;
  FirstSheet _readFirstSheet();
  FirstSheet _importFirstSheet();
  static FirstSheet _firstOf(Spreadsheet& spreadsheet, bool missing);
  void _convertBoth(OutputFolder& folder, const std::string& stagedList);
  std::chrono::milliseconds _waitLimit() const;
  void _publish(RunOutcome& outcome);
  std::string _failureMessage(const std::exception& failure) const;

  const ChosenWorkbook& _workbook;
  const RunSettings& _settings;
  Platform& _platform;
  StopToken _stop;
  const StepObserver& _observe;
  RunStep _lastStep = RunStep::read;
};

void Run::_refuseTheListItself() const {
  const std::string own = packingListFileOf(_workbook.path, _settings.outputFolder, _platform);
  if (own.empty()) return;
  throw RunError(RunFailure::workbookIsPackingList,
                 "this is the packing list itself (" + own +
                     ", a file the run writes), not a planning workbook: choose this week's "
                     "workbook");
}

FirstSheet Run::_firstOf(Spreadsheet& spreadsheet, bool missing) {
  try {
    spreadsheet.read().get();
  } catch (const std::exception& e) {
    throw RunError(workbookFailure(e, missing), e.what());
  }
  // A workbook whose sheets are all charts (or that has none) gives nothing to group.
  if (spreadsheet.isEmpty()) throw RunError(RunFailure::workbookUnreadable, "the workbook has no sheet");
  return {spreadsheet.getSheets().front(), spreadsheet.getFirstSheet()};
}

// A folder of the run's own among the temporary files; a full disk there is named as one.
TemporaryFolder temporaryFolder(Platform& platform, const std::string& prefix) {
  try {
    return TemporaryFolder(platform, prefix);
  } catch (const std::exception& e) {
    if (isDiskFull(e)) {
      const auto* named = dynamic_cast<const std::filesystem::filesystem_error*>(&e);
      throw diskFullError(named && !named->path1().empty() ? utf8FromPath(named->path1())
                                                           : "the folder for temporary files");
    }
    throw RunError(RunFailure::other, e.what());
  }
}

FirstSheet Run::_importFirstSheet() {
  // A workbook the library does not read: LibreOffice makes an xlsx of it in a folder of our
  // own, which goes when the run is over; nothing is written beside the workbook.
  _step(RunStep::importWorkbook);
  if (!_platform.isFile(_workbook.path)) throw RunError(RunFailure::workbookMissing, "File not found!");
  SpreadsheetService& converter = *_settings.converter;
  const TemporaryFolder folder = temporaryFolder(_platform, "duvo-werkmap-");
  std::string imported;
  try {
    // LibreOffice reads a copy with a short name of our own: any name of the user's (quotes,
    // "#", backslashes, the longest a file system allows) is then no business of its.
    const std::string extension =
        StringExtension::toLower(FileExtension::getExtension(FileExtension::nameOf(_workbook.path)));
    const std::string copy =
        folder.path() + _platform.pathSeparator() + "werkmap" + (extension.empty() ? "" : "." + extension);
    try {
      _platform.linkOrCopyFile(_workbook.path, copy);
    } catch (const std::exception& e) {
      throw RunError(RunFailure::workbookUnreadable, e.what());
    }
    imported = converter.convertInto(copy, "xlsx", folder.path(), _stop, _workbook.officeFormat);
  } catch (const ConversionError& e) {
    if (e.kind == ConversionError::Kind::stopped) throw RunError(RunFailure::stopped, kNothingReplaced);
    if (e.kind == ConversionError::Kind::noSpace)
      throw diskFullError(FileExtension::parentOf(folder.path(), _platform.pathSeparator()));
    if (e.kind == ConversionError::Kind::timedOut) {
      throw RunError(RunFailure::conversionTimedOut,
                     "LibreOffice could not read the workbook within " +
                         describeDuration(converter.timeLimit()) + ": it was stopped");
    }
    throw RunError(RunFailure::workbookUnreadable,
                   "the workbook is damaged or not what its name says: LibreOffice could not "
                   "read it" + (e.reason.empty() ? std::string() : " (" + e.reason + ")"));
  } catch (const RunError&) {
    throw;
  } catch (const std::exception& e) {
    throw RunError(RunFailure::other, e.what());
  }
  _step(RunStep::read);
  Spreadsheet spreadsheet(imported);
  return _firstOf(spreadsheet, false);
}

FirstSheet Run::_readFirstSheet() {
  if (_workbook.format == SpreadsheetFormat::encrypted) {
    // Refused as the library refuses it; LibreOffice never sees it.
    _step(_settings.converter ? RunStep::importWorkbook : RunStep::read);
    throw RunError(RunFailure::workbookEncrypted, Spreadsheet::encryptedMessage());
  }
  if (_workbook.format == SpreadsheetFormat::needsOfficeSuite && _settings.converter != nullptr) {
    return _importFirstSheet();
  }
  _step(RunStep::read);
  // A new spreadsheet each run: the list is the workbook's as it is now, whatever became of
  // its sheets since the last run. A csv file is split as spreadsheet programs split it.
  std::unique_ptr<Spreadsheet> spreadsheet;
  try {
    spreadsheet = std::make_unique<Spreadsheet>(_workbook.path, CsvSeparator::detect);
  } catch (const std::exception& e) {
    throw RunError(workbookFailure(e, false), e.what());
  }
  return _firstOf(*spreadsheet, !_platform.isFile(_workbook.path));
}

std::chrono::milliseconds Run::_waitLimit() const {
  // Another run may take both its conversions' time, and once more each for a fresh profile.
  if (_settings.converter == nullptr) return SpreadsheetService::kTimeLimit;
  return 2 * _settings.converter->timeLimit();
}

void Run::_convertBoth(OutputFolder& folder, const std::string& stagedList) {
  SpreadsheetService& converter = *_settings.converter;
  // LibreOffice works on a copy in a temporary folder of our own, whose path it can always
  // read: the output folder may have any name (a backslash, a newline, bytes that are not
  // UTF-8). The copies it makes join the run's private folder afterwards.
  const std::string sep = _platform.pathSeparator();
  const TemporaryFolder work = temporaryFolder(_platform, "duvo-kopie-");
  const std::string list = work.path() + sep + kPackingList;
  try {
    _platform.linkOrCopyFile(stagedList, list);
  } catch (const std::exception& e) {
    if (isDiskFull(e)) throw diskFullError(FileExtension::parentOf(work.path(), sep));
    throw RunError(RunFailure::other, "cannot copy the list into the folder for temporary files " +
                                          FileExtension::parentOf(work.path(), sep) + ": " + e.what());
  }
  // Each conversion runs its own LibreOffice with its own profile, so both go at once. Both
  // are waited for, whatever becomes of the other: no LibreOffice of the run outlives it.
  _step(RunStep::convertToOds);
  auto convert = [&](const char* extension) {
    return std::async(std::launch::async, [&converter, &list, extension, stop = _stop] {
      return converter.convertInto(list, extension, "", stop);
    });
  };
  auto ods = convert("ods");
  auto xlsx = convert("xlsx");
  std::exception_ptr failures[2];
  try {
    ods.get();
    _step(RunStep::convertToXlsx);
  } catch (...) {
    failures[0] = std::current_exception();
  }
  try {
    xlsx.get();
  } catch (...) {
    failures[1] = std::current_exception();
  }
  if (!failures[0] && !failures[1]) {
    const std::string staging = FileExtension::parentOf(stagedList, sep);
    for (const char* copy : {kOds, kXlsx}) {
      try {
        _platform.linkOrCopyFile(work.path() + sep + copy, staging + sep + copy);
      } catch (const std::exception& e) {
        if (isDiskFull(e)) throw diskFullError(folder.folder());
        throw RunError(RunFailure::folderNotWritable,
                       "cannot write " + folder.pathOf(copy) + " (nothing was replaced)");
      }
    }
    return;
  }
  if (_stop.stopRequested()) throw RunError(RunFailure::stopped, kNothingReplaced);

  // Each failed copy is named where it was to land, not in the run's private folder; both
  // in one sentence when they failed alike.
  // LibreOffice writes its copies in the temporary folder: a full disk is that folder's.
  for (const std::exception_ptr& failure : failures) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const ConversionError& e) {
      if (e.kind == ConversionError::Kind::noSpace) throw diskFullError(FileExtension::parentOf(work.path(), sep));
    } catch (...) {
    }
  }
  RunFailure kind = RunFailure::conversionFailed;
  std::vector<std::string> copies, messages;
  std::vector<std::pair<ConversionError::Kind, std::string>> whys;
  for (int i = 0; i < 2; ++i) {
    if (!failures[i]) continue;
    const std::string target = folder.pathOf(i == 0 ? kOds : kXlsx);
    copies.push_back(target);
    try {
      std::rethrow_exception(failures[i]);
    } catch (const ConversionError& e) {
      if (e.kind == ConversionError::Kind::timedOut) kind = RunFailure::conversionTimedOut;
      whys.emplace_back(e.kind, e.reason);
      messages.push_back(replaceAll(e.what(), e.copy, target));
    } catch (const std::exception& e) {
      whys.emplace_back(ConversionError::Kind::failed, "\n" + std::string(e.what()));
      messages.push_back(e.what());
    }
  }
  std::string message;
  if (copies.size() == 2 && whys[0] == whys[1] && !whys[0].second.starts_with("\n")) {
    message = "LibreOffice did not write " + copies[0] + " and " + copies[1];
    if (whys[0].first == ConversionError::Kind::timedOut) {
      message += " within " + describeDuration(converter.timeLimit()) + ": it was stopped";
    } else if (!whys[0].second.empty()) {
      message += ": " + whys[0].second;
    }
  } else {
    for (const std::string& m : messages) message += (message.empty() ? "" : "; ") + m;
  }
  throw RunError(kind, message + " (nothing was replaced)");
}

void Run::_publish(RunOutcome& outcome) {
  _refuseTheListItself();
  const FirstSheet first = _readFirstSheet();
  _stopPoint();
  _step(RunStep::header);
  std::vector<std::string> headers;
  try {
    headers = first.sheet->getHeaders(first.sheet->getMostLikelyHeaderRow());
  } catch (const std::exception& e) {
    throw RunError(RunFailure::workbookUnreadable, e.what());
  }
  if (headers.size() < 2) {
    throw RunError(RunFailure::workbookUnreadable,
                   "the header row has " + std::to_string(headers.size()) +
                       " column(s); the second column names the packing list");
  }
  _step(RunStep::group);
  auto packages = std::make_shared<std::vector<RowData>>();
  try {
    packing_list::group(first.sheet->data, *packages);
  } catch (const std::out_of_range& e) {
    throw RunError(RunFailure::workbookUnreadable, e.what());
  }
  const std::string text = packing_list::render(*packages, headers[1]);
  _stopPoint();

  // The folder is taken once the list is known: nothing is written before, and the read,
  // which needs no folder, goes on while another run finishes there.
  _lastStep = RunStep::write;
  OutputFolder folder(_platform, _settings.outputFolder);
  folder.take(_waitLimit(), _stop, [this] { _step(RunStep::waitForFolder); });
  folder.removeLeftovers(SpreadsheetService::kTimeLimit);
  const std::vector<std::string> names = packingListNames(_settings.converter != nullptr);
  const std::vector<OfficeFileLock> locks = folder.openFiles(names);
  if (!locks.empty() && !_settings.replaceOpenFiles) {
    const OfficeFileLock& lock = locks.front();
    RunError error(RunFailure::copyOpen, lock.file + " is open in " + lock.program +
                                             (lock.user.empty() ? "" : " (" + lock.user + ")") +
                                             ": close it and start again");
    error.openFile = lock.file;
    error.openProgram = lock.program;
    error.openBy = lock.user;
    throw error;
  }
  folder.refuseNonFiles(names);
  _stopPoint();

  _step(RunStep::write);
  const std::string sep = _platform.pathSeparator();
  const std::string stagedList = [&] {
    const std::string staging = folder.staging();
    const std::string path = staging + sep + kPackingList;
    try {
      _platform.writeFile(path, text);
    } catch (const std::exception& e) {
      if (isDiskFull(e)) throw diskFullError(_settings.outputFolder);
      throw RunError(RunFailure::folderNotWritable,
                     replaceAll(e.what(), staging + sep, _settings.outputFolder + sep));
    }
    return path;
  }();
  if (_settings.converter != nullptr) _convertBoth(folder, stagedList);
  _stopPoint();

  outcome.written = folder.publish(names);
  // The user said the files were no longer open: the locks that said so go too, unless a
  // program took them anew meanwhile.
  for (const OfficeFileLock& lock : locks) removeOfficeLock(_platform, lock);
  outcome.folderGuard = folder.guard();
  outcome.sheet = first.name;
  outcome.packageCount = packages->size();
  outcome.contentCount = packing_list::contentCount(*packages);
  outcome.header = headers[1];
  outcome.packages = std::move(packages);
  _step(RunStep::done);
}

std::string Run::_failureMessage(const std::exception& failure) const {
  std::string message = failure.what();
  while (!message.empty() && message.back() == '\n') message.pop_back();
  const auto* run = dynamic_cast<const RunError*>(&failure);
  const bool workbookAtFault = run ? aboutWorkbook(run->failure) : _lastStep <= RunStep::group;
  if (workbookAtFault) return namingWorkbook(_workbook.path, std::move(message));
  return message;
}

RunOutcome Run::operator()() {
  RunOutcome outcome;
  outcome.workbook = _workbook.path;
  outcome.delimited = _workbook.delimited();
  try {
    _publish(outcome);
    outcome.ok = true;
    outcome.step = RunStep::done;
    return outcome;
  } catch (const std::exception& e) {
    outcome = RunOutcome{};
    outcome.workbook = _workbook.path;
    outcome.step = _lastStep;
    outcome.message = _failureMessage(e);
    outcome.failure = RunFailure::other;
    if (const auto* run = dynamic_cast<const RunError*>(&e)) {
      outcome.failure = run->failure;
      outcome.openFile = run->openFile;
      outcome.openProgram = run->openProgram;
      outcome.openBy = run->openBy;
      outcome.fullFolder = run->fullFolder;
    }
  } catch (...) {
    outcome = RunOutcome{};
    outcome.workbook = _workbook.path;
    outcome.step = _lastStep;
    outcome.message = "unknown failure";
    outcome.failure = RunFailure::other;
  }
  return outcome;
}

}  // namespace

RunOutcome runPackingList(const ChosenWorkbook& workbook, const RunSettings& settings,
                          Platform& platform, StopToken stop, const StepObserver& observe) {
  return Run(workbook, settings, platform, std::move(stop), observe)();
}

std::vector<std::string> packingListNames(bool withCopies) {
  if (!withCopies) return {kPackingList};
  return {kPackingList, kOds, kXlsx};
}

std::string packingListFileOf(const std::string& workbook, const std::string& outputFolder,
                              const Platform& platform) {
  const std::string sep = platform.pathSeparator();
  const std::string name = FileExtension::nameOf(workbook, sep);
  const auto stamp = platform.fileStamp(workbook);
  const bool known = stamp && (stamp->device != 0 || stamp->inode != 0);
  for (const std::string& own : packingListNames(true)) {
    const std::string path = outputFolder + sep + own;
    // The same file by name (where the folder is the workbook's), or by identity.
    if (name == own && platform.absolutePath(FileExtension::parentOf(workbook, sep)) ==
                           platform.absolutePath(outputFolder)) {
      return own;
    }
    if (!known) continue;
    const auto other = platform.fileStamp(path);
    if (other && other->device == stamp->device && other->inode == stamp->inode) return own;
  }
  return "";
}

std::string namingWorkbook(const std::string& workbook, std::string message) {
  if (message.find(workbook) == std::string::npos) return workbook + ": " + message;
  return message;
}

namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string sourceOf(const RunOutcome& outcome) {
  if (outcome.delimited) return outcome.workbook;
  return "sheet '" + outcome.sheet + "' of " + outcome.workbook;
}

}  // namespace

std::string describeSource(const RunOutcome& outcome) {
  return sourceOf(outcome) + ": " + counted(outcome.packageCount, "package", "packages") +
         " with " + counted(outcome.contentCount, "content line", "content lines");
}

std::string folderGuardNote(const RunOutcome& outcome, const std::string& folder) {
  switch (outcome.folderGuard) {
    case FolderGuard::folderLock:
      return "";
    case FolderGuard::lockFile:
      return std::string("note: the file system of ") + folder +
             " does not lock folders: runs there are kept apart by the file " +
             OutputFolder::kLockFile + " instead";
    case FolderGuard::none:
      return "note: the file system of " + folder +
             " takes no locks: do not start two runs there at once";
  }
  return "";
}

std::string emptyListWarning(const RunOutcome& outcome) {
  return "warning: no row of " + sourceOf(outcome) +
         " says 'pakket' in column A, so the packing list is empty: is this this week's "
         "planning?";
}

}  // namespace duvo
