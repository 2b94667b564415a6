#pragma once

#include <memory>
#include <optional>

#include "pkg_local_services/export.h"
#include "pkg_local_services/interfaces/abstract_service.h"

namespace duvo {

/// A service whose first check in a process fails and whose later checks answer false; it lets
/// an application try its handling of a missing requirement.
class DUVO_LOCAL_SERVICES_EXPORT CrashService : public AbstractService {
 public:
  static CrashService& instance();
  static std::unique_ptr<CrashService> create();

  bool isPresent() override;

  static constexpr const char* kAddress = "https://en.wikipedia.org/wiki/Crash_(computing)";

 private:
  CrashService() = default;
  std::optional<bool> _present;
  static std::unique_ptr<CrashService> _singleton;
};

}  // namespace duvo
