#pragma once

#include <string>

#include "app/run/run_state.h"

namespace duvo {

/// The home screen's state: the window's RunState, with the fixed sheets folder of the
/// planner's desktop and the process-wide converter unless others are given, and the run as
/// `_readdata`, which throws its failure.
class MyHomePageState : public RunState {
 public:
  explicit MyHomePageState(const std::string& sheetsFolder = defaultSheetsFolder(realPlatform()),
                           SpreadsheetService* converter = defaultConverter(),
                           Platform& platform = realPlatform())
      : RunState(sheetsFolder, converter, platform) {}
  MyHomePageState(RunPaths paths, SpreadsheetService* converter,
                  Platform& platform = realPlatform())
      : RunState(std::move(paths), converter, platform) {}

  /// One packing-list run (see RunState::run). The first failure ends the run with a RunError
  /// (its message names the workbook or the copies it is about) and replaces nothing.
  void _readdata() {
    const RunOutcome outcome = run();
    if (outcome.ok) return;
    RunError error(outcome.failure, outcome.message);
    error.details() = outcome.details();
    throw error;
  }
};

}  // namespace duvo
