#pragma once

#include <string>
#include <vector>

#include "app/run/run_outcome.h"

// The lines duvo-pack says on standard error about a run, in English.
namespace duvo {

/// What a successful run read and found, in one line: "sheet 'Planning' of /a/plan.xlsx:
/// 3 packages with 12 content lines".
std::string describeSource(const RunOutcome& outcome);
/// For a run whose output folder could not be locked as usual (see FolderGuard): one line
/// that says so, "" otherwise.
std::string folderGuardNote(const RunOutcome& outcome, const std::string& folder);
/// What the run found in its folder and left as it is (see RunNote), one line each.
std::vector<std::string> folderNotes(const RunOutcome& outcome);
/// For a run that failed on a sheet without packages: the sheets that hold some, one line
/// each, with the option that reads them ("sheet 'Planning' holds 36 packages: use --sheet
/// Planning").
std::vector<std::string> otherSheetLines(const RunOutcome& outcome);
/// For a list whose weeks are in doubt (see RunOutcome::Weeks): a note each.
std::vector<std::string> weekNotes(const RunOutcome& outcome);

}  // namespace duvo
