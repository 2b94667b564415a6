#include "app/output_folder.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "pkg_core/platform/utf8_paths.h"
#include "pkg_local_services/services/office_file_locks.h"

namespace duvo {

OutputFolder::OutputFolder(Platform& platform, std::string folder)
    : _platform(platform), _folder(std::move(folder)) {}

OutputFolder::~OutputFolder() {
  if (_staging) _platform.removeAll(*_staging);
}

std::string OutputFolder::pathOf(const std::string& name) const {
  return _folder + _platform.pathSeparator() + name;
}

void OutputFolder::take(std::chrono::milliseconds limit, StopToken stop,
                        const std::function<void()>& waiting) {
  if (!_platform.isDirectory(_folder)) {
    throw RunError(RunFailure::folderNotWritable,
                   std::filesystem::filesystem_error(
                       "cannot write file", pathFromUtf8(pathOf("vorn.html")),
                       std::make_error_code(std::errc::no_such_file_or_directory))
                       .what());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool told = false;
  for (;;) {
    try {
      _lock = _platform.tryLockFolder(_folder);
    } catch (const std::exception&) {
      return;  // a folder we may not lock: on without it, as the only safe guess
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

void OutputFolder::removeLeftovers(std::chrono::milliseconds age) {
  std::vector<std::string> entries;
  try {
    entries = _platform.listDirectory(_folder);
  } catch (const std::exception&) {
    return;
  }
  const auto now = std::chrono::system_clock::now();
  for (const std::string& name : entries) {
    const std::string path = pathOf(name);
    if (name.starts_with(kStagingPrefix)) {
      if (_held && (!_staging || *_staging != path)) _platform.removeAll(path);
    } else if (isOfficeTemporaryName(name)) {
      const auto stamp = _platform.fileStamp(path);
      if (!stamp || !stamp->regularFile || stamp->size != 0) continue;
      const auto modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::nanoseconds(stamp->modifiedNs)));
      if (now - modified >= age) _platform.removeAll(path);
    }
  }
}

std::vector<OfficeFileLock> OutputFolder::openFiles(const std::vector<std::string>& names) const {
  std::vector<OfficeFileLock> locks;
  for (const std::string& name : names) {
    for (OfficeFileLock& lock : officeLocksOf(_platform, _folder, name)) locks.push_back(std::move(lock));
  }
  return locks;
}

void OutputFolder::refuseNonFiles(const std::vector<std::string>& names) const {
  for (const std::string& name : names) {
    const auto stamp = _platform.fileStamp(pathOf(name));
    if (stamp && !stamp->regularFile) {
      throw RunError(RunFailure::folderNotWritable,
                     pathOf(name) + " is a folder, not a file: move it away and start again");
    }
  }
}

const std::string& OutputFolder::staging() {
  if (!_staging) {
    try {
      _staging = _platform.makeFolderIn(_folder, kStagingPrefix);
    } catch (const std::exception& e) {
      throw RunError(RunFailure::folderNotWritable, e.what());
    }
  }
  return *_staging;
}

std::vector<std::string> OutputFolder::publish(const std::vector<std::string>& names) {
  const std::string sep = _platform.pathSeparator();
  const std::string& privateFolder = staging();
  std::vector<std::string> published;
  std::vector<std::string> setAside;  // names whose earlier file waits in the private folder
  auto old = [&](const std::string& name) { return privateFolder + sep + ".old-" + name; };
  try {
    for (const std::string& name : names) {
      const auto stamp = _platform.fileStamp(pathOf(name));
      if (!stamp || !stamp->regularFile) continue;
      _platform.renameFile(pathOf(name), old(name));
      setAside.push_back(name);
    }
    for (const std::string& name : names) {
      _platform.renameFile(privateFolder + sep + name, pathOf(name));
      published.push_back(name);
    }
  } catch (const std::exception& e) {
    for (const std::string& name : published) {
      try {
        _platform.renameFile(pathOf(name), privateFolder + sep + name);
      } catch (const std::exception&) {
      }
    }
    for (const std::string& name : setAside) {
      try {
        _platform.renameFile(old(name), pathOf(name));
      } catch (const std::exception&) {
      }
    }
    throw RunError(RunFailure::folderNotWritable, std::string(e.what()) + " (nothing was replaced)");
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(pathOf(name));
  return paths;
}

}  // namespace duvo
