#include "pkg_local_services/services/spreadsheet_service.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "pkg_local_services/detail/single_instance.h"
#include "pkg_local_services/services/list_copies_macro.h"
#include "pkg_core/extensions/civil_date.h"
#include "pkg_core/extensions/file_extension.h"

namespace duvo {

namespace {

// Profiles tried before a conversion takes a temporary one: far more than conversions ever
// run at once.
constexpr int kMaxProfiles = 64;

// "20261216-013012": when a profile was set aside, in UTC.
std::string timeStamp() {
  using namespace std::chrono;
  const std::int64_t seconds =
      duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t days = seconds / 86'400;
  const std::int64_t inDay = seconds % 86'400;
  std::int64_t year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld%02u%02u-%02d%02d%02d", static_cast<long long>(year),
                month, day, static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                static_cast<int>(inDay % 60));
  return text;
}

const char* signalName(int signal) {
  switch (signal) {
    case 1: return "SIGHUP";
    case 2: return "SIGINT";
    case 6: return "SIGABRT";
    case 7: return "SIGBUS";
    case 9: return "SIGKILL";
    case 11: return "SIGSEGV";
    case 15: return "SIGTERM";
    default: return nullptr;
  }
}

bool isNoise(std::string_view line) {
  return line.empty() || line.find("failed to launch javaldx") != std::string_view::npos ||
         (line.starts_with("convert ") && line.find(" using filter") != std::string_view::npos) ||
         line.starts_with("Overwriting:");
}

// The lines of LibreOffice's output that say something, in order, each once.
std::vector<std::string> meaningfulLines(const ProcessResult& run) {
  std::vector<std::string> lines;
  for (const std::string* text : {&run.err, &run.out}) {
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(start, end - start);
      start = end + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (isNoise(line)) continue;
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
  }
  // Where LibreOffice said what went wrong, that is the reason; its warnings are not.
  const auto isError = [](const std::string& line) { return line.starts_with("Error"); };
  if (std::any_of(lines.begin(), lines.end(), isError)) std::erase_if(lines, std::not_fn(isError));
  return lines;
}

// Whether a reason (our module's report, or what LibreOffice printed) says the disk is full.
bool saysDiskFull(const std::string& reason) {
  return reason == SpreadsheetService::kNoSpace || reason.find("Class:Space") != std::string::npos;
}

}  // namespace

// Where a conversion puts its copy, and how LibreOffice is told so.
struct SpreadsheetService::Target {
  std::string output;
  std::string workingDirectory;
  std::string outdir;  ///< "" for the classic command line: the copy lands in the working folder
  std::string input;
  std::string filter;  ///< LibreOffice's import filter, "" to let it guess
};

std::string SpreadsheetService::importFilterFor(const std::string& format) {
  // Told which filter to use, LibreOffice fails on a damaged file instead of reading its bytes
  // as text.
  if (format == "xls") return "MS Excel 97";
  if (format == "xlsb") return "Calc MS Excel 2007 Binary";
  if (format == "fods") return "OpenDocument Spreadsheet Flat";
  if (format == "numbers") return "Apple Numbers";
  if (format == "xlsx" || format == "xlsm") return "Calc MS Excel 2007 XML";
  if (format == "ods") return "calc8";
  return "";
}

// A profile held for one conversion: its folder and the lock that keeps it ours, or a
// temporary folder that goes when the conversion is over.
struct SpreadsheetService::Profile {
  std::string folder;
  std::unique_ptr<FileLock> lock;
  Platform* temporaryOn = nullptr;
  Profile() = default;
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  ~Profile() {
    if (temporaryOn != nullptr) temporaryOn->removeAll(folder);
  }
};

void SpreadsheetService::_temporaryProfile(Profile& profile) {
  profile.lock.reset();
  profile.folder = _platform.makeTemporaryFolder("duvo-libreoffice-");
  profile.temporaryOn = &_platform;
}

