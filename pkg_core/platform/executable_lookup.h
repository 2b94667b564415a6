#pragma once

#include <optional>
#include <string>

#include "pkg_core/export.h"
#include "pkg_core/platform/platform.h"

namespace duvo {

/// Finds a program the way a shell would, but with our own order: the directories of
/// `searchPath` first (separated by ":" or, on Windows, ";"), then those of PATH that are not
/// listed yet. A name with a directory part finds nothing. On Linux and macOS a candidate
/// must be a file with an execute bit; on Windows each PATHEXT extension (or ".exe", ".bat",
/// ".cmd", ".com") is tried before the bare name. Returns the absolute path, or nothing.
DUVO_CORE_EXPORT std::optional<std::string> findExecutable(
    const Platform& platform, const std::string& command,
    const std::optional<std::string>& searchPath = {});

}  // namespace duvo
