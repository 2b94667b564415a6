#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkg_core/platform/platform.h"
#include "pkg_local_services/export.h"

namespace duvo {

/// A lock file that an office program keeps beside a file it has open: LibreOffice's
/// ".~lock.<name>#" (whose second field names the user) or Excel's "~$<name>" (which starts
/// with the length of the user's name and the name).
struct DUVO_LOCAL_SERVICES_EXPORT OfficeFileLock {
  std::string file;      ///< the name of the file that is open ("vorn.ods")
  std::string lockPath;  ///< the lock file
  std::string program;   ///< "LibreOffice" or "Excel"
  std::string user;      ///< who has it open; "" when the lock does not say
  std::string host;      ///< the computer it is open on; "" when the lock does not say
  /// Since when, in seconds since 1970: the time LibreOffice writes in its lock (the
  /// computer's local time), else the lock file's own; 0 when neither is known.
  std::int64_t since = 0;
  std::optional<FileStamp> stamp;  ///< the lock as it was found
  std::string lockName;  ///< the lock file's name in its folder
};

/// The lock files beside `name` in `folder`, LibreOffice's first; none when nobody has it open.
DUVO_LOCAL_SERVICES_EXPORT std::vector<OfficeFileLock> officeLocksOf(const Files& files,
                                                                     const std::string& folder,
                                                                     const std::string& name);

/// The same through a folder opened once: no name is followed as a link, nothing blocks (a
/// fifo under a lock's name is a lock, not a file to wait on), and only a regular file's first
/// bytes are read (a lock that is a link or anything else says nobody). `separator` joins the
/// folder's path and the lock's name in `lockPath`.
DUVO_LOCAL_SERVICES_EXPORT std::vector<OfficeFileLock> officeLocksOf(const OpenFolder& folder,
                                                                     const std::string& name,
                                                                     const std::string& separator);
/// Removes, through the folder opened once, a lock that was overridden, unless it changed
/// since it was found. Returns whether it was removed.
DUVO_LOCAL_SERVICES_EXPORT bool removeOfficeLock(OpenFolder& folder, const OfficeFileLock& lock);

/// Removes a lock that was overridden, unless it changed since it was found (a program that
/// opened the file meanwhile keeps its lock). Returns whether it was removed.
DUVO_LOCAL_SERVICES_EXPORT bool removeOfficeLock(Files& files, const OfficeFileLock& lock);

/// Whether a name is one of LibreOffice's temporary files ("lu" + letters and digits + ".tmp"),
/// which it leaves behind when it dies while saving.
DUVO_LOCAL_SERVICES_EXPORT bool isOfficeTemporaryName(const std::string& name);

}  // namespace duvo
