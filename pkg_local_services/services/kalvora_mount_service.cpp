/*
 * Decides whether the media share is mounted by looking for a directory with something in it at a
 * path fixed for each operating system, and throws a hint when there is none. The configured host
 * and user shape only the text of the Linux hint, never the check itself. configure() leaves them
 * in a pending object, which instance() copies into the service it makes.
 */
#include "pkg_local_services/services/kalvora_mount_service.h"

#include "pkg_local_services/detail/single_instance.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"

namespace duvo {

namespace {
// Stands where the user writes the share's password; one fstab field, so no white space or comma.
constexpr const char* kPasswordPlaceholder = "<your-password>";

// A function-local static is built on the first call, so configure() also works from another
// file's static initialiser.
KalvoraMountSettings& pendingSettings() {
  static KalvoraMountSettings settings;
  return settings;
}
}  // namespace

std::unique_ptr<KalvoraMountService> KalvoraMountService::_singleton;

KalvoraMountService& KalvoraMountService::instance() {
  return detail::instanceOf(_singleton, [] { return create(realPlatform(), pendingSettings()); });
}

std::unique_ptr<KalvoraMountService> KalvoraMountService::create(Platform& platform,
                                                                 KalvoraMountSettings settings) {
  return std::unique_ptr<KalvoraMountService>(
      new KalvoraMountService(platform, std::move(settings)));
}

void KalvoraMountService::configure(KalvoraMountSettings settings) {
  pendingSettings() = std::move(settings);
}

bool KalvoraMountService::isPresent() {
  // Only true is ever stored here, and it then answers for the life of the instance without
  // touching the disk.
  if (_present) return *_present;
  const OsKind os = _platform.os();
  std::string mountPoint;
  if (os == OsKind::linuxOs) {
    mountPoint = "/mnt/kalvora";
  } else if (os == OsKind::macOs) {
    mountPoint = "/Volumes/media";
  } else {
    throw LocalServiceNotPresentException(
        "KalvoraMountService is only implemented for Linux and MacOS.");
  }
  // Set before the directory is examined, so mountDirectory() names the expected path even after a
  // failed check; on other systems it stays empty.
  _mountDirectory = mountPoint;
  // An empty directory counts as not mounted, since a mount point can exist with nothing mounted
  // on it.
  if (_platform.isDirectory(mountPoint) && !_platform.listDirectory(mountPoint).empty()) {
    _present = true;
    return true;
  }
  std::string hint = "Be sure to mount the Kalvora volume on local path: " + mountPoint + ".";
  if (os == OsKind::linuxOs) {
    // With the default settings the entry starts "//kalvora.local/media /mnt/kalvora cifs
    // ro,username=media".
    hint += "\n\nPlace an entry in your /etc/fstab file:\n//" + _settings.host +
            "/media /mnt/kalvora cifs ro,username=" + _settings.user +
            ",password=" + kPasswordPlaceholder + ",vers=2.0";
  }
  throw LocalServiceNotPresentException(hint);
}

}  // namespace duvo
