#pragma once

#include <string>
#include "pkg_core/export.h"
#include "pkg_core/platform/console.h"
#include "pkg_core/platform/environment.h"
#include "pkg_core/platform/files.h"
#include "pkg_core/platform/processes.h"
#include "pkg_core/platform/stop.h"

namespace duvo {

/// The operating system whole: its files, processes, environment and console, for the code
/// that needs more than one kind (a run, a conversion, a program's entry). Code that needs one
/// kind takes that seam alone, so a test fakes only what it must. The real implementation
/// holds no logic of its own.
class DUVO_CORE_EXPORT Platform : public virtual Files,
                                  public virtual Processes,
                                  public virtual Environment,
                                  public virtual Console {
 public:
  ~Platform() override = default;
};

/// The platform the program runs on; one process-wide instance, for a program's entry and
/// the libraries' process-wide services to hand on.
DUVO_CORE_EXPORT Platform& realPlatform();

/// The file URL of an absolute path ("file:///tmp/a%20b", "file:///C:/Users/Zo%C3%AB"): every
/// byte outside the unreserved characters and the separators is percent-encoded, so spaces and
/// letters beyond ASCII (as UTF-8) survive; the backslashes of a Windows path (one that starts
/// with its drive) become slashes.
DUVO_CORE_EXPORT std::string fileUrlFromPath(const std::string& absolutePath);

}  // namespace duvo
