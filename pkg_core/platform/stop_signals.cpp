/*
 * Turns requests to end the process into calls of one stored function. On Windows the system calls
 * consoleEvent; elsewhere a detached thread waits for the blocked signals and passes each on.
 */
#include "pkg_core/platform/stop_signals.h"

#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace duvo {

namespace {

std::function<void(int)>& handler() {
  static std::function<void(int)> onSignal;
  return onSignal;
}

#ifdef _WIN32
BOOL WINAPI consoleEvent(DWORD type) {
  int signal = 0;
  switch (type) {
    case CTRL_C_EVENT:
      signal = 2;
      break;
    case CTRL_BREAK_EVENT:
      signal = 21;
      break;
    case CTRL_CLOSE_EVENT:
      signal = 1;
      break;
    default:
      // FALSE leaves other events, such as logoff, to the next handler.
      return FALSE;
  }
  if (handler()) handler()(signal);
  return TRUE;
}
#endif

}  // namespace

void watchStopSignals(std::function<void(int)> onSignal) {
  // Stored before anything can deliver a signal, as the waiting thread reads it without a lock.
  handler() = std::move(onSignal);
#ifdef _WIN32
  SetConsoleCtrlHandler(consoleEvent, TRUE);
#else
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (handler()) handler()(signal);
    }
  }).detach();
#endif
}

}  // namespace duvo
