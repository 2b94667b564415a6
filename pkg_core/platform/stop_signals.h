#pragma once

#include <functional>
#include "pkg_core/export.h"

namespace duvo {

/// Calls `onSignal`, on a thread of its own, with the signal's number each time the process
/// is asked to end: SIGINT (Ctrl+C), SIGTERM or SIGHUP; on Windows Ctrl+C (2), Ctrl+Break
/// (21) and the console closed (1). The signals no longer end the process by themselves: the
/// program ends when it has cleaned up. Call it once, before any other thread starts, so
/// that every thread leaves the signals to this one; children start with them unblocked.
DUVO_CORE_EXPORT void watchStopSignals(std::function<void(int)> onSignal);

}  // namespace duvo
