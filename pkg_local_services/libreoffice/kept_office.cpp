// A LibreOffice kept running for the lists of one owner, served through a job file.
#include "pkg_local_services/services/spreadsheet_service.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

#include "pkg_core/platform/processes.h"

#include "pkg_local_services/libreoffice/internals.h"
#include "pkg_local_services/libreoffice/list_copies_macro.h"

namespace duvo {

namespace {

std::string randomSuffix() {
  std::random_device random;
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
  return suffix;
}

}  // namespace

SpreadsheetService::KeptOffice::KeptOffice(SpreadsheetService& service) : _service(service) {}

SpreadsheetService::KeptOffice::~KeptOffice() {
  {
    std::lock_guard lock(_renewing);
    if (_renewer.joinable()) _renewer.join();
  }
  _end();
}

void SpreadsheetService::KeptOffice::start() {
  std::thread ended;
  {
    std::lock_guard lock(_mutex);
    if (_running) return;
    ended = std::move(_office);
    _stop = StopSource();
    _running = true;
    _ready = false;
    _office = std::thread(&KeptOffice::_serve, this, _stop.token());
  }
  if (ended.joinable()) ended.join();
}

bool SpreadsheetService::KeptOffice::running() const {
  std::lock_guard lock(_mutex);
  return _running;
}

std::string SpreadsheetService::KeptOffice::profileFolder() const {
  std::lock_guard lock(_mutex);
  return _folder;
}

void SpreadsheetService::KeptOffice::_end() {
  std::thread office;
  {
    std::lock_guard lock(_mutex);
    _stop.requestStop();
    _changed.notify_all();
    office = std::move(_office);
  }
  if (office.joinable()) office.join();
}

void SpreadsheetService::KeptOffice::_restart() {
  _end();
  start();
}

void SpreadsheetService::KeptOffice::_renewSoon() {
  std::lock_guard lock(_renewing);
  if (_renewPending) return;  // one on its way
  if (_renewer.joinable()) _renewer.join();  // done: it only has to end
  _renewPending = true;
  _renewer = std::thread([this] {
    {
      // Never during a list: a list asked for meanwhile waits for the new office.
      std::lock_guard one(_listMutex);
      _restart();
    }
    std::lock_guard done(_renewing);
    _renewPending = false;
  });
}

void SpreadsheetService::KeptOffice::_beat(StopToken stop, const std::string& file) {
  // The office ends by itself once this file stops changing: a counter, rewritten every
  // ten seconds while the office runs.
  std::unique_lock lock(_mutex);
  for (long n = 1; !_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !_ready || stop.stopRequested(); }); ++n) {
    lock.unlock();
    try {
      // A heartbeat file someone removed stays removed: the office is to end.
      if (_service._platform.isFile(file)) _service._platform.writeFile(file, std::to_string(n) + "\n");
    } catch (const std::exception&) {
      // a beat missed; the office waits a minute before it gives up
    }
    lock.lock();
  }
}

void SpreadsheetService::KeptOffice::_serve(StopToken stop) {
  Platform& platform = _service._platform;
  const std::string sep = platform.pathSeparator();
  auto ended = [&] {
    std::lock_guard lock(_mutex);
    _running = false;
    _ready = false;
    _folder.clear();
    _changed.notify_all();
  };
  Profile profile;
  std::string alive;
  std::unique_ptr<LocalLink> link;
  try {
    _service._requirePresent();
    // A profile of its own, on which an office left by an owner that died is ended first;
    // a temporary one when another process holds it.
    const std::string profiles = _service.profilesFolder();
    if (!profiles.empty()) {
      try {
        platform.createDirectories(profiles);
        _service._tryProfile(profile, profiles + sep + "kept");
      } catch (const std::exception&) {
        profile.lock.reset();
      }
    }
    if (profile.folder.empty()) _service._temporaryProfile(profile);
    platform.createDirectories(profile.folder);  // LibreOffice runs in it
    if (_service._installListCopies(profile, profile.folder, stop))
      throw std::runtime_error("LibreOffice's first start on the profile did not end");
    const std::string user = profile.folder + sep + "user";
    // A list handed to an office that died is not made later by this one.
    platform.removeAll(user + sep + "duvo-copies.job");
    alive = user + sep + "duvo-serve.alive";
    platform.writeFile(alive, "0\n");
    // The office waits on a link to us, at no cost while idle, woken by a byte when a job
    // is there and ended when the link ends with us, however we end; LibreOffice names its
    // pipes "OSL_PIPE_<user>_<name>" in /tmp. Without one (another system, a name taken), it
    // looks for its jobs and its owner's heartbeat by itself.
    const std::string linkFile = user + sep + "duvo-serve.link";
    platform.removeAll(linkFile);
    const auto me = platform.userId();
    if (platform.os() != OsKind::windowsOs && me) {
      const std::string name = "duvo-serve-" + randomSuffix();
      if (auto made = platform.listenAt("/tmp/OSL_PIPE_" + std::to_string(*me) + "_" + name)) {
        platform.writeFile(linkFile, name);
        link = std::move(made);
      }
    }
  } catch (const std::exception&) {
    ended();
    return;
  }
  if (stop.stopRequested()) {
    platform.removeAll(alive);
    ended();
    return;
  }
  {
    std::lock_guard lock(_mutex);
    _folder = profile.folder;
    _link = link.get();
    _lists = 0;
    _ready = true;
    _changed.notify_all();
  }
  std::thread beat(&KeptOffice::_beat, this, stop, alive);
  ProcessResult result;
  try {
    result = platform.runWithin(
        _service._executable,
        {_service._profileArgument(profile.folder), "--headless", "--norestore",
         std::string("macro:///Standard.") + detail::kListCopiesModule + ".Serve"},
        profile.folder, std::chrono::milliseconds::zero(), stop);
  } catch (const std::exception&) {
    result.exitStatus = 1;
  }
  {
    std::lock_guard lock(_mutex);
    _ready = false;
    _link = nullptr;
    _changed.notify_all();
  }
  link.reset();
  beat.join();
  platform.removeAll(alive);
  // An office that ended by itself in a way that points at its profile (a crash, a kill, a
  // start that failed): the profile is set aside, so that the next office builds a new one.
  if (!stop.stopRequested() && result.exitStatus != 0 && pointsAtProfile(result)) _service._setAside(profile);
  ended();
}

