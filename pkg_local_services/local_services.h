#pragma once

#include <functional>
#include <vector>

#include "pkg_local_services/enums/local_service.h"
#include "pkg_local_services/export.h"
#include "pkg_local_services/interfaces/abstract_service.h"

namespace duvo {

/// The requirement check: examines every listed service and gathers every installation hint.
struct DUVO_LOCAL_SERVICES_EXPORT LocalServices {
  /// The process-wide service that answers a value (pdfToPng and pdfToJpg share one).
  static AbstractService& serviceFor(LocalService service);

  /// True when nothing is missing. Otherwise throws one LocalServiceNotPresentException whose
  /// message holds every hint's lines, each distinct line once, in order of first appearance.
  /// Any other failure of a check passes through at once.
  static bool require(const std::vector<LocalService>& services);
  /// The same over other service instances (tests, embedding).
  static bool require(const std::vector<LocalService>& services,
                      const std::function<AbstractService&(LocalService)>& resolve);
};

}  // namespace duvo
