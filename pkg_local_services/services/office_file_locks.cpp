/*
 * Finds the lock files LibreOffice and Excel keep beside a document and reads the user's name from
 * each. The stamp taken at that moment travels with the result, and removal compares it again, so
 * a lock replaced since then stays.
 */
#include "pkg_local_services/services/office_file_locks.h"

namespace duvo {

namespace {

// The second field of LibreOffice's lock file: "U,Jan Jansen,host,16.12.2026 10:12,file:…;".
std::string userInLibreOfficeLock(const std::string& text) {
  const std::size_t first = text.find(',');
  if (first == std::string::npos) return "";
  const std::size_t second = text.find_first_of(",;\n", first + 1);
  // "U,Jan Jansen,host": commas at 1 and 12 give 10 characters from 2. Without a closing separator
  // the rest is the name.
  return text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                            : second - first - 1);
}

// Excel's owner file starts with the length of the user's name and the name itself.
std::string userInExcelLock(const std::string& bytes) {
  if (bytes.empty()) return "";
  const std::size_t length = static_cast<unsigned char>(bytes[0]);
  // A length byte of 3 needs at least 4 bytes; a shorter file gives no name.
  if (length == 0 || length > 54 || bytes.size() < 1 + length) return "";
  std::string name = bytes.substr(1, length);
  for (char c : name) {
    // Unsigned, or bytes from 0x80 up could count as negative and be refused.
    if (static_cast<unsigned char>(c) < 0x20) return "";
  }
  return name;
}

}  // namespace

std::vector<OfficeFileLock> officeLocksOf(const Platform& platform, const std::string& folder,
                                          const std::string& name) {
  std::vector<OfficeFileLock> locks;
  struct Kind {
    std::string lockName;
    const char* program;
    std::string (*user)(const std::string&);
  };
  for (const Kind& kind : {Kind{".~lock." + name + "#", "LibreOffice", userInLibreOfficeLock},
                           Kind{"~$" + name, "Excel", userInExcelLock}}) {
    const std::string path = folder + platform.pathSeparator() + kind.lockName;
    if (!platform.isFile(path)) continue;
    // An unreadable lock is still listed, with an empty user.
    const std::string bytes = platform.readFileStart(path, 1024).value_or("");
    locks.push_back({name, path, kind.program, kind.user(bytes), platform.fileStamp(path)});
  }
  return locks;
}

bool removeOfficeLock(Platform& platform, const OfficeFileLock& lock) {
  // Two missing stamps compare equal, so a lock without one is refused separately.
  if (platform.fileStamp(lock.lockPath) != lock.stamp || !lock.stamp) return false;
  platform.removeAll(lock.lockPath);
  return true;
}

bool isOfficeTemporaryName(const std::string& name) {
  // At least one character must stand between "lu" and ".tmp": "lu1a.tmp" passes, "lu.tmp" does
  // not.
  if (!name.starts_with("lu") || !name.ends_with(".tmp") || name.size() <= 6) return false;
  for (std::size_t i = 2; i + 4 < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace duvo
