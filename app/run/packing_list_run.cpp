#include "app/run/packing_list_run.h"

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/run/copies_heading.h"
#include "app/run/list_files.h"
#include "app/run/list_week.h"
#include "app/run/output_folder.h"
#include "app/run/packing_list.h"
#include "pkg_core/extensions/civil_date.h"
#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/extensions/string_extension.h"
#include "pkg_core/platform/temporary_folder.h"
#include "pkg_core/platform/utf8_paths.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {

namespace {

using list_files::kOds;
using list_files::kPackingList;
using list_files::kXlsx;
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
    case SpreadsheetError::Kind::wrongPassword:
      return RunFailure::workbookWrongPassword;
    case SpreadsheetError::Kind::unsupportedEncryption:
      return RunFailure::workbookEncryptionUnsupported;
    default:
      return RunFailure::workbookUnreadable;
  }
}

// What tells one version of a workbook from another; its change time also moves when a name
// is added (as the run's own copy for LibreOffice does), so it is left out.
bool sameContent(const FileStamp& a, const FileStamp& b) {
  return a.regularFile == b.regularFile && a.size == b.size && a.device == b.device &&
         a.inode == b.inode && a.modifiedNs == b.modifiedNs;
}

// Work that may block on a stalled disk or share, on a thread of its own: the run waits for
// it only while no stop is asked. A thread abandoned so ends when its call returns. The work
// hands back a value, never an exception: what it shares with the waiting thread is then
// only what the future moves across.
template <class Work>
auto untilStopped(Work work, const StopToken& stop) -> decltype(work()) {
  using Result = decltype(work());
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
  std::future<Result> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (stop.stopRequested()) throw RunError(RunFailure::stopped, kNothingReplaced);
  }
  return result.get();
}

RunError workbookChangingError() {
  return RunError(RunFailure::workbookChanging,
                  "the workbook changed while it was read: is it still being copied or saved? "
                  "Try again in a moment");
}

// A sheet of a workbook as read for one run, with its name and place (from 1).
struct NamedSheet {
  std::string name;
  std::shared_ptr<const Sheet> sheet;
  std::size_t position = 0;
};
// The sheets of a workbook as read for one run, in order.
using ReadSheets = std::vector<NamedSheet>;

// The packages of a sheet's rows, or none where its rows do not make a list.
std::size_t packagesIn(const Sheet& sheet) {
  std::vector<RowData> packages;
  try {
    packing_list::group(sheet.data, packages);
  } catch (const std::out_of_range&) {
    return 0;
  }
  return packages.size();
}

// The sheets other than `read` that hold packages.
std::vector<SheetPackages> sheetsWithPackages(const ReadSheets& sheets, const std::string& read) {
  std::vector<SheetPackages> found;
  for (const NamedSheet& sheet : sheets) {
    if (sheet.name == read) continue;
    if (const std::size_t packages = packagesIn(*sheet.sheet); packages > 0)
      found.push_back({sheet.name, packages, sheet.position});
  }
  return found;
}

// One run: what it has found so far lives here, and goes with it.
class Run {
 public:
  Run(const ChosenWorkbook& workbook, const RunSettings& settings, Platform& platform,
      StopToken stop, const StepObserver& observe)
      : _workbook(workbook), _settings(settings), _withCopies(settings.converter != nullptr),
        _platform(platform), _stop(std::move(stop)), _observe(observe) {}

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
  std::optional<FileStamp> _settledWorkbook() const;
  void _refuseAChangedWorkbook(const std::optional<FileStamp>& before) const;
  ReadSheets _readSheets();
  ReadSheets _importSheets();
  static ReadSheets _sheetsOf(Spreadsheet& spreadsheet);
  NamedSheet _chosenSheet(const ReadSheets& sheets) const;
  RunOutcome::Weeks _weeks(const std::string& header) const;
  std::int64_t _today() const;
  std::optional<RunError> _fullTemporaryFolder(const std::string& folder, std::uintmax_t need) const;
  void _convertBoth(OutputFolder& folder, const std::string& listText);
  std::chrono::milliseconds _waitLimit() const;
  void _publish(RunOutcome& outcome);
  std::string _failureMessage(const std::exception& failure) const;

