#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "pkg_core/export.h"
#include "pkg_core/platform/stop.h"

namespace duvo {

/// What a finished child process left behind.
struct DUVO_CORE_EXPORT ProcessResult {
  int exitStatus = 0;  ///< exit code, or 128 + signal number when the child was killed
  std::string out;     ///< everything the child wrote to standard output
  std::string err;     ///< everything the child wrote to standard error
  bool timedOut = false;  ///< the child outlived its time limit and was ended with its children
  bool stopped = false;   ///< the caller asked to stop: the child was ended with its children
  int signal = 0;         ///< the signal that ended the child, 0 when it exited by itself
  bool operator==(const ProcessResult& o) const {
    return exitStatus == o.exitStatus && out == o.out && err == o.err && timedOut == o.timedOut &&
           stopped == o.stopped && signal == o.signal;
  }
  bool operator!=(const ProcessResult& o) const { return !(*this == o); }
};

/// A local socket a child connects to, to learn of work and of its owner's end: when the
/// owner ends, however it ends (a kill included), the child reads the end of the stream.
class DUVO_CORE_EXPORT LocalLink {
 public:
  LocalLink() = default;
  LocalLink(const LocalLink&) = delete;
  LocalLink& operator=(const LocalLink&) = delete;
  virtual ~LocalLink() = default;
  /// Whether a child of this user is connected: takes its connection once it has come,
  /// never waiting (a peer of another user is turned away).
  virtual bool connected() = 0;
  /// Sends the bytes to the connected child; false when none is, or it is gone.
  virtual bool send(std::string_view bytes) = 0;
};

/// Child processes: started, waited for, found and ended.
class DUVO_CORE_EXPORT Processes {
 public:
  virtual ~Processes() = default;

  /// Runs a program directly (no shell) in a working directory and waits for it. Standard
  /// output and error are collected whole and concurrently. Throws std::system_error naming
  /// the program when it cannot be started.
  virtual ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workingDirectory) = 0;
  /// `run` with a time limit and a way to stop: a child still running when `limit` has passed,
  /// or when `stop` is requested, is ended together with every process it started, and the
  /// result says `timedOut` or `stopped`. A zero limit is none. (The default ignores both,
  /// for stand-ins whose children always end.)
  virtual ProcessResult runWithin(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& workingDirectory,
                                  std::chrono::milliseconds limit, StopToken stop) {
    (void)limit;
    (void)stop;
    return run(program, args, workingDirectory);
  }
  ProcessResult runWithin(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory, std::chrono::milliseconds limit) {
    return runWithin(program, args, workingDirectory, limit, StopToken{});
  }
  /// This user's running processes that were started with `argument` as one of their
  /// arguments, by process id (this process excluded); empty where the system does not tell
  /// (Linux reads /proc, macOS asks sysctl; Windows does not tell).
  virtual std::vector<long> processesWithArgument(const std::string& argument) const = 0;
  /// When the running process `id` started, in the system's own units (so that a later
  /// process with the same id differs), or nothing when no such process runs. Where the
  /// system does not say, `tellsProcesses()` is false.
  virtual std::optional<std::uint64_t> processStart(long id) const {
    (void)id;
    return std::nullopt;
  }
  virtual bool tellsProcesses() const { return false; }
  /// Ends a process at once, without letting it tidy up; one already gone is no error.
  virtual void endProcess(long id) noexcept = 0;
  /// Listens at `path` for one child (a socket file made there, which only this user may
  /// connect to and which goes with the link), or nothing where it cannot (the name taken,
  /// no such sockets on this system, a stand-in).
  virtual std::unique_ptr<LocalLink> listenAt(const std::string& path) {
    (void)path;
    return nullptr;
  }
};

}  // namespace duvo
