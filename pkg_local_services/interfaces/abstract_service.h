#pragma once

#include "pkg_local_services/export.h"

namespace duvo {

/// A local program or volume that an application can require.
class DUVO_LOCAL_SERVICES_EXPORT AbstractService {
 public:
  virtual ~AbstractService() = default;
  /// True or false once examined (then cached); throws LocalServiceNotPresentException with an
  /// installation hint when the program or volume is missing.
  virtual bool isPresent() = 0;
};

}  // namespace duvo
