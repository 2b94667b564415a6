/*
 * Turns a RunOutcome into the English lines said about a run. Each function works from the outcome
 * it is given (folderGuardNote also takes the folder) and returns text without a line break at its
 * end, so printing is left to the caller. Where there is nothing to say, the notes come back as an
 * empty string or an empty vector. The helpers counted and sourceOf hold the plurals and the
 * naming of the source in one place.
 */
#include "app/cli/outcome_lines.h"

#include "app/run/output_folder.h"

namespace duvo {

namespace {

// Just 1 takes the singular, so zero gives "0 packages". Both forms are passed in whole, because
// the plural is not built by adding an s.
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A delimited file is named by its path alone; outcome.sheet is not used for it, even when it is
// filled in.
std::string sourceOf(const RunOutcome& outcome) {
  if (outcome.delimited) return outcome.workbook;
  return "sheet '" + outcome.sheet + "' of " + outcome.workbook;
}

}  // namespace

std::string describeSource(const RunOutcome& outcome) {
  return sourceOf(outcome) + ": " + counted(outcome.packageCount, "package", "packages") +
         " with " + counted(outcome.contentCount, "content line", "content lines");
}

std::string folderGuardNote(const RunOutcome& outcome, const std::string& folder) {
  switch (outcome.folderGuard) {
    case FolderGuard::folderLock:
      return "";
    case FolderGuard::lockFile:
      return std::string("note: the file system of ") + folder +
             " does not lock folders: runs there are kept apart by the file " +
             OutputFolder::kLockFile + " instead";
    case FolderGuard::none:
      return "note: the file system of " + folder +
             " takes no locks: do not start two runs there at once";
  }
  // Reached only by a value outside the three cases. With no default label, compilers that check
  // switches over an enum can point out a guard added later.
  return "";
}

std::vector<std::string> folderNotes(const RunOutcome& outcome) {
  // At most five names, then how many more: a line stays a line.
  auto joined = [](const std::vector<std::string>& items) {
    constexpr std::size_t kShown = 5;
    std::string text;
    // Six names are still shown in full, as "and 1 more" would only take the place of the sixth.
    // Seven become five names "and 2 more", so the number before "more" is at least 2.
    const std::size_t shown = items.size() > kShown + 1 ? kShown : items.size();
    // The "and" before a last name depends on the full size, not on shown. In a shortened list it
    // is therefore not reached here, and the line after the loop adds it: "a, b, c, d, e and 2
    // more".
    for (std::size_t i = 0; i < shown; ++i)
      text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    if (shown < items.size()) text += " and " + std::to_string(items.size() - shown) + " more";
    return text;
  };
  std::vector<std::string> lines;
  for (const RunNote& note : outcome.notes) {
    const bool many = note.files.size() > 1;
    switch (note.kind) {
      case RunNote::Kind::foreignRunsLeft:
        lines.push_back("note: left " + joined(note.files) + " as " + (many ? "they are" : "it is") +
                        (note.who.empty() ? std::string(": not as a run leaves it (look inside, keep "
                                                        "what you need and remove it)")
                                          : ": a run of " + joined(note.who) + "'s (if that run is "
                                            "over, its owner's next run there tidies it up)"));
        break;
      case RunNote::Kind::newerListKept:
        lines.push_back("note: a run that stopped while putting its files in place had kept last "
                        "week's list, but the folder holds a newer " + joined(note.files) +
                        " since; that stays, and the old copy is gone");
        break;
      case RunNote::Kind::runsNotJudged:
        // This kind is counted, not listed: the number comes from note.count and note.files is not
        // read.
        lines.push_back("note: " + std::to_string(note.count) + " more private folder" +
                        (note.count == 1 ? "" : "s") + " of runs (.duvo-run-*) left as " +
                        (note.count == 1 ? "it is" : "they are") + " for now: later runs look at them in turn");
        break;
      case RunNote::Kind::otherNamesKeepLastWeek:
        lines.push_back("note: " + joined(note.files) + " had" +
                        " other names (hard links), which keep last week's list");
        break;
      // Here who carries an error text such as "Input/output error" and not an owner; its first
      // entry goes between brackets, and an empty who leaves the brackets out.
      case RunNote::Kind::notYetOnDisk:
        lines.push_back("note: the files are in place, but " + joined(note.files) +
                        " could not be flushed to the disk" +
                        (note.who.empty() ? std::string() : " (" + note.who.front() + ")") +
                        ": after a power cut they may still be last week's");
        break;
    }
  }
  return lines;
}

std::vector<std::string> otherSheetLines(const RunOutcome& outcome) {
  std::vector<std::string> lines;
  for (const SheetPackages& sheet : outcome.sheets) {
    // As typed into a shell: a name of plain letters as it is, any other in single quotes.
    const bool plain = !sheet.name.empty() &&
                       sheet.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                    "0123456789_.-") == std::string::npos;
    std::string quoted = "'";
    // Within single quotes a POSIX shell takes each character as it is, except the quote itself. A
    // quote therefore closes the string, adds an escaped quote and opens it again: Jan's becomes
    // 'Jan'\''s'.
    for (const char c : sheet.name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // The name is shown unescaped in the first half; the quoting is for the option to be copied.
    // An empty name does not count as plain and is given as ''.
    lines.push_back("sheet '" + sheet.name + "' holds " + counted(sheet.packages, "package", "packages") +
                    ": use --sheet " + (plain ? sheet.name : quoted));
  }
  return lines;
}

std::vector<std::string> weekNotes(const RunOutcome& outcome) {
  std::vector<std::string> notes;
  if (!outcome.ok) return notes;
  const RunOutcome::Weeks& weeks = outcome.weeks;
  // The two checks stand apart, so both notes can appear, this one first: heading 49-50, file name
  // 51-52 and current week 51 give two lines.
  if (weeks.namesDiffer) {
    notes.push_back("note: the file name says week " + weeks.fileName + " but the list's heading says week " +
                    weeks.heading + ": is this this week's workbook?");
  }
  if (weeks.past) {
    notes.push_back("note: the list is of week " + weeks.heading + "; this is week " +
                    std::to_string(weeks.now));
  }
  return notes;
}

}  // namespace duvo
