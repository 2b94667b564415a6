/*
 * Throws from the first presence check made on an instance and answers false to later ones; the
 * outcome is kept per instance, so a fresh one from create() throws again.
 */
#include "pkg_local_services/services/crash_service.h"

#include <string>

#include "pkg_local_services/detail/single_instance.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"

namespace duvo {

std::unique_ptr<CrashService> CrashService::_singleton;

CrashService& CrashService::instance() {
  return detail::instanceOf(_singleton, [] { return create(); });
}

std::unique_ptr<CrashService> CrashService::create() {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<CrashService>(new CrashService());
}

bool CrashService::isPresent() {
  if (_present) return *_present;
  _present = false;  // recorded before the throw: only the first check fails
  throw LocalServiceNotPresentException(
      std::string("Crash service should always throw the first time.\nLook here: ") + kAddress);
}

}  // namespace duvo