  const ChosenWorkbook& _workbook;
  const RunSettings& _settings;
  const bool _withCopies;  ///< LibreOffice makes the ods and xlsx copies (and reads what we do not)
  Platform& _platform;
  StopToken _stop;
  const StepObserver& _observe;
  RunStep _lastStep = RunStep::read;
  std::vector<RunNote> _notes;  ///< what the folder held and the run left, kept on failure too
};

void Run::_refuseTheListItself() const {
  const std::string own = packingListFileOf(_workbook.path, _settings.outputFolder, _platform);
  if (own.empty()) return;
  throw RunError(RunFailure::workbookIsPackingList,
                 "this is the packing list itself (" + own +
                     ", a file the run writes), not a planning workbook: choose this week's "
                     "workbook");
}

ReadSheets Run::_sheetsOf(Spreadsheet& spreadsheet) {
  spreadsheet.read().get();
  // A workbook whose sheets are all charts (or that has none) gives nothing to group.
  if (spreadsheet.isEmpty()) throw RunError(RunFailure::workbookUnreadable, "the workbook has no sheet");
  ReadSheets sheets;
  for (const std::string& name : spreadsheet.getSheets())
    sheets.push_back({name, spreadsheet.getSheet(name), sheets.size() + 1});
  return sheets;
}

NamedSheet Run::_chosenSheet(const ReadSheets& sheets) const {
  const std::string& asked = _settings.sheet;
  if (asked.empty()) return sheets.front();
  for (const NamedSheet& sheet : sheets) {
    if (sheet.name == asked) return sheet;
  }
  // A number where no sheet has it as its name: the sheet at that place.
  if (asked.find_first_not_of("0123456789") == std::string::npos && asked.size() < 6) {
    const std::size_t position = std::stoul(asked);
    if (position >= 1 && position <= sheets.size()) return sheets[position - 1];
  }
  std::string names;
  for (const NamedSheet& sheet : sheets) names += (names.empty() ? "'" : ", '") + sheet.name + "'";
  RunError error(RunFailure::noSuchSheet, "the workbook has no sheet '" + asked + "' (its sheets: " + names +
                                              "); nothing was replaced");
  error.sheets = sheetsWithPackages(sheets, "");
  throw error;
}

std::int64_t Run::_today() const {
  // DUVO_TODAY=YYYY-MM-DD stands in for the calendar (a list made ahead of time, a test).
  if (const std::optional<std::string> day = _platform.env("DUVO_TODAY")) {
    int year = 0;
    unsigned month = 0, date = 0;
    if (std::sscanf(day->c_str(), "%4d-%2u-%2u", &year, &month, &date) == 3 && month >= 1 &&
        month <= 12 && date >= 1 && date <= 31)
      return daysFromCivil(year, month, date);
  }
  return std::chrono::duration_cast<std::chrono::hours>(
             std::chrono::system_clock::now().time_since_epoch()).count() / 24;
}

RunOutcome::Weeks Run::_weeks(const std::string& header) const {
  RunOutcome::Weeks weeks;
  const std::optional<ListWeek> heading = listWeekIn(header);
  const std::optional<ListWeek> named = listWeekIn(FileExtension::nameOf(_workbook.path, _platform.pathSeparator()));
  const std::int64_t today = _settings.today ? *_settings.today : _today();
  weeks.now = isoWeekOf(today);
  if (heading) weeks.heading = heading->text();
  if (named) weeks.fileName = named->text();
  if (heading && named) weeks.namesDiffer = heading->first != named->first;
  if (heading) weeks.past = weeksBefore(heading->first, weeks.now) > 1;
  return weeks;
}

std::optional<FileStamp> Run::_settledWorkbook() const {
  auto stamp = _platform.fileStamp(_workbook.path);
  if (!stamp) return stamp;  // the read says what is missing
  if (!stamp->regularFile) {
    if (_platform.isDirectory(_workbook.path)) return stamp;
    // Reading a fifo, a device or a socket would wait for a writer that may never come.
    throw RunError(RunFailure::workbookOtherKind,
                   "this is not a file but a pipe, device or socket: choose the workbook file");
  }
  // A file written a moment ago may be still being copied or saved: it is watched until it
  // has been quiet for a second. "A moment ago" by the clock of the workbook's file system (a
  // share keeps its server's, which may be minutes off ours); where that cannot be told, the
  // file is watched for a second.
  constexpr auto kQuiet = std::chrono::seconds(1);
  const auto now = _platform.timeAt(FileExtension::parentOf(_workbook.path, _platform.pathSeparator()));
  if (now) {
    const auto sinceWritten = std::chrono::nanoseconds(*now - stamp->modifiedNs);
    if (sinceWritten >= kQuiet || sinceWritten <= -kQuiet) return stamp;
  }
  const auto start = std::chrono::steady_clock::now();
  auto quietSince = start;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    _stopPoint();
    const auto now = std::chrono::steady_clock::now();
    const auto next = _platform.fileStamp(_workbook.path);
    if (!next) return next;
    if (!sameContent(*next, *stamp)) {
      stamp = next;
      quietSince = now;
    } else if (now - quietSince >= kQuiet) {
      return stamp;
    }
    if (now - start >= _settings.settleLimit) throw workbookChangingError();
  }
}

