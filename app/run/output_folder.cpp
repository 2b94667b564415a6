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
  if (!_private || _keepStaging) return;
  // The private folder goes by its name only while the name still stands for it; one moved
  // away meanwhile is emptied through what was opened, and whatever took its name stays.
  try {
    const auto there = _open->entry(_stagingName);
    const FolderEntry self = _private->self();
    if (there && there->kind == FolderEntry::Kind::folder && there->stamp.inode == self.stamp.inode &&
        there->stamp.device == self.stamp.device) {
      _private.reset();
      _open->remove(_stagingName);
      return;
    }
    for (const std::string& name : _private->names()) _private->remove(name);
  } catch (const std::exception&) {
    // Left as it is: a private folder of this user's, which a later run judges.
  }
}

std::string OutputFolder::pathOf(const std::string& name) const {
  return _folder + _platform.pathSeparator() + name;
}

void OutputFolder::take(std::chrono::milliseconds limit, StopToken stop,
                        const std::function<void()>& waiting, bool withoutLocks) {
  // The folder is held by what was opened from here on: a swap of it for a link, or for
  // another folder, changes nothing the run does.
  try {
    if (!_platform.isDirectory(_folder)) throw std::runtime_error("missing");
    _output();
  } catch (const std::exception&) {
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
        _lock = _open->tryLock();
      } else {
        _lock = _open->tryLockFile(kLockFile);
      }
    } catch (const std::exception& e) {
      // A file system that refuses to lock the folder may still lock a file in it. One that
      // refuses both keeps no two runs apart: no run, unless the user said that only one
      // runs there at a time.
      if (_guard == FolderGuard::folderLock) {
        _guard = FolderGuard::lockFile;
        continue;
      }
      if (withoutLocks) {
        _guard = FolderGuard::none;
        return;
      }
      RunError error(RunFailure::folderNotLockable,
                     "no run can keep others out of " + _folder + " (" + e.what() +
                         "): two runs at once would mix their files, so this one did not start; "
                         "where only one run at a time uses the folder, set DUVO_WITHOUT_LOCKS=1 "
                         "(nothing was replaced)");
      error.openFile = kLockFile;
      throw error;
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

// Which file a name stands for: a file written again, replaced or truncated differs. The
// device number is written but not compared: it changes when the disk or share is mounted
// again. Where the inode changes too (some shares), the hash of the bytes still tells.
struct Identity {
  std::uint64_t device = 0, inode = 0;
  std::uintmax_t size = 0;
  std::int64_t modifiedNs = 0;
  std::optional<std::uint64_t> hash;
};

// Files are hashed up to this size; a larger one is told by its inode alone.
constexpr std::size_t kHashedBytes = 256u << 20;

// FNV-1a: the content's fingerprint, to tell a file from another, not to keep a secret.
std::uint64_t contentHash(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::optional<std::uint64_t> hashOf(const OpenFolder& folder, const std::string& name, std::uintmax_t size) {
  if (size > kHashedBytes) return std::nullopt;
  const auto bytes = folder.readFile(name, static_cast<std::size_t>(size) + 1);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return contentHash(*bytes);
}

bool isFileWith(const OpenFolder& folder, const std::string& name,
                const std::optional<FolderEntry>& entry, const Identity& id) {
  if (!entry || entry->kind != FolderEntry::Kind::file || entry->stamp.size != id.size) return false;
  if (entry->stamp.inode == id.inode && entry->stamp.modifiedNs == id.modifiedNs) return true;
  return id.hash && hashOf(folder, name, id.size) == id.hash;
}

std::string identityText(const FileStamp& stamp, std::optional<std::uint64_t> hash) {
  return std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " +
         std::to_string(stamp.size) + " " + std::to_string(stamp.modifiedNs) +
         (hash ? " " + std::to_string(*hash) : std::string());
}

bool isListName(const std::string& name) {
  const std::vector<std::string> names = list_files::names(true);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The journal of a publish, as a run writes it:
//   state publishing|done
//   kept <name> <device> <inode> <size> <modified> [<hash>]   last week's file, kept as .old-<name>
//   put <name> <device> <inode> <size> <modified> [<hash>]    the file this run puts in place
// Runs of an earlier version wrote "kept <name>" alone, and no hash. Anything else, or a name that is not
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
    if (std::uint64_t hash = 0; identified && words >> hash) id.hash = hash;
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
  // A run that may still be at work (where locks do not keep runs apart, a share whose
  // locks do not reach other computers) is left alone.
  if (_mayBeAtWork(*folder)) return Leftover::atWork;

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
    if (isFileWith(out, listName, current, *kept->second)) continue;  // never replaced
    const auto put = journal.put.find(listName);
    if (!current || (put != journal.put.end() && isFileWith(out, listName, current, put->second))) {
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
        case Leftover::atWork:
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

void OutputFolder::refuseNonFiles(const std::vector<std::string>& names) {
  OpenFolder* out = nullptr;
  try {
    out = &_output();
  } catch (const std::exception& e) {
    throw RunError(RunFailure::folderNotWritable, e.what());
  }
  for (const std::string& name : names) {
    const auto entry = out->entry(name);
    _found[name] = entry ? std::optional<FileStamp>(entry->stamp) : std::nullopt;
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
  if (isDiskFull(failure)) return diskFullError(_folder, &failure);
  // What failed in the run's private folder is the output folder's to the user: its reason,
  // not the private path.
  const auto* system = dynamic_cast<const std::system_error*>(&failure);
  std::string message = failure.what();
  if (system != nullptr && message.find(pathOf(kStagingPrefix)) != std::string::npos)
    message = "cannot write in " + _folder + ": " + system->code().message();
  return RunError(RunFailure::folderNotWritable, message + " (nothing was replaced)");
}

std::string OutputFolder::_markText() const {
  // Who works here: a later run leaves the folder alone while this run may be alive.
  std::string mark = "A run of duvo-pack or DUVO - pakkettenlijst works here.\n";
  const std::string host = _platform.hostName();
  if (!host.empty() && host.find('\n') == std::string::npos) mark += "host " + host + "\n";
  const long id = _platform.processId();
  if (const auto started = id > 0 ? _platform.processStart(id) : std::nullopt)
    mark += "process " + std::to_string(id) + " " + std::to_string(*started) + "\n";
  return mark;
}

bool OutputFolder::_mayBeAtWork(const OpenFolder& run) const {
  const auto text = run.readFile(kMark, 4096);
  if (!text) return false;
  std::string host;
  long id = 0;
  std::uint64_t started = 0;
  bool named = false;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("host ")) host = line.substr(5);
    if (line.starts_with("process ")) named = static_cast<bool>(std::istringstream(line.substr(8)) >> id >> started);
  }
  if (host.empty() && !named) return false;  // an earlier version's run: the lock decides
  // Untouched for an hour by the share's clock: whatever ran there is over.
  constexpr std::int64_t kLong = 3600LL * 1'000'000'000LL;
  std::int64_t newest = run.self().stamp.modifiedNs;
  try {
    for (const std::string& name : run.names()) {
      if (const auto entry = run.entry(name)) newest = std::max(newest, entry->stamp.modifiedNs);
    }
  } catch (const std::exception&) {
  }
  const auto now = _platform.timeAt(_folder);
  if (now && *now - newest >= kLong) return false;
  const std::string here = _platform.hostName();
  if (!host.empty() && host != here) return true;  // another computer's: cannot be told
  if (!named || !_platform.tellsProcesses()) return false;
  // This process's own earlier run is over (one run at a time holds the folder); another
  // process is at work while it runs, the very process that started then.
  if (id == _platform.processId()) return false;
  const auto startedNow = _platform.processStart(id);
  return startedNow && *startedNow == started;
}

OpenFolder& OutputFolder::_staged() {
  if (!_private) {
    try {
      _private = _output().makeFolder(kStagingPrefix);
      _staging = _private->path();
      _stagingName = FileExtension::nameOf(*_staging, _platform.pathSeparator());
      _private->writeFile(kMark, _markText());
    } catch (const std::exception& e) {
      throw _cannotWrite(e);
    }
  }
  return *_private;
}

void OutputFolder::stage(const std::string& name, std::string_view bytes) {
  OpenFolder& mine = _staged();
  try {
    mine.writeFile(name, bytes);
  } catch (const std::exception& e) {
    throw _cannotWrite(e);
  }
}

void OutputFolder::stageFrom(OpenFolder& from, const std::string& name) {
  OpenFolder& mine = _staged();
  try {
    from.linkInto(name, mine, name);
  } catch (const std::exception& e) {
    if (isDiskFull(e)) throw diskFullError(_folder, &e);
    throw RunError(RunFailure::folderNotWritable, "cannot write " + pathOf(name) + " (nothing was replaced)");
  }
}

std::vector<std::string> OutputFolder::publish(const std::vector<std::string>& names) {
  OpenFolder& mine = _staged();
  OpenFolder& out = _output();

  // Last week's files get a second name in the private folder (they stay where they are), so
  // that no step below leaves one of them only in a place that may be removed.
  std::vector<std::string> kept;
  std::map<std::string, FileStamp> keptAs;
  std::string journal = "state publishing\n";
  try {
    for (const std::string& name : names) {
      const auto entry = out.entry(name);
      if (!entry || entry->kind != FolderEntry::Kind::file) continue;
      // Other names of last week's file keep it: this run's file takes only this name. (Not
      // said while a run's folder stays here: its own second names would count.)
      if (entry->links > 1 && !_runsLeft) _note(RunNote::Kind::otherNamesKeepLastWeek, pathOf(name));
      try {
        out.linkInto(name, mine, kOldPrefix + name);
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
      keptAs[name] = entry->stamp;
      journal += "kept " + name + " " + identityText(entry->stamp, hashOf(out, name, entry->stamp.size)) + "\n";
    }

    // Each new file gets who may open last week's, or what the folder gives a new file: its
    // group and default access list (a model made in the private folder, which has both).
    bool model = false;
    for (const std::string& name : names) {
      const bool hadOne = std::find(kept.begin(), kept.end(), name) != kept.end();
      if (hadOne) {
        try {
          mine.copyAccess(out, name, name);
          continue;
        } catch (const std::exception&) {
          // A group this user is not in: the folder's way is the next best.
        }
      }
      if (!model) mine.writeFile(kNewFileModel, "");
      model = true;
      mine.copyAccess(mine, kNewFileModel, name);
    }

    // Each new file on the disk before any rename, and the journal with their identities.
    for (const std::string& name : names) {
      mine.flushFile(name);
      const auto entry = mine.entry(name);
      if (!entry) throw std::runtime_error("cannot write " + pathOf(name));
      journal += "put " + name + " " + identityText(entry->stamp, hashOf(mine, name, entry->stamp.size)) + "\n";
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
      // The folder still holds what this run found (no other run, one that took no lock,
      // replaced a file meanwhile): a set is never mixed of two runs.
      const auto now = out.entry(name);
      std::optional<FileStamp> before;
      if (const auto found = _found.find(name); found != _found.end()) {
        before = found->second;
      } else if (const auto kept = keptAs.find(name); kept != keptAs.end()) {
        before = kept->second;
      }
      const bool same = !before ? !now
                                : now && now->stamp.inode == before->inode &&
                                      now->stamp.size == before->size &&
                                      now->stamp.modifiedNs == before->modifiedNs;
      if (!same) {
        throw RunError(RunFailure::folderBusy,
                       pathOf(name) + " was replaced by another run while this one wrote; that "
                                      "run's list stays");
      }
      mine.rename(name, out, name);
      published.push_back(name);
    }
    try {
      out.flush();
    } catch (const std::exception& e) {
      // In place, but the renames may not survive a power cut yet: said, not a failure.
      RunNote note{RunNote::Kind::notYetOnDisk, {_folder}, {}, 0};
      if (const auto* system = dynamic_cast<const std::system_error*>(&e)) note.who.push_back(system->code().message());
      _notes.push_back(std::move(note));
    }
    _writeJournal("state done\n");
  } catch (const std::exception& e) {
    if (published.size() == names.size()) {
      // All in place; only the journal could not say so. The run has succeeded.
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
  if (stuck.empty()) {
    if (const auto* run = dynamic_cast<const RunError*>(&failure)) {
      RunError error = *run;
      throw RunError(error.failure, std::string(run->what()) + " (nothing was replaced)");
    }
    throw _cannotWrite(failure);
  }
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
  RunError error(RunFailure::folderNotWritable, message);
  error.replaced = stuck;
  throw error;
}

}  // namespace duvo
