#include "app/run/output_folder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/run/list_files.h"
#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/platform/utf8_paths.h"
#include "pkg_local_services/libreoffice/office_file_locks.h"

namespace duvo {

OutputFolder::OutputFolder(Platform& platform, std::string folder)
    : _platform(platform), _folder(std::move(folder)) {}

OutputFolder::~OutputFolder() {
  if (_private && !_keepStaging) {
    _private.reset();
    _open->remove(_stagingName);
  } else if (_staging && !_private && !_keepStaging) {
    _platform.removeAll(*_staging);
  }
}

std::string OutputFolder::pathOf(const std::string& name) const {
  return _folder + _platform.pathSeparator() + name;
}

void OutputFolder::take(std::chrono::milliseconds limit, StopToken stop,
                        const std::function<void()>& waiting) {
  if (!_platform.isDirectory(_folder)) {
    throw RunError(RunFailure::folderNotWritable,
                   std::filesystem::filesystem_error(
                       "cannot write file", pathFromUtf8(pathOf(list_files::kPackingList)),
                       std::make_error_code(std::errc::no_such_file_or_directory))
                       .what());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool told = false;
  for (;;) {
    try {
      if (_guard == FolderGuard::folderLock) {
        _lock = _platform.tryLockFolder(_folder);
      } else {
        _lock = _platform.tryLockFile(pathOf(kLockFile));
      }
    } catch (const std::exception&) {
      // A file system that refuses to lock the folder may still lock a file in it; one that
      // refuses both leaves the run without a lock, as the only way on.
      if (_guard == FolderGuard::folderLock) {
        _guard = FolderGuard::lockFile;
        continue;
      }
      _guard = FolderGuard::none;
      return;
    }
    if (_lock) {
      _held = true;
      return;
    }
    if (stop.stopRequested())
      throw RunError(RunFailure::stopped, "stopped while waiting for another run in " + _folder);
    if (std::chrono::steady_clock::now() >= deadline) {
      throw RunError(RunFailure::folderBusy, "another run in " + _folder +
                                                 " did not finish in time; try again later");
    }
    if (!told && waiting) waiting();
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

namespace {

// Inside a run's private folder: the mark that it is one (nothing else is ever removed), the
// journal of its publish, last week's files kept as ".old-<name>", and an empty file made as
// the folder makes new files, the model of who may open a file that had no last week's.
constexpr const char* kMark = ".duvo-run";
constexpr const char* kJournal = "journal";
constexpr const char* kOldPrefix = ".old-";
constexpr const char* kNewFileModel = ".new-file";

// Which file a name stands for: a file written again, replaced or truncated differs.
struct Identity {
  std::uint64_t device = 0, inode = 0;
  std::uintmax_t size = 0;
  std::int64_t modifiedNs = 0;
};

bool isFileWith(const std::optional<FolderEntry>& entry, const Identity& id) {
  return entry && entry->kind == FolderEntry::Kind::file && entry->stamp.device == id.device &&
         entry->stamp.inode == id.inode && entry->stamp.size == id.size &&
         entry->stamp.modifiedNs == id.modifiedNs;
}

std::string identityText(const FileStamp& stamp) {
  return std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " +
         std::to_string(stamp.size) + " " + std::to_string(stamp.modifiedNs);
}

bool isListName(const std::string& name) {
  const std::vector<std::string> names = list_files::names(true);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The journal of a publish, as a run writes it:
//   state publishing|done
//   kept <name> <device> <inode> <size> <modified>   last week's file, kept as .old-<name>
//   put <name> <device> <inode> <size> <modified>    the file this run puts in place
// Runs of an earlier version wrote "kept <name>" alone. Anything else, or a name that is not
// one of the list's files, makes the journal invalid: not a run's.
struct Journal {
  bool valid = true;
  std::string state;  ///< "publishing", "done", or "" when there is none
  std::map<std::string, std::optional<Identity>> kept;
  std::map<std::string, Identity> put;
};

Journal parseJournal(const std::string& text) {
  Journal journal;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string word, name;
    words >> word;
    if (word == "state") {
      words >> journal.state;
      if (journal.state != "publishing" && journal.state != "done") journal.valid = false;
      continue;
    }
    words >> name;
    if ((word != "kept" && word != "put") || !isListName(name)) {
      journal.valid = false;
      continue;
    }
    Identity id;
    const bool identified = static_cast<bool>(words >> id.device >> id.inode >> id.size >> id.modifiedNs);
    if (word == "kept") {
      journal.kept[name] = identified ? std::optional<Identity>(id) : std::nullopt;
    } else if (identified) {
      journal.put[name] = id;
    } else {
      journal.valid = false;
    }
  }
  if (journal.state.empty() && (!journal.kept.empty() || !journal.put.empty())) journal.valid = false;
  return journal;
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

OpenFolder& OutputFolder::_output() {
  if (!_open) _open = _platform.openFolder(_folder);
  return *_open;
}

void OutputFolder::_note(RunNote::Kind kind, const std::string& file, const std::string& who) {
  for (RunNote& note : _notes) {
    if (note.kind != kind) continue;
    if (std::find(note.files.begin(), note.files.end(), file) == note.files.end()) note.files.push_back(file);
    if (!who.empty() && std::find(note.who.begin(), note.who.end(), who) == note.who.end())
      note.who.push_back(who);
    return;
  }
  RunNote note;
  note.kind = kind;
  note.files.push_back(file);
  if (!who.empty()) note.who.push_back(who);
  _notes.push_back(std::move(note));
}

void OutputFolder::_writeJournal(const std::string& text) { _private->writeFile(kJournal, text); }

void OutputFolder::_writeJournalQuietly(const std::string& text) noexcept {
  try {
    _writeJournal(text);
  } catch (const std::exception&) {
    // A journal that says "publishing" makes a later run undo only what this run put in
    // place, and this run has put all of it: nothing is undone but what still is its own.
  }
}

OutputFolder::Leftover OutputFolder::_judgeAndUndo(const std::string& name, std::string& owner) {
  OpenFolder& out = _output();
  const auto entry = out.entry(name);
  if (!entry) return Leftover::notARun;
  if (entry->kind != FolderEntry::Kind::folder) return Leftover::foreign;
  const auto me = _platform.userId();
  if (me && entry->owner && *entry->owner != *me) {
    owner = _platform.userName(*entry->owner);
    return Leftover::foreign;
  }
  std::unique_ptr<OpenFolder> folder;
  try {
    folder = out.openFolder(name);
  } catch (const std::exception&) {
    return Leftover::foreign;
  }
  // The folder opened is the one judged, not one put in its place meanwhile.
  const FolderEntry self = folder->self();
  if (self.stamp.device != entry->stamp.device || self.stamp.inode != entry->stamp.inode)
    return Leftover::foreign;
  const auto mark = folder->entry(kMark);
  if (!mark || mark->kind != FolderEntry::Kind::file) return Leftover::notARun;

  // Nothing in it but what a run writes: files (and folders), never a link or a device.
  std::vector<std::string> olds;
  for (const std::string& inside : folder->names()) {
    const auto what = folder->entry(inside);
    if (!what || (what->kind != FolderEntry::Kind::file && what->kind != FolderEntry::Kind::folder))
      return Leftover::foreign;
    if (inside.starts_with(kOldPrefix)) {
      const std::string listName = inside.substr(std::string(kOldPrefix).size());
      if (!isListName(listName) || what->kind != FolderEntry::Kind::file) return Leftover::foreign;
      olds.push_back(listName);
    }
  }
  const auto text = folder->readFile(kJournal, 64 * 1024);
  const Journal journal = text ? parseJournal(*text) : Journal{};
  if (!journal.valid) return Leftover::foreign;
  if (journal.state == "done") return Leftover::removable;
  if (journal.state.empty()) {
    // No journal: the run died before it put anything in place, and what it kept is a second
    // name of a file that is still there. Where that cannot be shown (a copy), it stays.
    for (const std::string& listName : olds) {
      const auto old = folder->entry(kOldPrefix + listName);
      const auto current = out.entry(listName);
      if (!old || !current || current->stamp.device != old->stamp.device ||
          current->stamp.inode != old->stamp.inode)
        return Leftover::foreign;
    }
    return Leftover::removable;
  }

  // A publish left half done: last week's files go back where the folder still holds what
  // that run put there; where it holds a newer list, that stays.
  bool whole = true, putBack = false, unclear = false;
  std::vector<std::string> newer;
  for (const std::string& listName : olds) {
    const auto kept = journal.kept.find(listName);
    if (kept == journal.kept.end() || !kept->second) {
      unclear = true;  // a journal that cannot tell which file is whose: left as it is
      continue;
    }
    const auto current = out.entry(listName);
    if (isFileWith(current, *kept->second)) continue;  // never replaced
    const auto put = journal.put.find(listName);
    if (!current || (put != journal.put.end() && isFileWith(current, put->second))) {
      try {
        folder->rename(kOldPrefix + listName, out, listName);
        putBack = true;
      } catch (const std::exception&) {
        whole = false;
      }
      continue;
    }
    newer.push_back(listName);
  }
  if (putBack) {
    try {
      out.flush();
    } catch (const std::exception&) {
      whole = false;
    }
  }
  for (const std::string& listName : newer) _note(RunNote::Kind::newerListKept, pathOf(listName));
  if (unclear) return Leftover::foreign;
  return whole ? Leftover::removable : Leftover::keeps;
}

void OutputFolder::removeLeftovers(std::chrono::milliseconds age) {
  std::vector<std::string> entries;
  try {
    entries = _output().names();
  } catch (const std::exception&) {
    return;
  }
  OpenFolder& out = _output();
  const auto me = _platform.userId();
  const auto now = std::chrono::system_clock::now();
  // A colleague's litter costs a run a bounded time: so many private folders are judged, the
  // rest counted and left for later runs.
  std::size_t judged = 0, notJudged = 0;
  for (const std::string& name : entries) {
    if (name.starts_with(kStagingPrefix)) {
      // Only while this run holds the folder: another run's folder may be at work.
      if (name == _stagingName) continue;
      if (!_held) {
        _runsLeft = true;
        continue;
      }
      if (judged == kJudgedPerRun) {
        ++notJudged;
        _runsLeft = true;
        continue;
      }
      ++judged;
      std::string owner;
      switch (_judgeAndUndo(name, owner)) {
        case Leftover::removable:
          out.remove(name);
          break;
        case Leftover::foreign:
          _note(RunNote::Kind::foreignRunsLeft, pathOf(name), owner);
          _runsLeft = true;
          break;
        case Leftover::keeps:
          _runsLeft = true;
          break;
        case Leftover::notARun:
          break;
      }
    } else if (isOfficeTemporaryName(name)) {
      // LibreOffice's own empty leftovers, this user's only.
      const auto entry = out.entry(name);
      if (!entry || entry->kind != FolderEntry::Kind::file || entry->stamp.size != 0) continue;
      if (me && entry->owner && *entry->owner != *me) continue;
      const auto modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::nanoseconds(entry->stamp.modifiedNs)));
      if (now - modified >= age) out.remove(name);
    }
  }
  if (notJudged > 0) _notes.push_back(RunNote{RunNote::Kind::runsNotJudged, {}, {}, notJudged});
}

std::vector<OfficeFileLock> OutputFolder::openFiles(const std::vector<std::string>& names) {
  // Through the folder opened once: a lock file planted as a link or a fifo is neither
  // followed nor waited on.
  std::vector<OfficeFileLock> locks;
  OpenFolder& folder = _output();
  for (const std::string& name : names) {
    for (OfficeFileLock& lock : officeLocksOf(folder, name, _platform.pathSeparator()))
      locks.push_back(std::move(lock));
  }
  return locks;
}

void OutputFolder::removeLocks(const std::vector<OfficeFileLock>& locks) {
  OpenFolder& folder = _output();
  for (const OfficeFileLock& lock : locks) removeOfficeLock(folder, lock);
}

void OutputFolder::refuseNonFiles(const std::vector<std::string>& names) const {
  std::unique_ptr<OpenFolder> out;
  try {
    out = _platform.openFolder(_folder);
  } catch (const std::exception& e) {
    throw RunError(RunFailure::folderNotWritable, e.what());
  }
  for (const std::string& name : names) {
    const auto entry = out->entry(name);
    if (!entry || entry->kind == FolderEntry::Kind::file) continue;
    if (entry->kind == FolderEntry::Kind::link) {
      RunError error(RunFailure::fileIsLink,
                     pathOf(name) + " is a symbolic link: the run puts its files in the folder and "
                                    "would replace the link, not the file it points to; put the "
                                    "file itself there, or let the link point to this folder's "
                                    "file instead (nothing was replaced)");
      error.openFile = name;
      throw error;
    }
    throw RunError(RunFailure::folderNotWritable,
                   pathOf(name) + (entry->kind == FolderEntry::Kind::folder ? " is a folder" : " is not a regular file") +
                       ", not a file: move it away and start again");
  }
}

RunError OutputFolder::_cannotWrite(const std::exception& failure) const {
  if (isDiskFull(failure)) return diskFullError(_folder);
  // What failed in the run's private folder is the output folder's to the user: its reason,
  // not the private path.
  const auto* system = dynamic_cast<const std::system_error*>(&failure);
  std::string message = failure.what();
  if (system != nullptr && message.find(pathOf(kStagingPrefix)) != std::string::npos)
    message = "cannot write in " + _folder + ": " + system->code().message();
  return RunError(RunFailure::folderNotWritable, message + " (nothing was replaced)");
}

const std::string& OutputFolder::staging() {
  if (!_staging) {
    try {
      const std::string path = _platform.makeFolderIn(_folder, kStagingPrefix);
      _staging = path;
      _stagingName = FileExtension::nameOf(path, _platform.pathSeparator());
      _private = _output().openFolder(_stagingName);
      _private->writeFile(kMark, "A run of duvo-pack or DUVO - pakkettenlijst works here.\n");
    } catch (const std::exception& e) {
      throw _cannotWrite(e);
    }
  }
  return *_staging;
}

std::vector<std::string> OutputFolder::publish(const std::vector<std::string>& names) {
  const std::string sep = _platform.pathSeparator();
  const std::string& privateFolder = staging();
  OpenFolder& out = _output();
  OpenFolder& mine = *_private;
  auto inPrivate = [&](const std::string& name) { return privateFolder + sep + name; };

  // Last week's files get a second name in the private folder (they stay where they are), so
  // that no step below leaves one of them only in a place that may be removed.
  std::vector<std::string> kept;
  std::string journal = "state publishing\n";
  try {
    for (const std::string& name : names) {
      const auto entry = out.entry(name);
      if (!entry || entry->kind != FolderEntry::Kind::file) continue;
      // Other names of last week's file keep it: this run's file takes only this name. (Not
      // said while a run's folder stays here: its own second names would count.)
      if (entry->links > 1 && !_runsLeft) _note(RunNote::Kind::otherNamesKeepLastWeek, pathOf(name));
      try {
        _platform.linkOrCopyFile(pathOf(name), inPrivate(kOldPrefix + name));
      } catch (const std::system_error& e) {
        const auto me = _platform.userId();
        if (isDiskFull(e) || !me || !entry->owner || *entry->owner == *me) throw;
        throw RunError(RunFailure::folderNotWritable,
                       "cannot keep a copy of last week's " + pathOf(name) + ", which is " +
                           _platform.userName(*entry->owner) + "'s and may not be read by you (" +
                           e.code().message() + "): ask " + _platform.userName(*entry->owner) +
                           " to let the group read it (nothing was replaced)");
      }
      kept.push_back(name);
      journal += "kept " + name + " " + identityText(entry->stamp) + "\n";
    }

    // Each new file gets who may open last week's, or what the folder gives a new file: its
    // group and default access list (a model made in the private folder, which has both).
    std::optional<std::string> model;
    auto newFileModel = [&]() -> const std::string& {
      if (!model) {
        mine.writeFile(kNewFileModel, "");
        model = inPrivate(kNewFileModel);
      }
      return *model;
    };
    for (const std::string& name : names) {
      const bool hadOne = std::find(kept.begin(), kept.end(), name) != kept.end();
      if (hadOne) {
        try {
          _platform.copyAccess(pathOf(name), inPrivate(name));
          continue;
        } catch (const std::exception&) {
          // A group this user is not in: the folder's way is the next best.
        }
      }
      _platform.copyAccess(newFileModel(), inPrivate(name));
    }

    // Each new file on the disk before any rename, and the journal with their identities.
    for (const std::string& name : names) {
      mine.flushFile(name);
      const auto entry = mine.entry(name);
      if (!entry) throw std::runtime_error("cannot write " + pathOf(name));
      journal += "put " + name + " " + identityText(entry->stamp) + "\n";
    }
    _writeJournal(journal);
  } catch (const RunError&) {
    throw;
  } catch (const std::exception& e) {
    throw _cannotWrite(e);
  }

  // Each new file over its target in one step: a target is never missing.
  std::vector<std::string> published;
  try {
    for (const std::string& name : names) {
      mine.rename(name, out, name);
      published.push_back(name);
    }
    out.flush();
    _writeJournal("state done\n");
  } catch (const std::exception& e) {
    if (published.size() == names.size()) {
      // All in place; only the flush or the journal could not say so. The run has succeeded.
      _writeJournalQuietly("state done\n");
    } else {
      _undoAfterFailure(e, published, kept);
    }
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(pathOf(name));
  return paths;
}

void OutputFolder::_undoAfterFailure(const std::exception& failure,
                                     const std::vector<std::string>& published,
                                     const std::vector<std::string>& kept) {
  const std::string sep = _platform.pathSeparator();
  OpenFolder& out = _output();
  auto wasKept = [&](const std::string& name) {
    return std::find(kept.begin(), kept.end(), name) != kept.end();
  };
  std::vector<std::string> stuck;  // this week's file stands where last week's could not return
  for (const std::string& name : published) {
    try {
      if (wasKept(name)) {
        _private->rename(kOldPrefix + name, out, name);
      } else {
        out.rename(name, *_private, name);
      }
    } catch (const std::exception&) {
      stuck.push_back(name);
    }
  }
  try {
    out.flush();
  } catch (const std::exception&) {
    // As safe as the folder's disk makes it; the journal still says what is whose.
  }
  if (stuck.empty()) throw _cannotWrite(failure);
  // Nothing is removed now: the private folder keeps last week's files, and says so to the
  // next run, which puts them back.
  _keepStaging = true;
  std::string lastWeek;
  for (const std::string& name : stuck) {
    if (wasKept(name)) lastWeek += (lastWeek.empty() ? "" : ", ") + *_staging + sep + kOldPrefix + name;
  }
  std::string message = std::string(failure.what()) + "; " + joinedNames(stuck) +
                        (stuck.size() == 1 ? " is" : " are") + " this week's, the other files last week's";
  if (!lastWeek.empty()) {
    message += "; last week's " + std::string(stuck.size() == 1 ? "file is" : "files are") +
               " kept as " + lastWeek + " and put back by the next run";
  }
  throw RunError(RunFailure::folderNotWritable, message);
}

}  // namespace duvo