void SpreadsheetService::_takeProfile(Profile& profile) {
  const std::string profiles = profilesFolder();
  if (!profiles.empty()) {
    try {
      _platform.createDirectories(profiles);
      const std::string sep = _platform.pathSeparator();
      for (int n = 1; n <= kMaxProfiles; ++n) {
        if (_tryProfile(profile, profiles + sep + "profile-" + std::to_string(n))) return;
      }
    } catch (const std::exception&) {
      // no cache folder we can use: a temporary profile
    }
  }
  _temporaryProfile(profile);
}

bool SpreadsheetService::_tryProfile(Profile& profile, const std::string& name) {
  try {
    profile.lock = _platform.tryLockFile(name + ".lock");
  } catch (const std::exception&) {
    profile.lock.reset();
    return false;  // a lock file we may not open (another account's)
  }
  // The lock of the run that used a profile dies with that run, but a LibreOffice it left
  // behind may still run on the profile and would hold up a conversion there until its time
  // limit: it is ended first, and a profile it will not leave is passed.
  if (profile.lock && _endProcessesOn(name)) {
    profile.folder = name;
    return true;
  }
  profile.lock.reset();
  return false;
}

std::string SpreadsheetService::_profileArgument(const std::string& folder) const {
  return "-env:UserInstallation=" + fileUrlFromPath(_platform.absolutePath(folder));
}

bool SpreadsheetService::_endProcessesOn(const std::string& folder) {
  const std::string argument = _profileArgument(folder);
  std::vector<long> running = _platform.processesWithArgument(argument);
  if (running.empty()) return true;
  for (long id : running) _platform.endProcess(id);
  // Ended processes leave the process table once reaped; a moment is enough.
  for (int i = 0; i < 50 && !running.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running = _platform.processesWithArgument(argument);
  }
  return running.empty();
}

void SpreadsheetService::_setAside(const Profile& profile) {
  if (profile.temporaryOn != nullptr || !_platform.isDirectory(profile.folder)) return;
  try {
    _platform.renameFile(profile.folder, profile.folder + ".broken-" + timeStamp());
  } catch (const std::exception&) {
    // it stays; the next conversion that fails on it tries again
    return;
  }
  // Set-aside profiles are kept to look into, but only the two newest: each is half a
  // megabyte, and a full disk would add two every run.
  const std::string parent = FileExtension::parentOf(profile.folder, _platform.pathSeparator());
  std::vector<std::pair<std::string, std::string>> broken;  // (when, name)
  try {
    for (const std::string& name : _platform.listDirectory(parent)) {
      const std::size_t at = name.find(".broken-");
      if (name.starts_with("profile-") && at != std::string::npos) broken.emplace_back(name.substr(at + 8), name);
    }
  } catch (const std::exception&) {
    return;
  }
  std::sort(broken.begin(), broken.end(), std::greater<>());
  for (std::size_t i = 2; i < broken.size(); ++i) {
    _platform.removeAll(parent + _platform.pathSeparator() + broken[i].second);
  }
}

std::string SpreadsheetService::reasonOf(const ProcessResult& run) {
  std::string reason;
  auto add = [&reason](const std::string& part) {
    if (!reason.empty()) reason += ": ";
    reason += part;
  };
  // LibreOffice's launcher passes on the office's end as 128 + the signal's number.
  const int signal = run.signal != 0                                  ? run.signal
                     : run.exitStatus > 128 && run.exitStatus < 128 + 65 ? run.exitStatus - 128
                                                                       : 0;
  if (signal != 0) {
    const char* name = signalName(signal);
    add("LibreOffice was ended by signal " + std::to_string(signal) +
        (name ? std::string(" (") + name + ")" : std::string()));
  }
  std::string said;
  for (const std::string& line : meaningfulLines(run)) said += (said.empty() ? "" : " ") + line;
  // What a full disk looks like to LibreOffice ("... Io Class:Space ..."), in words.
  if (said.find("Class:Space") != std::string::npos || said.find("No space left") != std::string::npos) {
    said = kNoSpace;
  }
  if (!said.empty()) add(said);
  if (reason.empty() && run.exitStatus != 0)
    add("LibreOffice ended with exit status " + std::to_string(run.exitStatus));
  return reason;
}