SpreadsheetService::ListCopies SpreadsheetService::KeptOffice::listCopies(const std::string& list,
                                                                          const ListLayout& layout,
                                                                          StopToken stop) {
  _service._requirePresent();
  std::lock_guard one(_listMutex);
  start();
  Platform& platform = _service._platform;
  const std::string sep = platform.pathSeparator();
  const auto deadline = std::chrono::steady_clock::now() + _service._timeLimit;
  const CopiesJob job(_service, list, layout);
  // An office still starting is waited for: starting another beside it would only slow both.
  std::string folder;
  {
    std::unique_lock lock(_mutex);
    while (_running && !_ready && !stop.stopRequested() && std::chrono::steady_clock::now() < deadline) {
      _changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (_ready) folder = _folder;
  }
  if (!folder.empty()) {
    // The job is written whole under another name first: the office takes it once renamed.
    const std::string jobFile = folder + sep + "user" + sep + "duvo-copies.job";
    try {
      platform.writeFile(jobFile + ".part", job.text);
      platform.renameFile(jobFile + ".part", jobFile);
    } catch (const std::exception&) {
      folder.clear();  // an office whose profile cannot take a job: as one that died
    }
  }
  // An office on a link is woken once it is there (it may still be starting).
  bool woken = false;
  auto wake = [&] {
    std::lock_guard lock(_mutex);
    if (_link == nullptr || _folder != folder) return true;  // it looks by itself
    return _link->send("j");
  };
  enum class Outcome { reported, stopped, timedOut, died } outcome;
  for (;;) {
    if (!folder.empty() && !woken) woken = wake();
    if (!folder.empty() && job.reported()) {
      outcome = Outcome::reported;
    } else if (stop.stopRequested()) {
      outcome = Outcome::stopped;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      outcome = Outcome::timedOut;
    } else {
      std::unique_lock lock(_mutex);
      if (folder.empty() || !_ready || _folder != folder) {
        outcome = Outcome::died;
      } else {
        _changed.wait_for(lock, std::chrono::milliseconds(10));
        continue;
      }
    }
    break;
  }
  switch (outcome) {
    case Outcome::reported: {
      const std::string reason = job.said();
      if (reason.empty() && job.written()) {
        // What an office keeps grows from list to list: after so many lists, or one large
        // list, it is renewed in the background, between lists.
        const auto size = platform.fileStamp(list);
        bool renew = false;
        {
          std::lock_guard lock(_mutex);
          renew = ++_lists >= kListsPerOffice || (size && size->size >= kLargeList);
        }
        if (renew) _renewSoon();
        return {job.ods.output, job.xlsx.output};
      }
      // An office that failed a list is not trusted with the next: a fresh one is started.
      _restart();
      if (libreoffice::saysDiskFull(reason)) throw job.failure(ConversionError::Kind::noSpace, kNoSpace);
      throw job.failure(ConversionError::Kind::failed, reason);
    }
    case Outcome::stopped:
      _restart();
      throw job.failure(ConversionError::Kind::stopped, "");
    case Outcome::timedOut:
      _restart();
      throw job.failure(ConversionError::Kind::timedOut, "");
    case Outcome::died:
      break;
  }
  // The office died before it made the list (or could not start): the list is made by a
  // LibreOffice of its own, and a fresh office started for the next one.
  try {
    ListCopies copies = _service.listCopies(list, layout, stop);
    _restart();
    return copies;
  } catch (...) {
    _restart();
    throw;
  }
}

}  // namespace duvo
