#include "app/my_home_page_state.h"

#include <future>
#include <stdexcept>

#include "app/output_folder.h"
#include "app/packing_list.h"
#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/platform/temporary_folder.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {

namespace {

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

}  // namespace

std::string MyHomePageState::defaultSheetsFolder(const Platform& platform) {
  const std::string sep = platform.pathSeparator();
  return sep + "Users" + sep + "wirtelom" + sep + "Desktop" + sep + "DUVO_SHEETS";
}

SpreadsheetService* MyHomePageState::defaultConverter() {
  return &SpreadsheetService::instance();
}

MyHomePageState::MyHomePageState(const std::string& sheetsFolder, SpreadsheetService* converter,
                                 Platform& platform)
    : MyHomePageState(
          RunPaths{sheetsFolder + platform.pathSeparator() + kWorkbookName, sheetsFolder},
          converter, platform) {}

MyHomePageState::MyHomePageState(RunPaths paths, SpreadsheetService* converter, Platform& platform)
    : _converter(converter), _platform(platform) {
  _usePaths(std::move(paths));
}

MyHomePageState::~MyHomePageState() = default;

bool MyHomePageState::canRead(const std::string& workbook, bool withOffice) {
  switch (Spreadsheet::formatOf(workbook)) {
    case SpreadsheetFormat::direct:
    case SpreadsheetFormat::encrypted:
      return true;
    case SpreadsheetFormat::needsOfficeSuite:
      return withOffice;
    case SpreadsheetFormat::unknown:
      break;
  }
  return false;
}

void MyHomePageState::_usePaths(RunPaths paths) {
  // The spreadsheet is made first: a format that cannot be read changes nothing. A workbook
  // that LibreOffice reads for us has none; what it is, the run asks again of its bytes.
  std::unique_ptr<Spreadsheet> spreadsheet;
  if (_converter == nullptr || Spreadsheet::formatOf(paths.workbook) == SpreadsheetFormat::direct ||
      !canRead(paths.workbook, true)) {
    spreadsheet = std::make_unique<Spreadsheet>(paths.workbook);
  }
  _spreadsheet = std::move(spreadsheet);
  _paths = std::move(paths);
}

void MyHomePageState::setWorkbook(const std::string& workbook) {
  _usePaths(RunPaths{workbook, FileExtension::parentOf(workbook, _platform.pathSeparator())});
}

std::string MyHomePageState::namingWorkbook(const std::string& workbook, std::string message) {
  if (message.find(workbook) == std::string::npos) return workbook + ": " + message;
  return message;
}

std::string MyHomePageState::failureMessage(const std::exception& failure) const {
  std::string message = failure.what();
  while (!message.empty() && message.back() == '\n') message.pop_back();
  const auto* run = dynamic_cast<const RunError*>(&failure);
  const bool aboutWorkbook = run ? (run->failure >= RunFailure::workbookMissing &&
                                    run->failure <= RunFailure::workbookEncrypted)
                                 : _lastStep <= RunStep::group;
  if (aboutWorkbook) return namingWorkbook(_paths.workbook, std::move(message));
  return message;
}

void MyHomePageState::_step(RunStep step) {
  _lastStep = step;
  if (_observer) _observer(step);
}

void MyHomePageState::stop() {
  std::lock_guard lock(_stopMutex);
  _stopSource.requestStop();
}

StopToken MyHomePageState::_stopToken() const {
  std::lock_guard lock(_stopMutex);
  return _stopSource.token();
}

void MyHomePageState::forgetStop() {
  std::lock_guard lock(_stopMutex);
  if (_stopSource.stopRequested()) _stopSource = StopSource{};
}

void MyHomePageState::_stopPoint() const {
  std::lock_guard lock(_stopMutex);
  if (_stopSource.stopRequested()) throw RunError(RunFailure::stopped, kNothingReplaced);
}

std::string MyHomePageState::_wrapTR(const std::string& content, const std::string& attributes) {
  return packing_list::wrapTR(content, attributes);
}

std::string MyHomePageState::_wrapTD(const std::string& first, const std::string& second) {
  return packing_list::wrapTD(first, second);
}

void MyHomePageState::group(const Sheet::Rows& rows) { packing_list::group(rows, _packages); }