bool SpreadsheetService::pointsAtProfile(const ProcessResult& run) {
  if (run.timedOut || run.stopped) return false;
  for (const std::string& line : meaningfulLines(run)) {
    if (line.starts_with("Error:") || line.starts_with("Error ")) return false;
  }
  return true;
}

std::string describeDuration(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  auto plural = [](long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (count > 0 && count % 60'000 == 0) return plural(count / 60'000, "minute", "minutes");
  if (count > 0 && count % 1000 == 0) return plural(count / 1000, "second", "seconds");
  return std::to_string(count) + " ms";
}

std::unique_ptr<SpreadsheetService> SpreadsheetService::_singleton;

SpreadsheetService::SpreadsheetService(Platform& platform)
    : ToolService(platform, {"soffice", "/usr/bin:/usr/local/bin", "soffice.exe",
                             "C:\\Program Files\\LibreOffice\\program",
                             "Use 'sudo apt install libreoffice' to install LibreOffice.",
                             "Use 'brew install --cask libreoffice' to install LibreOffice.",
                             "Use 'choco install libreoffice-fresh' to install LibreOffice.",
                             "LibreOffice not installed. Unhandled platform.",
                             // where LibreOffice's own installer puts it
                             "/Applications/LibreOffice.app/Contents/MacOS"}) {}

SpreadsheetService& SpreadsheetService::instance() {
  return detail::instanceOf(_singleton, [] { return create(realPlatform()); });
}

std::unique_ptr<SpreadsheetService> SpreadsheetService::create(Platform& platform) {
  return std::unique_ptr<SpreadsheetService>(new SpreadsheetService(platform));
}

std::string SpreadsheetService::profilesFolder() const {
  const std::string cache = userCacheFolder(_platform);
  if (cache.empty()) return "";
  const std::string sep = _platform.pathSeparator();
  return cache + sep + "duvo-pakkettenlijst" + sep + "libreoffice";
}

SpreadsheetService::Target SpreadsheetService::_target(const std::string& file,
                                                       const std::string& extension,
                                                       const std::string& outputFolder) const {
  const std::string separator = _platform.pathSeparator();
  Target target;
  target.input = file;
  // The copy's name as LibreOffice makes it: the input's name (as the file layer splits the
  // path, so a backslash is part of a name here) with the target extension.
  const std::string name = FileExtension::nameOf(file, separator);
  const std::size_t dot = name.rfind('.');
  const std::string copy = (dot == std::string::npos ? name : name.substr(0, dot)) + "." + extension;
  if (outputFolder.empty()) {
    target.workingDirectory = FileExtension::parentOf(file, separator);
    target.output = FileExtension::withParent(copy, target.workingDirectory, separator);
  } else {
    target.output = FileExtension::withParent(copy, outputFolder, separator);
    target.workingDirectory = outputFolder;
    target.outdir = _platform.absolutePath(outputFolder);
  }
  return target;
}

ProcessResult SpreadsheetService::_run(const Target& target, const std::string& extension,
                                       const Profile& profile, StopToken stop) {
  std::vector<std::string> args = {_profileArgument(profile.folder), "--calc", "--headless", "--convert-to", extension};
  if (target.outdir.empty()) {
    args.push_back("--infilter=\"csv:9,,UTF8,\"");
  } else {
    if (!target.filter.empty()) args.push_back("--infilter=" + target.filter);
    args.push_back("--outdir");
    args.push_back(target.outdir);
  }
  args.push_back(_platform.absolutePath(target.input));
  ProcessResult run =
      _platform.runWithin(_executable, args, target.workingDirectory, _timeLimit, stop);
  _platform.writeOut(run.out);
  _platform.writeErr(run.err);
  if (profile.temporaryOn == nullptr && !run.timedOut && !run.stopped) _recordVersion(profile.folder, stop);
  return run;
}

void SpreadsheetService::_recordVersion(const std::string& folder, StopToken stop) {
  // LibreOffice runs its graphics render tests (seconds where it draws in software) at every
  // start it takes for the first after an upgrade: it compares its version with the one it
  // last ran as, which only its first-start wizard records, and a headless office never
  // shows that wizard. So a profile of ours records the version once LibreOffice has made it,
  // and only the first start on it pays.
  const std::string sep = _platform.pathSeparator();
  const std::string registry = folder + sep + "user" + sep + "registrymodifications.xcu";
  try {
    std::optional<std::string> text = _platform.readFileStart(registry, 4 << 20);
    if (!text || text->find("ooSetupLastVersion") != std::string::npos) return;
    const std::size_t end = text->rfind("</oor:items>");
    if (end == std::string::npos) return;
    std::string version;
    {
      std::lock_guard lock(_mutex);
      if (_version.empty()) {
        const ProcessResult said = _platform.runWithin(_executable, {"--version"}, folder, std::chrono::seconds(30), stop);
        if (said.stopped || said.timedOut) return;  // asked again next time
        // "LibreOffice 7.4.7.2 40(Build:2)": the major and minor number
        const std::size_t at = said.out.find("LibreOffice ");
        int major = 0;
        int minor = 0;
        if (at != std::string::npos && std::sscanf(said.out.c_str() + at + 12, "%d.%d", &major, &minor) == 2) {
          _version = std::to_string(major) + "." + std::to_string(minor);
        } else {
          _version = "-";  // not known: nothing is recorded
        }
      }
      version = _version;
    }
    if (version == "-") return;
    text->insert(end, "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                      "oor:op=\"fuse\"><value>" + version + "</value></prop></item>\n");
    _platform.writeFile(registry, *text);
  } catch (const std::exception&) {
    // the next start pays for the tests again, nothing worse
  }
}

void SpreadsheetService::_requirePresent() {
  std::lock_guard lock(_mutex);
  isPresent();  // a missing suite throws its hint; a false result does not stop the run
}

SpreadsheetService::Conversion SpreadsheetService::convert(const std::string& file,
                                                           const std::string& extension,
                                                           const std::string& outputFolder) {
  _requirePresent();
  const Target target = _target(file, extension, outputFolder);
  Profile profile;
  _takeProfile(profile);
  return {target.output, _run(target, extension, profile, {})};
}

std::string SpreadsheetService::convertInto(const std::string& file, const std::string& extension,
                                            const std::string& outputFolder,
                                            StopToken stop, const std::string& inputFormat) {
  _requirePresent();
  Target target = _target(file, extension, outputFolder);
  if (!target.outdir.empty()) target.filter = importFilterFor(inputFormat);
  const std::optional<FileStamp> before = _platform.fileStamp(target.output);
  auto written = [&] {
    const std::optional<FileStamp> after = _platform.fileStamp(target.output);
    return after && after->regularFile && after->size > 0 && (!before || *after != *before);
  };
  auto fail = [&](ConversionError::Kind kind, const std::string& reason) {
    return _notWritten(kind, target.output, target.output, reason);
  };

  _attempt([&](const Profile& profile) { return _run(target, extension, profile, stop); }, written,
           fail, stop);
  return target.output;
}

ConversionError SpreadsheetService::_notWritten(ConversionError::Kind kind, const std::string& output,
                                                const std::string& what,
                                                const std::string& reason) const {
  std::string message = "LibreOffice did not write " + what;
  if (kind == ConversionError::Kind::timedOut) {
    message += " within " + describeDuration(_timeLimit) + ": it was stopped";
  } else if (kind == ConversionError::Kind::stopped) {
    message += ": the conversion was stopped";
  } else if (!reason.empty()) {
    message += ": " + reason;
  }
  return ConversionError(kind, output, reason, std::move(message));
}

void SpreadsheetService::_attempt(const std::function<ProcessResult(const Profile&)>& run,
                                  const std::function<bool()>& written, const Failure& fail,
                                  StopToken stop, const std::function<std::string()>& macroSaid) {
  // A crash, a kill or a first start that failed points at the profile: the conversion is
  // tried once more with a fresh one, and the damaged one set aside so that the next
  // conversion builds a new one.
  for (int attempt = 1;; ++attempt) {
    Profile profile;
    ProcessResult result;
    try {
      if (attempt == 1) {
        _takeProfile(profile);
      } else {
        _temporaryProfile(profile);
      }
      result = run(profile);
    } catch (const std::exception& e) {
      // A profile that cannot be made ready (another account's, read-only) is passed over
      // for a fresh one, as a profile that fails.
      if (attempt == 2 || stop.stopRequested()) throw fail(ConversionError::Kind::failed, e.what());
      _setAside(profile);
      continue;
    }
    if (written()) return;
    if (result.stopped || result.timedOut) {
      // Whatever still runs on the profile goes with the run (a LibreOffice that left the
      // run's process group included); a profile that held a conversion up past its time
      // limit is set aside, so that the next conversion starts on a new one.
      _endProcessesOn(profile.folder);
      if (result.stopped) throw fail(ConversionError::Kind::stopped, "");
      _setAside(profile);
      throw fail(ConversionError::Kind::timedOut, "");
    }
    // What the macro reported, where one ran and could say; else what LibreOffice printed.
    std::string reason = macroSaid ? macroSaid() : std::string();
    const bool fileSaid = !reason.empty();
    if (reason.empty()) reason = reasonOf(result);
    if (saysDiskFull(reason)) throw fail(ConversionError::Kind::noSpace, kNoSpace);
    if (attempt == 2 || fileSaid || !pointsAtProfile(result) || stop.stopRequested())
      throw fail(ConversionError::Kind::failed, reason);
    _setAside(profile);
  }
}

void SpreadsheetService::_installListCopies(const Profile& profile,
                                            const std::string& workingDirectory, StopToken stop) {
  const std::string sep = _platform.pathSeparator();
  const std::string user = profile.folder + sep + "user";
  const std::string standard = user + sep + "basic" + sep + "Standard";
  // A new profile is made by LibreOffice itself first: its first start writes the Basic
  // library list, which would not name our module.
  if (!_platform.isFile(standard + sep + "script.xlb")) {
    const ProcessResult init = _platform.runWithin(
        _executable, {_profileArgument(profile.folder), "--headless", "--norestore", "--terminate_after_init"},
        workingDirectory, _timeLimit, stop);
    if (init.stopped || init.timedOut) return;  // the run that follows says so
  }
  _recordVersion(profile.folder, stop);
  _platform.createDirectories(standard);
  std::string elements;
  if (_platform.isFile(standard + sep + "Module1.xba")) elements += " <library:element library:name=\"Module1\"/>\n";
  elements += std::string(" <library:element library:name=\"") + detail::kListCopiesModule + "\"/>\n";
  _platform.writeFile(standard + sep + "script.xlb",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE library:library PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"library.dtd\">\n"
                      "<library:library xmlns:library=\"http://openoffice.org/2000/library\" library:name=\"Standard\" "
                      "library:readonly=\"false\" library:passwordprotected=\"false\">\n" +
                          elements + "</library:library>\n");
  std::string source;
  for (const char* c = detail::kListCopiesMacro; *c != '\0'; ++c) {
    switch (*c) {
      case '&': source += "&amp;"; break;
      case '<': source += "&lt;"; break;
      case '>': source += "&gt;"; break;
      case '"': source += "&quot;"; break;
      default: source += *c;
    }
  }
  _platform.writeFile(standard + sep + detail::kListCopiesModule + ".xba",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE script:module PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"module.dtd\">\n"
                      "<script:module xmlns:script=\"http://openoffice.org/2000/script\" script:name=\"" +
                          std::string(detail::kListCopiesModule) + "\" script:language=\"StarBasic\">" + source +
                          "</script:module>\n");
}

// One list's copies: where they go, what they were before, the job that asks for them, and
// what to make of the outcome.
struct SpreadsheetService::CopiesJob {
  CopiesJob(SpreadsheetService& service, const std::string& list, const ListLayout& layout)
      : service(service),
        platform(service._platform),
        ods(service._target(list, "ods", "")),
        xlsx(service._target(list, "xlsx", "")),
        report(ods.output + ".report"),
        before{platform.fileStamp(ods.output), platform.fileStamp(xlsx.output)} {
    auto url = [&](const std::string& path) { return fileUrlFromPath(platform.absolutePath(path)); };
    // One "key=value" a line: a value never holds a line break.
    auto line = [](const char* key, std::string value) {
      std::replace(value.begin(), value.end(), '\n', ' ');
      std::replace(value.begin(), value.end(), '\r', ' ');
      return std::string(key) + "=" + value + "\n";
    };
    text = line("list", url(ods.input)) + line("ods", url(ods.output)) + line("xlsx", url(xlsx.output)) +
           line("report", url(report)) + line("sheet", layout.sheetName) +
           line("footer", layout.pageFooter) + line("width", std::to_string(layout.widestColumn));
    platform.removeAll(report);
  }
  ~CopiesJob() { platform.removeAll(report); }

  bool fresh(int which) const {
    const std::string& path = which == 0 ? ods.output : xlsx.output;
    const std::optional<FileStamp> after = platform.fileStamp(path);
    return after && after->regularFile && after->size > 0 && (!before[which] || *after != *before[which]);
  }
  bool written() const { return fresh(0) && fresh(1); }
  /// The copy named is the ods, or both when neither was written.
  ConversionError failure(ConversionError::Kind kind, const std::string& reason) const {
    const bool none = !fresh(0);
    const std::string copy = none ? ods.output : xlsx.output;
    const bool neither = none && !fresh(1);
    return service._notWritten(kind, copy, neither ? ods.output + " and " + xlsx.output : copy, reason);
  }
  bool reported() const { return platform.isFile(report); }
  /// What the macro reported: "" for "ok" or no report.
  std::string said() const {
    std::string said = platform.readFileStart(report, 4096).value_or("");
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    platform.removeAll(report);
    return said == "ok" ? std::string() : said;
  }

  SpreadsheetService& service;
  Platform& platform;
  const Target ods;
  const Target xlsx;
  const std::string report;
  const std::optional<FileStamp> before[2];
  std::string text;
};

ProcessResult SpreadsheetService::_runListCopies(const CopiesJob& job, const Profile& profile,
                                                 StopToken stop) {
  _installListCopies(profile, job.ods.workingDirectory, stop);
  const std::string sep = _platform.pathSeparator();
  _platform.writeFile(profile.folder + sep + "user" + sep + "duvo-copies.job", job.text);
  ProcessResult run = _platform.runWithin(
      _executable,
      {_profileArgument(profile.folder), "--headless", "--norestore",
       std::string("macro:///Standard.") + detail::kListCopiesModule + ".MakeCopies"},
      job.ods.workingDirectory, _timeLimit, stop);
  _platform.writeOut(run.out);
  _platform.writeErr(run.err);
  return run;
}

SpreadsheetService::ListCopies SpreadsheetService::listCopies(const std::string& list,
                                                              const ListLayout& layout,
                                                              StopToken stop) {
  _requirePresent();
  const CopiesJob job(*this, list, layout);
  _attempt([&](const Profile& profile) { return _runListCopies(job, profile, stop); },
           [&] { return job.written(); },
           [&](ConversionError::Kind kind, const std::string& reason) { return job.failure(kind, reason); },
           stop, [&] { return job.said(); });
  return {job.ods.output, job.xlsx.output};
}

SpreadsheetService::KeptOffice::KeptOffice(SpreadsheetService& service) : _service(service) {}

SpreadsheetService::KeptOffice::~KeptOffice() { _end(); }

void SpreadsheetService::KeptOffice::start() {
  std::thread ended;
  {
    std::lock_guard lock(_mutex);
    if (_running) return;
    ended = std::move(_office);
    _stop = StopSource();
    _running = true;
    _ready = false;
    _office = std::thread(&KeptOffice::_serve, this, _stop.token());
  }
  if (ended.joinable()) ended.join();
}

bool SpreadsheetService::KeptOffice::running() const {
  std::lock_guard lock(_mutex);
  return _running;
}

std::string SpreadsheetService::KeptOffice::profileFolder() const {
  std::lock_guard lock(_mutex);
  return _folder;
}

void SpreadsheetService::KeptOffice::_end() {
  std::thread office;
  {
    std::lock_guard lock(_mutex);
    _stop.requestStop();
    _changed.notify_all();
    office = std::move(_office);
  }
  if (office.joinable()) office.join();
}

void SpreadsheetService::KeptOffice::_restart() {
  _end();
  start();
}

void SpreadsheetService::KeptOffice::_beat(StopToken stop, const std::string& file) {
  // The office ends by itself once this file stops changing: a counter, rewritten every
  // ten seconds while the office runs.
  std::unique_lock lock(_mutex);
  for (long n = 1; !_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !_ready || stop.stopRequested(); }); ++n) {
    lock.unlock();
    try {
      // A heartbeat file someone removed stays removed: the office is to end.
      if (_service._platform.isFile(file)) _service._platform.writeFile(file, std::to_string(n) + "\n");
    } catch (const std::exception&) {
      // a beat missed; the office waits a minute before it gives up
    }
    lock.lock();
  }
}

