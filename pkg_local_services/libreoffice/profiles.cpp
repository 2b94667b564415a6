// The profiles LibreOffice runs on: taken one per conversion, healed when one is damaged,
// and the version recorded so that only the first start on a profile pays for its tests.
#include "pkg_local_services/services/spreadsheet_service.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include "pkg_core/extensions/civil_date.h"
#include "pkg_core/extensions/file_extension.h"
#include "pkg_local_services/libreoffice/internals.h"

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

}  // namespace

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

std::string SpreadsheetService::profilesFolder() const {
  const std::string cache = userCacheFolder(_platform);
  if (cache.empty()) return "";
  const std::string sep = _platform.pathSeparator();
  return cache + sep + "duvo-pakkettenlijst" + sep + "libreoffice";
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
          _version.assign(1, '-');  // not known: nothing is recorded
        }
      }
      version = _version;
    }
    if (version == "-") return;
    std::string item = "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                       "oor:op=\"fuse\"><value>";
    item += version;
    item += "</value></prop></item>\n";
    text->insert(end, item);
    _platform.writeFile(registry, *text);
  } catch (const std::exception&) {
    // the next start pays for the tests again, nothing worse
  }
}

}  // namespace duvo
