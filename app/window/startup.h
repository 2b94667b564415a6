#pragma once

#include <QString>
#include <functional>

#include "pkg_local_services/local_services.h"

namespace duvo {

/// Ends the window's run and the window, as a logout's SIGTERM, a closed terminal's SIGHUP or
/// Ctrl+C asks: its LibreOffice is ended, nothing is replaced, and runDesktopApp returns 128 +
/// the signal. Safe to call from any thread (the signal watcher's).
void endDesktopApp(int signal);

/// Where a later start of this user on this display finds the open window (a local socket's
/// name): on Linux and macOS in a folder only this user can reach, "" where there is none.
QString windowInstanceName();

/// The program: checks that the office suite is installed, then shows the window and runs
/// the event loop. A first argument that is not an option is the workbook to open. Without
/// the suite the hint goes to standard error as an unhandled error and, where there is a
/// display, into a message box; no window opens, and the result is 1. (An application object
/// that exists already is used for the box.) Ended by endDesktopApp, it returns 128 + the
/// signal.
int runDesktopApp(
    int& argc, char** argv,
    const std::function<AbstractService&(LocalService)>& services = &LocalServices::serviceFor);

}  // namespace duvo