void SpreadsheetService::KeptOffice::_serve(StopToken stop) {
  Platform& platform = _service._platform;
  const std::string sep = platform.pathSeparator();
  auto ended = [&] {
    std::lock_guard lock(_mutex);
    _running = false;
    _ready = false;
    _folder.clear();
    _changed.notify_all();
  };
  Profile profile;
  std::string alive;
  try {
    _service._requirePresent();
    // A profile of its own, on which an office left by an owner that died is ended first;
    // a temporary one when another process holds it.
    const std::string profiles = _service.profilesFolder();
    if (!profiles.empty()) {
      try {
        platform.createDirectories(profiles);
        _service._tryProfile(profile, profiles + sep + "kept");
      } catch (const std::exception&) {
        profile.lock.reset();
      }
    }
    if (profile.folder.empty()) _service._temporaryProfile(profile);
    platform.createDirectories(profile.folder);  // LibreOffice runs in it
    _service._installListCopies(profile, profile.folder, stop);
    const std::string user = profile.folder + sep + "user";
    // A list handed to an office that died is not made later by this one.
    platform.removeAll(user + sep + "duvo-copies.job");
    alive = user + sep + "duvo-serve.alive";
    platform.writeFile(alive, "0\n");
  } catch (const std::exception&) {
    ended();
    return;
  }
  if (stop.stopRequested()) {
    platform.removeAll(alive);
    ended();
    return;
  }
  {
    std::lock_guard lock(_mutex);
    _folder = profile.folder;
    _ready = true;
    _changed.notify_all();
  }
  std::thread beat(&KeptOffice::_beat, this, stop, alive);
  ProcessResult result;
  try {
    result = platform.runWithin(
        _service._executable,
        {_service._profileArgument(profile.folder), "--headless", "--norestore",
         std::string("macro:///Standard.") + detail::kListCopiesModule + ".Serve"},
        profile.folder, std::chrono::milliseconds::zero(), stop);
  } catch (const std::exception&) {
    result.exitStatus = 1;
  }
  {
    std::lock_guard lock(_mutex);
    _ready = false;
    _changed.notify_all();
  }
  beat.join();
  platform.removeAll(alive);
  // An office that ended by itself in a way that points at its profile (a crash, a kill, a
  // start that failed): the profile is set aside, so that the next office builds a new one.
  if (!stop.stopRequested() && result.exitStatus != 0 && pointsAtProfile(result)) _service._setAside(profile);
  ended();
}

