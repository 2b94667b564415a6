/*
 * Pins the wording of the lines made from a RunOutcome by comparing whole strings, so a change in
 * a word, a space or a plural fails a test. The outcomes are built by hand, mostly with
 * succeeded(), and no workbook or folder is touched: the paths are plain text. The tests then fill
 * in the notes, sheets, weeks or folder guard they are about.
 */
#include "app/cli/outcome_lines.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

// The path and the sheet follow from delimited. Fields not set here keep the defaults of
// RunOutcome, and tests lean on those: an untouched folderGuard must give no note, and untouched
// weeks none either.
RunOutcome succeeded(std::size_t packages, std::size_t contents, bool delimited = false) {
  RunOutcome outcome;
  outcome.ok = true;
  outcome.workbook = delimited ? "/a/plan.csv" : "/a/plan.xlsx";
  outcome.sheet = delimited ? "plan" : "Planning wk 21-22";
  outcome.delimited = delimited;
  outcome.packageCount = packages;
  outcome.contentCount = contents;
  return outcome;
}

TEST(OutcomeLines, SayWhatWasReadAndFound) {
  // One of each checks both singulars; the next call checks both plurals, and the delimited one
  // checks that zero takes the plural too.
  EXPECT_EQ(describeSource(succeeded(1, 1)),
            "sheet 'Planning wk 21-22' of /a/plan.xlsx: 1 package with 1 content line");
  EXPECT_EQ(describeSource(succeeded(3, 12)),
            "sheet 'Planning wk 21-22' of /a/plan.xlsx: 3 packages with 12 content lines");
  // A csv or tsv file has one sheet named after nothing in it: the file is named.
  EXPECT_EQ(describeSource(succeeded(0, 0, true)), "/a/plan.csv: 0 packages with 0 content lines");
}

// Litter in the folder is said in one line whatever its size.
TEST(OutcomeLines, LitterIsSaidInOneLine) {
  RunOutcome outcome = succeeded(1, 1);
  RunNote foreign{RunNote::Kind::foreignRunsLeft, {}, {"jan"}, 0};
  // 64 names are well over the six that are still shown in full, so five are named and 64 - 5 = 59
  // are counted.
  for (int i = 0; i < 64; ++i) foreign.files.push_back("/share/.duvo-run-" + std::to_string(i));
  // The second note names no files, only a count. The mark in 99'990 is a C++ digit separator and
  // does not show in the printed 99990.
  outcome.notes = {foreign, RunNote{RunNote::Kind::runsNotJudged, {}, {}, 99'990}};
  const std::vector<std::string> lines = folderNotes(outcome);
  // ASSERT and not EXPECT: a wrong size ends the test here, before the indexing below could read
  // past the end.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "note: left /share/.duvo-run-0, /share/.duvo-run-1, /share/.duvo-run-2, /share/.duvo-run-3, "
            "/share/.duvo-run-4 and 59 more as they are: a run of jan's (if that run is over, its owner's next "
            "run there tidies it up)");
  EXPECT_EQ(lines[1], "note: 99990 more private folders of runs (.duvo-run-*) left as they are for now: later runs "
                      "look at them in turn");
}

TEST(OutcomeLines, SayWhichSheetsHoldPackagesAndWhichWeeksAreInDoubt) {
  RunOutcome failed;
  // otherSheetLines does not look at the failure; it is set to match the situation in which these
  // lines are wanted.
  failed.failure = RunFailure::noPackages;
  // Three names for three ways of typing: plain letters, a space that needs quotes, and a quote
  // that has to be escaped within them.
  failed.sheets = {{"Planning", 36, 2}, {"Planning wk 21", 1, 3}, {"Jan's", 2, 4}};
  // Each doubled backslash in the expected text is one real backslash, so the last line ends in
  // 'Jan'\''s'.
  EXPECT_EQ(otherSheetLines(failed),
            (std::vector<std::string>{"sheet 'Planning' holds 36 packages: use --sheet Planning",
                                      "sheet 'Planning wk 21' holds 1 package: use --sheet 'Planning wk 21'",
                                      "sheet 'Jan's' holds 2 packages: use --sheet 'Jan'\\''s'"}));
  RunOutcome outcome = succeeded(180, 400);
  EXPECT_TRUE(weekNotes(outcome).empty());
  // The values start with the heading's week, the file name's week and the current week. Both
  // doubts are set, so both notes are expected, the one on differing names first.
  outcome.weeks = {"49-50", "51-52", 51, true, true};
  EXPECT_EQ(weekNotes(outcome),
            (std::vector<std::string>{
                "note: the file name says week 51-52 but the list's heading says week 49-50: is "
                "this this week's workbook?",
                "note: the list is of week 49-50; this is week 51"}));
}

TEST(OutcomeLines, SayHowTheFolderWasKeptApart) {
  RunOutcome outcome = succeeded(1, 1);
  EXPECT_EQ(folderGuardNote(outcome, "/share"), "");
  // The same outcome is used again with only the guard changed, so a difference in the text can
  // come from nothing else.
  outcome.folderGuard = FolderGuard::lockFile;
  EXPECT_EQ(folderGuardNote(outcome, "/share"),
            "note: the file system of /share does not lock folders: runs there are kept apart "
            "by the file .duvo-folder.lock instead");
  outcome.folderGuard = FolderGuard::none;
  EXPECT_EQ(folderGuardNote(outcome, "/share"),
            "note: the file system of /share takes no locks: do not start two runs there at once");
}

TEST(OutcomeLines, SayWhatWasLeftInTheFolder) {
  RunOutcome outcome = succeeded(1, 1);
  // Every kind but runsNotJudged, which the litter test covers. foreignRunsLeft is there twice:
  // several files without an owner, and one file with an owner. The count is left out because none
  // of these kinds print it.
  outcome.notes = {
      {RunNote::Kind::foreignRunsLeft, {".duvo-run-a", ".duvo-run-b", ".duvo-run-c"}, {}},
      {RunNote::Kind::foreignRunsLeft, {".duvo-run-d"}, {"jan"}},
      {RunNote::Kind::newerListKept, {"vorn.html"}, {}},
      {RunNote::Kind::otherNamesKeepLastWeek, {"vorn.html", "vorn.ods"}, {}},
      {RunNote::Kind::notYetOnDisk, {"/srv/planning"}, {"Input/output error"}},
  };
  const std::vector<std::string> lines = folderNotes(outcome);
  // One line for each note, in the order of the notes; the indexes below depend on that.
  ASSERT_EQ(lines.size(), 5u);
  // The user's own, which no run can judge: the user is told to look and remove it.
  EXPECT_EQ(lines[0],
            "note: left .duvo-run-a, .duvo-run-b and .duvo-run-c as they are: not as a run "
            "leaves it (look inside, keep what you need and remove it)");
  EXPECT_EQ(lines[1],
            "note: left .duvo-run-d as it is: a run of jan's (if that run is over, its owner's "
            "next run there tidies it up)");
  EXPECT_EQ(lines[2],
            "note: a run that stopped while putting its files in place had kept last week's "
            "list, but the folder holds a newer vorn.html since; that stays, and the old copy "
            "is gone");
  EXPECT_EQ(lines[3],
            "note: vorn.html and vorn.ods had other names (hard links), which keep last week's "
            "list");
  EXPECT_EQ(lines[4],
            "note: the files are in place, but /srv/planning could not be flushed to the disk "
            "(Input/output error): after a power cut they may still be last week's");
}

}  // namespace
}  // namespace duvo
