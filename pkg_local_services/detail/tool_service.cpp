/*
 * Looks a tool up by the command name and folders its spec gives for the running system and
 * remembers the answer in `_present`. A failed lookup throws before anything is cached, so the
 * next call searches again.
 */
#include "pkg_local_services/detail/tool_service.h"

#include "pkg_core/platform/executable_lookup.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"

namespace duvo::detail {

std::string macosSearchPath(const std::optional<std::string>& own, const std::string& macosOnly) {
  std::string path = own.value_or("");
  for (const std::string& more : {macosOnly, std::string(kHomebrewBin)}) {
    // Skipping an empty part avoids a stray ':': own "/a" without a macOS-only folder gives
    // "/a:/opt/homebrew/bin".
    if (more.empty()) continue;
    if (!path.empty()) path += ':';
    path += more;
  }
  return path;
}

bool ToolService::isPresent() {
  if (_present) return *_present;
  const OsKind os = _platform.os();
  if (os == OsKind::linuxOs || os == OsKind::macOs) {
    const auto found = findExecutable(
        _platform, _spec.unixCommand,
        os == OsKind::macOs ? macosSearchPath(_spec.unixSearchPath, _spec.macosOnlySearchPath)
                            : _spec.unixSearchPath);
    // Set before the throw, so executable() is "" after a failed lookup.
    _executable = found.value_or("");
    if (!found) {
      throw LocalServiceNotPresentException(os == OsKind::linuxOs ? _spec.linuxHint
                                                                  : _spec.macosHint);
    }
    _present = _platform.isFile(*found);
  } else if (os == OsKind::windowsOs) {
    const auto found = findExecutable(_platform, _spec.windowsCommand, _spec.windowsSearchPath);
    _executable = found.value_or("");
    if (!found) throw LocalServiceNotPresentException(_spec.windowsHint);
    _present = _platform.isFile(*found);
  } else {
    throw LocalServiceNotPresentException(_spec.unhandledPlatform);
  }
  if (!_present) _present = false;
  return *_present;
}

}  // namespace duvo::detail
