#pragma once

#include <optional>
#include <string>
#include <string_view>
#include "pkg_core/export.h"

namespace duvo {

/// The program's standard output and standard error.
class DUVO_CORE_EXPORT Console {
 public:
  virtual ~Console() = default;
  virtual void writeOut(std::string_view text) = 0;
  virtual void writeErr(std::string_view text) = 0;
  /// A line typed at the terminal without showing it (a password), after `prompt` on standard
  /// error; nothing when standard input is no terminal or the input ends. By default none.
  virtual std::optional<std::string> askHidden(std::string_view prompt) {
    (void)prompt;
    return std::nullopt;
  }
};

}  // namespace duvo
