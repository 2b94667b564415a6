#include "pkg_core/platform/platform.h"

#include "pkg_core/platform/real_platform.h"

namespace duvo {

Platform& realPlatform() {
  static RealPlatform instance;
  return instance;
}

}  // namespace duvo