std::string MyHomePageState::render(const std::string& header) const {
  return packing_list::render(_packages, header);
}

std::chrono::milliseconds MyHomePageState::_waitLimit() const {
  // Another run may take both its conversions' time, and once more each for a fresh profile.
  if (_converter == nullptr) return SpreadsheetService::kTimeLimit;
  return 2 * _converter->timeLimit();
}

std::shared_ptr<const Sheet> MyHomePageState::_importFirstSheet() {
  // A workbook the library does not read: LibreOffice makes an xlsx of it in a folder of our
  // own, which goes when the run is over; nothing is written beside the workbook.
  _step(RunStep::importWorkbook);
  if (!_platform.isFile(_paths.workbook)) throw RunError(RunFailure::workbookMissing, "File not found!");
  const StopToken stop = _stopToken();
  const TemporaryFolder folder(_platform, "duvo-werkmap-");
  std::string imported;
  try {
    imported = _converter->convertInto(_paths.workbook, "xlsx", folder.path(), stop);
  } catch (const ConversionError& e) {
    if (e.kind == ConversionError::Kind::stopped) throw RunError(RunFailure::stopped, kNothingReplaced);
    if (e.kind == ConversionError::Kind::timedOut) {
      throw RunError(RunFailure::conversionTimedOut,
                     "LibreOffice could not read the workbook within " +
                         describeDuration(_converter->timeLimit()) + ": it was stopped");
    }
    throw RunError(RunFailure::workbookUnreadable,
                   "LibreOffice could not read the workbook" +
                       (e.reason.empty() ? std::string() : ": " + e.reason));
  } catch (const std::exception& e) {
    throw RunError(RunFailure::other, e.what());
  }
  _step(RunStep::read);
  Spreadsheet spreadsheet(imported);
  try {
    spreadsheet.read().get();
  } catch (const std::exception& e) {
    throw RunError(workbookFailure(e, false), e.what());
  }
  if (spreadsheet.isEmpty()) throw RunError(RunFailure::workbookUnreadable, "the workbook has no sheet");
  return spreadsheet.getFirstSheet();
}

std::shared_ptr<const Sheet> MyHomePageState::_readFirstSheet() {
  const SpreadsheetFormat format = Spreadsheet::formatOf(_paths.workbook);
  if (format == SpreadsheetFormat::encrypted) {
    // Refused as the library refuses it; LibreOffice never sees it.
    _step(_spreadsheet ? RunStep::read : RunStep::importWorkbook);
    throw RunError(RunFailure::workbookEncrypted, Spreadsheet::encryptedMessage());
  }
  if (format == SpreadsheetFormat::needsOfficeSuite && _converter != nullptr) {
    return _importFirstSheet();
  }
  _step(RunStep::read);
  if (!_spreadsheet) _spreadsheet = std::make_unique<Spreadsheet>(_paths.workbook);
  const bool missing = !_platform.isFile(_paths.workbook);
  try {
    _spreadsheet->read().get();
  } catch (const std::exception& e) {
    throw RunError(workbookFailure(e, missing), e.what());
  }
  // A workbook whose sheets are all charts (or that has none) gives nothing to group.
  if (_spreadsheet->isEmpty()) throw RunError(RunFailure::workbookUnreadable, "the workbook has no sheet");
  return _spreadsheet->getFirstSheet();
}

