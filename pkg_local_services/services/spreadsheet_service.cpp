#include "pkg_local_services/services/spreadsheet_service.h"

#include <stdexcept>

#include "pkg_core/extensions/file_extension.h"

namespace duvo {

namespace {

// Profiles tried before a conversion gives up: far more than conversions ever run at once.
constexpr int kMaxProfiles = 64;

// A profile held for one conversion: its folder and the lock that keeps it ours, or a
// temporary folder that goes when the conversion is over.
struct Profile {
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

void takeProfile(Platform& platform, const std::string& profiles, Profile& profile) {
  if (profiles.empty()) {
    profile.folder = platform.makeTemporaryFolder("duvo-libreoffice-");
    profile.temporaryOn = &platform;
    return;
  }
  platform.createDirectories(profiles);
  const std::string sep = platform.pathSeparator();
  for (int n = 1; n <= kMaxProfiles; ++n) {
    const std::string name = profiles + sep + "profile-" + std::to_string(n);
    profile.lock = platform.tryLockFile(name + ".lock");
    if (profile.lock) {
      profile.folder = name;
      return;
    }
  }
  throw std::runtime_error("every LibreOffice profile in " + profiles +
                           " is in use: too many conversions at once");
}

}  // namespace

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
  if (!_singleton) _singleton = create(realPlatform());
  return *_singleton;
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

SpreadsheetService::Conversion SpreadsheetService::convert(const std::string& file,
                                                           const std::string& extension,
                                                           const std::string& outputFolder) {
  {
    std::lock_guard lock(_mutex);
    isPresent();  // a missing suite throws its hint; a false result does not stop the run
  }
  const std::string separator = _platform.pathSeparator();
  Conversion conversion;
  std::string workingDirectory;
  if (outputFolder.empty()) {
    conversion.output = FileExtension::changeExtension(file, extension, separator);
    workingDirectory = FileExtension::parentOf(conversion.output, separator);
  } else {
    conversion.output = FileExtension::withParent(
        FileExtension::getName(FileExtension::changeExtension(file, extension, separator),
                               separator),
        outputFolder, separator);
    workingDirectory = outputFolder;
  }
  Profile profile;
  takeProfile(_platform, profilesFolder(), profile);
  std::vector<std::string> args = {
      "-env:UserInstallation=" + fileUrlFromPath(_platform.absolutePath(profile.folder)),
      "--calc", "--headless", "--convert-to", extension};
  if (outputFolder.empty()) {
    args.push_back("--infilter=\"csv:9,,UTF8,\"");
  } else {
    args.push_back("--outdir");
    args.push_back(_platform.absolutePath(outputFolder));
  }
  args.push_back(_platform.absolutePath(file));
  conversion.run = _platform.runWithin(_executable, args, workingDirectory, _timeLimit);
  _platform.writeOut(conversion.run.out);
  _platform.writeErr(conversion.run.err);
  return conversion;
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
