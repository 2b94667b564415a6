#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "pkg_core/export.h"

namespace duvo {

enum class OsKind { linuxOs, macOs, windowsOs, otherOs };

/// Who and where this process is: the operating system, its environment variables, its own
/// executable and the user it runs as.
class DUVO_CORE_EXPORT Environment {
 public:
  virtual ~Environment() = default;

  virtual OsKind os() const = 0;
  /// Value of an environment variable, or nothing when it is not set.
  virtual std::optional<std::string> env(std::string_view name) const = 0;
  /// The running program's own executable, links resolved.
  virtual std::string executablePath() const = 0;
  /// The id of the user this process runs as, where the system has one.
  virtual std::optional<std::uint32_t> userId() const { return std::nullopt; }
  /// The login name of a user id, or the id as text.
  virtual std::string userName(std::uint32_t id) const { return std::to_string(id); }
  /// This computer's name, "" where the system does not say.
  virtual std::string hostName() const { return ""; }
  /// This process: its id and when it started (in the system's own units, to tell it from a
  /// later process with the same id); 0 where the system does not say.
  virtual long processId() const { return 0; }
};

/// The user's cache folder: ~/Library/Caches on macOS, %LOCALAPPDATA% on Windows, else
/// $XDG_CACHE_HOME or ~/.cache; "" when the environment names none of them.
DUVO_CORE_EXPORT std::string userCacheFolder(const Environment& environment);

}  // namespace duvo