void Run::_refuseAChangedWorkbook(const std::optional<FileStamp>& before) const {
  // Nothing there before: the read says it is missing. Gone since: moved away whole.
  if (!before) return;
  const auto now = _platform.fileStamp(_workbook.path);
  if (!now || sameContent(*before, *now)) return;
  throw workbookChangingError();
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

ReadSheets Run::_importSheets() {
  // A workbook the library does not read: LibreOffice makes an xlsx of it in a folder of our
  // own, which goes when the run is over; nothing is written beside the workbook.
  _step(RunStep::importWorkbook);
  const std::optional<FileStamp> before = _settledWorkbook();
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
    _refuseAChangedWorkbook(before);
  } catch (const ConversionError& e) {
    if (e.kind == ConversionError::Kind::stopped) throw RunError(RunFailure::stopped, kNothingReplaced);
    _refuseAChangedWorkbook(before);
    const std::string temporary = FileExtension::parentOf(folder.path(), _platform.pathSeparator());
    if (isDiskFull(e)) throw diskFullError(temporary, &e);
    if (auto full = _fullTemporaryFolder(folder.path(), before ? before->size : 0)) throw *full;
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
  try {
    Spreadsheet spreadsheet(imported, CsvSeparator::classic, _platform);
    return _sheetsOf(spreadsheet);
  } catch (const RunError&) {
    throw;
  } catch (const std::exception& e) {
    throw RunError(workbookFailure(e, false), e.what());
  }
}

ReadSheets Run::_readSheets() {
  // An encrypted xlsx, xlsm or ods the library reads with the password; any other encrypted
  // workbook is refused as the library refuses it, and LibreOffice never sees it.
  const bool encryptedPackage = _workbook.format == SpreadsheetFormat::encrypted &&
                                (_workbook.type == "xlsx" || _workbook.type == "xlsm" || _workbook.type == "ods");
  if (_workbook.format == SpreadsheetFormat::encrypted && !encryptedPackage) {
    _step(_withCopies ? RunStep::importWorkbook : RunStep::read);
    throw RunError(RunFailure::workbookEncryptionUnsupported,
                   "the workbook is encrypted (password-protected) and of a kind LibreOffice reads for "
                   "us (" + (_workbook.type.empty() ? std::string("xls") : _workbook.type) +
                       "), which is not read with a password: save it without one, or as an xlsx "
                       "with one");
  }
  if (_workbook.format == SpreadsheetFormat::needsOfficeSuite && _withCopies) {
    return _importSheets();
  }
  _step(RunStep::read);
  const std::optional<FileStamp> before = _settledWorkbook();
  // A new spreadsheet each run: the list is the workbook's as it is now, whatever became of
  // its sheets since the last run. A csv file is split as spreadsheet programs split it.
  struct Read {
    ReadSheets sheets;
    RunFailure failure = RunFailure::none;
    std::string message;
    bool endsInsideARow = false;
  };
  Read read = untilStopped(
      [path = _workbook.path, &files = static_cast<const Files&>(_platform), password = _settings.password]() -> Read {
        try {
          Spreadsheet spreadsheet(path, CsvSeparator::detect, files);
          spreadsheet.setPassword(password);
          ReadSheets sheets = _sheetsOf(spreadsheet);
          return {std::move(sheets), RunFailure::none, {}, spreadsheet.endsInsideARow()};
        } catch (const RunError& e) {
          return {{}, e.failure, e.what()};
        } catch (const std::exception& e) {
          return {{}, workbookFailure(e, false), e.what()};
        }
      },
      _stop);
  if (read.failure != RunFailure::none) {
    _refuseAChangedWorkbook(before);
    if (!_platform.isFile(_workbook.path)) read.failure = RunFailure::workbookMissing;
    throw RunError(read.failure, read.message);
  }
  _refuseAChangedWorkbook(before);
  // A delimited file cut off by a copy or a save that did not finish ends in the middle of a
  // row (a quoted field never closed fails the read itself).
  if (read.endsInsideARow) {
    throw RunError(RunFailure::workbookIncomplete,
                   "the file ends in the middle of a row: was it copied or saved only in part? "
                   "Copy or save it again and start again");
  }
  return std::move(read.sheets);
}

std::optional<RunError> Run::_fullTemporaryFolder(const std::string& folder, std::uintmax_t need) const {
  // What a conversion needs beside its input: the copy it writes, some times the input in
  // size, and room for LibreOffice's own temporary files.
  constexpr std::uintmax_t kRoom = 16u << 20;
  const auto free = _platform.freeSpace(folder);
  if (!free || *free >= kRoom + 4 * need) return std::nullopt;
  return diskFullError(FileExtension::parentOf(folder, _platform.pathSeparator()));
}

std::chrono::milliseconds Run::_waitLimit() const {
  // Another run may take its conversion's time, and once more for a fresh profile.
  if (!_withCopies) return SpreadsheetService::kTimeLimit;
  return 2 * _settings.converter->timeLimit();
}

void Run::_convertBoth(OutputFolder& folder, const std::string& listText) {
  SpreadsheetService& converter = *_settings.converter;
  // LibreOffice works on a copy in a temporary folder of our own, whose path it can always
  // read: the output folder may have any name (a backslash, a newline, bytes that are not
  // UTF-8). The copies it makes join the run's private folder afterwards.
  const std::string sep = _platform.pathSeparator();
  const TemporaryFolder work = temporaryFolder(_platform, "duvo-kopie-");
  const std::string list = work.path() + sep + kPackingList;
  try {
    _platform.writeFile(list, listText);
  } catch (const std::exception& e) {
    if (isDiskFull(e)) throw diskFullError(FileExtension::parentOf(work.path(), sep), &e);
    throw RunError(RunFailure::other, "cannot copy the list into the folder for temporary files " +
                                          FileExtension::parentOf(work.path(), sep) + ": " + e.what());
  }
  // One LibreOffice imports the list once and writes both copies, laid out to read and print
  // as a list.
  _step(RunStep::convertToOds);
  try {
    if (_settings.office != nullptr) {
      _settings.office->listCopies(list, copiesLayout(), _stop);
    } else {
      converter.listCopies(list, copiesLayout(), _stop);
    }
  } catch (const ConversionError& e) {
    if (_stop.stopRequested() || e.kind == ConversionError::Kind::stopped)
      throw RunError(RunFailure::stopped, kNothingReplaced);
    // LibreOffice writes its copies in the temporary folder: a full disk is that folder's.
    if (isDiskFull(e)) throw diskFullError(FileExtension::parentOf(work.path(), sep), &e);
    // LibreOffice does not always say that the disk is full ("could not close file"): the
    // free space of the temporary folder tells.
    const auto listSize = _platform.fileStamp(list);
    if (auto full = _fullTemporaryFolder(work.path(), listSize ? listSize->size : 0)) throw *full;
    // The copies are named where they were to land, not in the temporary folder.
    std::string message = e.what();
    for (const char* copy : {kOds, kXlsx}) message = replaceAll(message, work.path() + sep + copy, folder.pathOf(copy));
    throw RunError(e.kind == ConversionError::Kind::timedOut ? RunFailure::conversionTimedOut
                                                             : RunFailure::conversionFailed,
                   message + " (nothing was replaced)");
  }
  try {
    freezeHeading(_platform, work.path() + sep + kXlsx, work.path() + sep + kOds, copiesLayout().sheetName);
  } catch (const std::exception& e) {
    if (isDiskFull(e)) throw diskFullError(FileExtension::parentOf(work.path(), sep), &e);
    throw RunError(RunFailure::conversionFailed, replaceAll(replaceAll(e.what(), work.path() + sep + kXlsx, folder.pathOf(kXlsx)),
                                                            work.path() + sep + kOds, folder.pathOf(kOds)) +
                                                     " (nothing was replaced)");
  }
  // The copies join the private folder through descriptors: nothing of the shared folder is
  // reached by its path.
  std::unique_ptr<OpenFolder> copies;
  try {
    copies = _platform.openFolder(work.path());
  } catch (const std::exception& e) {
    throw RunError(RunFailure::other, e.what());
  }
  for (const char* copy : {kOds, kXlsx}) folder.stageFrom(*copies, copy);
}

void Run::_publish(RunOutcome& outcome) {
  _refuseTheListItself();
  const ReadSheets sheets = _readSheets();
  const NamedSheet first = _chosenSheet(sheets);
  _stopPoint();
  _step(RunStep::header);
  const std::string which = _settings.sheet.empty() ? "its first sheet" : "its sheet";
  if (first.sheet->data.empty()) {
    RunError error(RunFailure::workbookEmpty,
                   "the workbook is empty: " + which +
                       (_workbook.delimited() ? std::string() : " ('" + first.name + "')") + " holds nothing");
    error.sheets = sheetsWithPackages(sheets, first.name);
    if (!_workbook.delimited()) error.sheetRead = first.name;
    throw error;
  }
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
  // A list without a package replaces nothing: last week's list is worth more than none.
  if (packages->empty()) {
    const std::string sheet = _workbook.delimited() ? std::string() : "sheet '" + first.name + "' of ";
    RunError error(RunFailure::noPackages,
                   "no row of " + sheet + "the workbook says 'pakket' in column A: the packing list "
                   "would be empty, so nothing was replaced");
    error.sheets = sheetsWithPackages(sheets, first.name);
    if (!_workbook.delimited()) error.sheetRead = first.name;
    throw error;
  }
  const std::string text = packing_list::render(*packages, headers[1]);
  _stopPoint();

  // The folder is taken once the list is known: nothing is written before, and the read,
  // which needs no folder, goes on while another run finishes there.
  _lastStep = RunStep::write;
  OutputFolder folder(_platform, _settings.outputFolder);
  folder.take(_waitLimit(), _stop, [this] { _step(RunStep::waitForFolder); },
              _platform.env("DUVO_WITHOUT_LOCKS").value_or("") == "1");
  folder.removeLeftovers(SpreadsheetService::kTimeLimit);
  _notes = folder.notes();
  const std::vector<std::string> names = list_files::names(_withCopies);
  const std::vector<OfficeFileLock> locks = folder.openFiles(names);
  if (!locks.empty() && !_settings.replaceOpenFiles) {
    const OfficeFileLock& lock = locks.front();
    std::string who = lock.user;
    if (!lock.host.empty()) who += (who.empty() ? "on " : " on ") + lock.host;
    RunError error(RunFailure::copyOpen, lock.file + " is open in " + lock.program +
                                             (who.empty() ? "" : " (" + who + ")") +
                                             ": close it and start again");
    error.openFile = lock.file;
    error.openProgram = lock.program;
    error.openBy = lock.user;
    error.openOn = lock.host;
    error.openSince = lock.since;
    throw error;
  }
  folder.refuseNonFiles(names);
  _stopPoint();

  _step(RunStep::write);
  folder.stage(kPackingList, text);
  if (_withCopies) _convertBoth(folder, text);
  _stopPoint();

  outcome.written = folder.publish(names);
  _notes = folder.notes();
  // The user said the files were no longer open: the locks that said so go too, unless a
  // program took them anew meanwhile.
  folder.removeLocks(locks);
  outcome.folderGuard = folder.guard();
  outcome.notes = _notes;
  outcome.sheet = first.name;
  outcome.packageCount = packages->size();
  outcome.contentCount = packing_list::contentCount(*packages);
  outcome.header = headers[1];
  outcome.weeks = _weeks(headers[1]);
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
    outcome.notes = _notes;
    if (const auto* run = dynamic_cast<const RunError*>(&e)) outcome.details() = run->details();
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

SpreadsheetService::ListLayout copiesLayout() {
  SpreadsheetService::ListLayout layout;
  layout.sheetName = "Pakkettenlijst";
  layout.pageFooter = "Pagina &P van &N";
  layout.widestColumn = 12'000;
  return layout;
}

std::string packingListFileOf(const std::string& workbook, const std::string& outputFolder,
                              const Platform& platform) {
  const std::string sep = platform.pathSeparator();
  const std::string name = FileExtension::nameOf(workbook, sep);
  const auto stamp = platform.fileStamp(workbook);
  const bool known = stamp && (stamp->device != 0 || stamp->inode != 0);
  for (const std::string& own : list_files::names(true)) {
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

}  // namespace duvo