SpreadsheetService::ListCopies SpreadsheetService::KeptOffice::listCopies(const std::string& list,
                                                                          const ListLayout& layout,
                                                                          StopToken stop) {
  _service._requirePresent();
  std::lock_guard one(_listMutex);
  start();
  Platform& platform = _service._platform;
  const std::string sep = platform.pathSeparator();
  const auto deadline = std::chrono::steady_clock::now() + _service._timeLimit;
  const CopiesJob job(_service, list, layout);
  // An office still starting is waited for: starting another beside it would only slow both.
  std::string folder;
  {
    std::unique_lock lock(_mutex);
    while (_running && !_ready && !stop.stopRequested() && std::chrono::steady_clock::now() < deadline) {
      _changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (_ready) folder = _folder;
  }
  if (!folder.empty()) {
    // The job is written whole under another name first: the office takes it once renamed.
    const std::string jobFile = folder + sep + "user" + sep + "duvo-copies.job";
    try {
      platform.writeFile(jobFile + ".part", job.text);
      platform.renameFile(jobFile + ".part", jobFile);
    } catch (const std::exception&) {
      folder.clear();  // an office whose profile cannot take a job: as one that died
    }
  }
  enum class Outcome { reported, stopped, timedOut, died } outcome;
  for (;;) {
    if (!folder.empty() && job.reported()) {
      outcome = Outcome::reported;
    } else if (stop.stopRequested()) {
      outcome = Outcome::stopped;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      outcome = Outcome::timedOut;
    } else {
      std::unique_lock lock(_mutex);
      if (folder.empty() || !_ready || _folder != folder) {
        outcome = Outcome::died;
      } else {
        _changed.wait_for(lock, std::chrono::milliseconds(10));
        continue;
      }
    }
    break;
  }
  switch (outcome) {
    case Outcome::reported: {
      const std::string reason = job.said();
      if (reason.empty() && job.written()) return {job.ods.output, job.xlsx.output};
      // An office that failed a list is not trusted with the next: a fresh one is started.
      _restart();
      if (saysDiskFull(reason)) throw job.failure(ConversionError::Kind::noSpace, kNoSpace);
      throw job.failure(ConversionError::Kind::failed, reason);
    }
    case Outcome::stopped:
      _restart();
      throw job.failure(ConversionError::Kind::stopped, "");
    case Outcome::timedOut:
      _restart();
      throw job.failure(ConversionError::Kind::timedOut, "");
    case Outcome::died:
      break;
  }
  // The office died before it made the list (or could not start): the list is made by a
  // LibreOffice of its own, and a fresh office started for the next one.
  try {
    ListCopies copies = _service.listCopies(list, layout, stop);
    _restart();
    return copies;
  } catch (...) {
    _restart();
    throw;
  }
}

std::string SpreadsheetService::_convert(const std::string& file, const std::string& extension) {
  {
    std::lock_guard lock(_mutex);
    _lastRun = {};
  }
  Conversion conversion = convert(file, extension);
  std::lock_guard lock(_mutex);
  _lastRun = std::move(conversion.run);
  return conversion.output;
}

}  // namespace duvo
