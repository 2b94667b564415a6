// One-shot conversions: one LibreOffice a copy, on a profile of its own, tried once more on a
// fresh profile when the first points at its profile.
#include "pkg_local_services/services/spreadsheet_service.h"

#include <functional>
#include <stdexcept>

#include "pkg_core/extensions/file_extension.h"
#include "pkg_local_services/detail/single_instance.h"
#include "pkg_local_services/libreoffice/internals.h"

namespace duvo {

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
    if (libreoffice::saysDiskFull(reason)) throw fail(ConversionError::Kind::noSpace, kNoSpace);
    if (attempt == 2 || fileSaid || !pointsAtProfile(result) || stop.stopRequested())
      throw fail(ConversionError::Kind::failed, reason);
    _setAside(profile);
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