void MyHomePageState::_convertBoth(OutputFolder& folder, const std::string& stagedList) {
  const StopToken stop = _stopToken();
  // Each conversion runs its own LibreOffice with its own profile, so both go at once. Both
  // are waited for, whatever becomes of the other: no LibreOffice of the run outlives it.
  _step(RunStep::convertToOds);
  auto convert = [&](const char* extension) {
    return std::async(std::launch::async, [this, &stagedList, extension, stop] {
      return _converter->convertInto(stagedList, extension, "", stop);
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
  if (!failures[0] && !failures[1]) return;
  if (stop.stopRequested()) throw RunError(RunFailure::stopped, kNothingReplaced);

  // Each failed copy is named where it was to land, not in the run's private folder; both
  // in one sentence when they failed alike.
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
      message += " within " + describeDuration(_converter->timeLimit()) + ": it was stopped";
    } else if (!whys[0].second.empty()) {
      message += ": " + whys[0].second;
    }
  } else {
    for (const std::string& m : messages) message += (message.empty() ? "" : "; ") + m;
  }
  throw RunError(kind, message + " (nothing was replaced)");
}

void MyHomePageState::_readdata() {
  _packages.clear();
  _lastWritten.clear();
  _outcome = RunOutcome{};
  _lastStep = RunStep::read;
  // A stop asked for before the run began still counts; once the run is over the next one
  // starts afresh.
  struct FreshStopAfter {
    MyHomePageState& state;
    ~FreshStopAfter() {
      std::lock_guard lock(state._stopMutex);
      if (state._stopSource.stopRequested()) state._stopSource = StopSource{};
    }
  } freshStop{*this};
  const StopToken stop = _stopToken();

  const auto sheet = _readFirstSheet();
  _stopPoint();
  _step(RunStep::header);
  std::vector<std::string> headers;
  try {
    headers = sheet->getHeaders(sheet->getMostLikelyHeaderRow());
  } catch (const std::exception& e) {
    throw RunError(RunFailure::workbookUnreadable, e.what());
  }
  if (headers.size() < 2) {
    throw RunError(RunFailure::workbookUnreadable,
                   "the header row has " + std::to_string(headers.size()) +
                       " column(s); the second column names the packing list");
  }
  _step(RunStep::group);
  try {
    group(sheet->data);
  } catch (const std::out_of_range& e) {
    throw RunError(RunFailure::workbookUnreadable, e.what());
  }
  const std::string text = render(headers[1]);
  _stopPoint();

  // The folder is taken once the list is known: nothing is written before, and the read,
  // which needs no folder, goes on while another run finishes there.
  _lastStep = RunStep::write;
  OutputFolder folder(_platform, _paths.outputFolder);
  folder.take(_waitLimit(), stop, [this] { _step(RunStep::waitForFolder); });
  folder.removeLeftovers(SpreadsheetService::kTimeLimit);
  std::vector<std::string> names = {kPackingListName};
  if (_converter != nullptr) names.insert(names.end(), {kOds, kXlsx});
  if (!_replaceOpen) folder.refuseOpenFiles(names);
  folder.refuseNonFiles(names);
  _stopPoint();

  _step(RunStep::write);
  const std::string stagedList = [&] {
    const std::string staging = folder.staging();
    const std::string path = staging + _platform.pathSeparator() + kPackingListName;
    try {
      _platform.writeFile(path, text);
    } catch (const std::exception& e) {
      throw RunError(RunFailure::folderNotWritable,
                     replaceAll(e.what(), staging + _platform.pathSeparator(),
                                _paths.outputFolder + _platform.pathSeparator()));
    }
    return path;
  }();
  if (_converter != nullptr) _convertBoth(folder, stagedList);
  _stopPoint();

  _lastWritten = folder.publish(names);
  _outcome.packageCount = _packages.size();
  _outcome.contentCount = packing_list::contentCount(_packages);
  _outcome.header = headers[1];
  _outcome.packages = std::make_shared<const std::vector<RowData>>(std::move(_packages));
  _packages.clear();
  _step(RunStep::done);
}

RunOutcome MyHomePageState::run() {
  try {
    _readdata();
    RunOutcome outcome = std::move(_outcome);
    outcome.ok = true;
    outcome.step = RunStep::done;
    outcome.written = _lastWritten;
    return outcome;
  } catch (const std::exception& e) {
    RunOutcome outcome;
    outcome.step = _lastStep;
    outcome.message = failureMessage(e);
    outcome.failure = RunFailure::other;
    if (const auto* run = dynamic_cast<const RunError*>(&e)) {
      outcome.failure = run->failure;
      outcome.openFile = run->openFile;
      outcome.openProgram = run->openProgram;
      outcome.openBy = run->openBy;
    }
    return outcome;
  } catch (...) {
    RunOutcome outcome;
    outcome.step = _lastStep;
    outcome.message = "unknown failure";
    outcome.failure = RunFailure::other;
    return outcome;
  }
}

}  // namespace duvo
