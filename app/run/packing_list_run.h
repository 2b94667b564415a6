#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "app/run/chosen_workbook.h"
#include "app/run/run_outcome.h"
#include "pkg_core/platform/platform.h"
#include "pkg_core/platform/stop.h"
#include "pkg_spreadsheet/password.h"
#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {

class SpreadsheetService;

/// Where a run writes and how.
struct RunSettings {
  std::string outputFolder;                ///< vorn.html and its copies go here
  SpreadsheetService* converter = nullptr;  ///< makes the ods and xlsx copies; none: only vorn.html
  bool replaceOpenFiles = false;  ///< replace files another program has open, and remove its locks
  /// How long a workbook changed a moment ago is watched for a quiet second before the run
  /// gives up on it (it is still being copied or saved).
  std::chrono::milliseconds settleLimit{10'000};
  /// A LibreOffice kept running by the caller (the window) that makes the copies without a
  /// start-up of its own; none: the converter starts one for the run.
  SpreadsheetService::KeptOffice* office = nullptr;
  /// The sheet to read: its name, or its number from 1 where no sheet has that name; "" for
  /// the first.
  std::string sheet{};
  /// Today, in days since 1970-01-01, for the week the list is for; none: the clock's.
  std::optional<std::int64_t> today{};
  /// The password of a workbook encrypted to open (an xlsx, xlsm or ods); none: such a
  /// workbook fails as workbookEncrypted, unless it opens with Excel's default password.
  Password password{};
};

/// Told as each step of a run starts, on the thread of the run.
using StepObserver = std::function<void(RunStep)>;

/// One packing-list run, a function of the chosen workbook as it is now: a fresh read of it
/// (nothing is kept from an earlier run), its first sheet's header text, the packages grouped
/// and rendered, vorn.html written and its ods and xlsx copies made by one LibreOffice, in a private
/// folder; only when all three are there are they put in place. The first failure ends the
/// run and replaces nothing. Never throws: the outcome says what happened.
RunOutcome runPackingList(const ChosenWorkbook& workbook, const RunSettings& settings,
                          Platform& platform, StopToken stop, const StepObserver& observe = {});

/// How the ods and xlsx copies read and print: the sheet "Pakkettenlijst", columns as wide
/// as their texts up to 12 cm, the heading on every page, "Pagina N van M" below.
SpreadsheetService::ListLayout copiesLayout();

/// Which of the files a run into `outputFolder` replaces the workbook is (by its name there,
/// or by being the same file under another name or link), or "" when it is none of them.
std::string packingListFileOf(const std::string& workbook, const std::string& outputFolder,
                              const Platform& platform);

/// The message with the workbook's path before it, unless it names the workbook already.
std::string namingWorkbook(const std::string& workbook, std::string message);
}  // namespace duvo
