#pragma once

#include <functional>

#include "pkg_local_services/local_services.h"

namespace duvo {

/// The program: checks that the office suite is installed, then shows the window and runs
/// the event loop. Without the suite the hint goes to standard error as an unhandled error,
/// no window opens, and the result is 1.
int runDesktopApp(
    int& argc, char** argv,
    const std::function<AbstractService&(LocalService)>& services = &LocalServices::serviceFor);

}  // namespace duvo
