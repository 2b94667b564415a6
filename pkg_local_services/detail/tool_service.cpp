#include "pkg_local_services/detail/tool_service.h"

#include "pkg_core/platform/executable_lookup.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"

namespace duvo::detail {

bool ToolService::isPresent() {
  if (_present) return *_present;
  const OsKind os = _platform.os();
  if (os == OsKind::linuxOs || os == OsKind::macOs) {
    const auto found = findExecutable(_platform, _spec.unixCommand, _spec.unixSearchPath);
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
