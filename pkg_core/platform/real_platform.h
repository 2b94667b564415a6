/*
 * Declares the platform layer's concrete implementation: files, folders, locks, child processes
 * and console text all go through overrides of one abstract interface. Callers hold paths as plain
 * strings and pass them from one call to the next. Locks, opened folders and links come back as
 * owning pointers, so their lifetime is the caller's to manage.
 */
#pragma once

#include "pkg_core/export.h"
#include "pkg_core/platform/platform.h"

namespace duvo {

/// The operating system as it is. Linux is the tested platform; the macOS and Windows
/// branches are compiled only there. Every path goes in and comes out as UTF-8 text: on
/// Windows it reaches the system as UTF-16, never through the ANSI code page.
class DUVO_CORE_EXPORT RealPlatform : public Platform {
 public:
  OsKind os() const override;
  std::optional<std::string> env(std::string_view name) const override;
  bool isFile(const std::string& path) const override;
  bool isExecutableFile(const std::string& path) const override;
  bool isDirectory(const std::string& path) const override;
  std::optional<FileStamp> fileStamp(const std::string& path) const override;
  // Gives bare names, not full paths, with dot files included. Sort them where order matters.
  std::vector<std::string> listDirectory(const std::string& path) const override;
  std::string executablePath() const override;
  std::string pathSeparator() const override;
  // Folds ".." away without needing the folders to exist: "a/../b" becomes "b" under the current
  // folder.
  std::string absolutePath(const std::string& path) const override;
  // Both output streams are drained together, since a child blocked on one full pipe would never
  // finish. A program that cannot start throws std::system_error naming it.
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workingDirectory) override;
  using Platform::runWithin;
  // On POSIX, passing the limit also kills what the child started, because a surviving grandchild
  // would hold the pipes open and keep this call from returning. The result then has timedOut set
  // and exit status 128 + SIGKILL.
  ProcessResult runWithin(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory, std::chrono::milliseconds limit,
                          StopToken stop) override;
  // A process that ends while being listed is skipped, so a returned id may already be gone.
  std::vector<long> processesWithArgument(const std::string& argument) const override;
  void endProcess(long id) noexcept override;
  std::unique_ptr<LocalLink> listenAt(const std::string& path) override;
  std::optional<std::int64_t> timeAt(const std::string& folder) override;
  void createDirectories(const std::string& path) override;
  // Null means the lock is held, even by this same process. Destroying the returned object
  // releases it.
  std::unique_ptr<FileLock> tryLockFile(const std::string& path) override;
  std::unique_ptr<FileLock> tryLockFolder(const std::string& path) override;
  std::string makeTemporaryFolder(const std::string& prefix) override;
  std::string makeFolderIn(const std::string& parent, const std::string& prefix) override;
  void renameFile(const std::string& from, const std::string& to) override;
  void linkOrCopyFile(const std::string& from, const std::string& to) override;
  std::optional<std::string> readFileStart(const std::string& path,
                                           std::size_t maxBytes) const override;
  void removeAll(const std::string& path) noexcept override;
  // Replaces the whole content; a missing parent folder throws an error naming the path.
  void writeFile(const std::string& path, std::string_view bytes) override;
  std::unique_ptr<OpenFolder> openFolder(const std::string& path) override;
  void flushFile(const std::string& path) override;
  void flushFolder(const std::string& path) override;
  void copyAccess(const std::string& like, const std::string& file) override;
  std::optional<std::uint32_t> userId() const override;
  std::string userName(std::uint32_t id) const override;
  std::string hostName() const override;
  long processId() const override;
  std::optional<std::uint64_t> processStart(long id) const override;
  bool tellsProcesses() const override;
  std::optional<std::uintmax_t> freeSpace(const std::string& path) const override;
  void writeOut(std::string_view text) override;
  void writeErr(std::string_view text) override;
  std::optional<std::string> askHidden(std::string_view prompt) override;
};

}  // namespace duvo
