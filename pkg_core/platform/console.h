#pragma once

#include <string_view>
#include "pkg_core/export.h"

namespace duvo {

/// The program's standard output and standard error.
class DUVO_CORE_EXPORT Console {
 public:
  virtual ~Console() = default;
  virtual void writeOut(std::string_view text) = 0;
  virtual void writeErr(std::string_view text) = 0;
};

}  // namespace duvo
