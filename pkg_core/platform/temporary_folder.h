#pragma once

#include <string>

#include "pkg_core/export.h"
#include "pkg_core/platform/platform.h"

namespace duvo {

/// A new folder of this process's own that goes, with everything in it, when this object
/// goes: in the system's temporary folder, or in a given parent.
class DUVO_CORE_EXPORT TemporaryFolder {
 public:
  TemporaryFolder(Platform& platform, const std::string& prefix)
      : _platform(platform), _path(platform.makeTemporaryFolder(prefix)) {}
  TemporaryFolder(Platform& platform, const std::string& parent, const std::string& prefix)
      : _platform(platform), _path(platform.makeFolderIn(parent, prefix)) {}
  ~TemporaryFolder() { _platform.removeAll(_path); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return _path; }

 private:
  Platform& _platform;
  std::string _path;
};

}  // namespace duvo
