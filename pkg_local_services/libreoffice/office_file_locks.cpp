/*
 * Finds the lock files that office programs leave beside an open file and turns their first bytes
 * into who, where and since when. lockKindsOf pairs each lock name with the parser of its user
 * field, and both officeLocksOf versions walk that table and build their results through
 * lockFound. The stamp stored there is what removeOfficeLock later compares, so a lock has to be
 * found first and handed back unchanged to be removed. A lock that cannot be parsed is still
 * reported, with empty fields.
 */
#include "pkg_local_services/libreoffice/office_file_locks.h"

#include <cstdio>
#include <ctime>

namespace duvo {

namespace {

// LibreOffice's lock file: ",Jan Jansen,pc-planning,16.12.2026 10:12,file:…;" (the first
// field may hold a letter): the user, the computer and since when.
std::vector<std::string> libreOfficeFields(const std::string& text) {
  // The leading comma counts as an empty first field, so for ",Jan Jansen,pc-planning,16.12.2026
  // 10:12,file:" the user is at index 1, the computer at 2 and the time at 3. Empty text gives one
  // empty field, which is why callers check the size before they index.
  std::vector<std::string> fields;
  std::size_t at = 0;
  // With <= a text that ends in a comma still yields its last, empty field; at five fields the
  // rest is ignored.
  while (at <= text.size() && fields.size() < 5) {
    const std::size_t end = text.find_first_of(",;\n", at);
    fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // A semicolon or line end closes the record, so only a comma leads on to another field.
    if (end == std::string::npos || text[end] != ',') break;
    at = end + 1;
  }
  return fields;
}

std::string userInLibreOfficeLock(const std::string& text) {
  const auto fields = libreOfficeFields(text);
  return fields.size() > 1 ? fields[1] : "";
}

std::string hostInLibreOfficeLock(const std::string& text) {
  const auto fields = libreOfficeFields(text);
  return fields.size() > 2 ? fields[2] : "";
}

// "16.12.2026 10:12", the local time of the computer that took the lock; 0 when it is not one.
std::int64_t sinceInLibreOfficeLock(const std::string& text) {
  const auto fields = libreOfficeFields(text);
  if (fields.size() < 4) return 0;
  std::tm when{};
  // Catches anything after the minutes: "16.12.2026 10:12" converts five values, "16.12.2026
  // 10:12x" six, and only five is accepted.
  char rest = 0;
  if (std::sscanf(fields[3].c_str(), "%d.%d.%d %d:%d%c", &when.tm_mday, &when.tm_mon, &when.tm_year,
                  &when.tm_hour, &when.tm_min, &rest) != 5)
    return 0;
  if (when.tm_mday < 1 || when.tm_mday > 31 || when.tm_mon < 1 || when.tm_mon > 12 ||
      when.tm_year < 1970 || when.tm_hour > 23 || when.tm_min > 59)
    return 0;
  // std::tm counts months from 0 and years from 1900, so 12 and 2026 become 11 and 126. The range
  // check above works on the numbers as written and has to stay before this.
  when.tm_mon -= 1;
  when.tm_year -= 1900;
  // A negative value lets mktime work out whether summer time applied at that moment; 0 would read
  // a summer time as winter time.
  when.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&when);
  // mktime returns -1 when it cannot represent the time; that becomes 0, which lockFound takes as
  // not known.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// Excel's owner file starts with the length of the user's name and the name itself.
std::string userInExcelLock(const std::string& bytes) {
  if (bytes.empty()) return "";
  const std::size_t length = static_cast<unsigned char>(bytes[0]);
  // The length byte must be covered by the bytes read: a length of 3 needs at least 4 bytes.
  // Otherwise the file is taken to name nobody.
  if (length == 0 || length > 54 || bytes.size() < 1 + length) return "";
  std::string name = bytes.substr(1, length);
  for (char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and a name with
    // an accented letter would be refused as if it held control characters.
    if (static_cast<unsigned char>(c) < 0x20) return "";
  }
  return name;
}

}  // namespace

namespace {

// The lock files of each program beside a file, LibreOffice's first, and what they say.
struct LockKind {
  std::string lockName;
  const char* program;
  std::string (*user)(const std::string&);
};

std::vector<LockKind> lockKindsOf(const std::string& name) {
  // The order here is the order of the results, which callers are promised has LibreOffice first.
  return {LockKind{".~lock." + name + "#", "LibreOffice", userInLibreOfficeLock},
          LockKind{"~$" + name, "Excel", userInExcelLock}};
}

// A lock as found: who, where and since when its first bytes say (else the lock's own time).
OfficeFileLock lockFound(const std::string& name, std::string path, const LockKind& kind,
                         const std::string& bytes, const std::optional<FileStamp>& stamp) {
  OfficeFileLock lock{name, std::move(path), kind.program, kind.user(bytes), "", 0, stamp, kind.lockName};
  // The parser's address tells the kinds apart. For Excel the host stays empty and the time 0, so
  // the file's own time is used below.
  if (kind.user == userInLibreOfficeLock) {
    lock.host = hostInLibreOfficeLock(bytes);
    lock.since = sinceInLibreOfficeLock(bytes);
  }
  // Nanoseconds to whole seconds, rounded down: 1'999'999'999 gives 1.
  if (lock.since == 0 && stamp && stamp->modifiedNs > 0) lock.since = stamp->modifiedNs / 1'000'000'000;
  return lock;
}

}  // namespace

std::vector<OfficeFileLock> officeLocksOf(const Files& platform, const std::string& folder,
                                          const std::string& name) {
  std::vector<OfficeFileLock> locks;
  for (const LockKind& kind : lockKindsOf(name)) {
    const std::string path = folder + platform.pathSeparator() + kind.lockName;
    if (!platform.isFile(path)) continue;
    // A lock that cannot be read counts as empty, so it is still listed, without a user.
    const std::string bytes = platform.readFileStart(path, 1024).value_or("");
    locks.push_back(lockFound(name, path, kind, bytes, platform.fileStamp(path)));
  }
  return locks;
}

std::vector<OfficeFileLock> officeLocksOf(const OpenFolder& folder, const std::string& name,
                                          const std::string& separator) {
  std::vector<OfficeFileLock> locks;
  for (const LockKind& kind : lockKindsOf(name)) {
    const std::optional<FolderEntry> entry = folder.entry(kind.lockName);
    // A folder under a lock's name is no lock; a link or fifo is one, but it goes on with empty
    // bytes because only a regular file is read below.
    if (!entry || entry->kind == FolderEntry::Kind::folder) continue;
    const bool plain = entry->kind == FolderEntry::Kind::file;
    const std::string bytes = plain ? folder.readFile(kind.lockName, 1024).value_or("") : std::string();
    // The stamp comes from the entry looked up before the read, so a lock rewritten in between no
    // longer matches it and is not removed later.
    locks.push_back(lockFound(name, folder.path() + separator + kind.lockName, kind, bytes, entry->stamp));
  }
  return locks;
}

bool removeOfficeLock(OpenFolder& folder, const OfficeFileLock& lock) {
  const std::optional<FolderEntry> entry = folder.entry(lock.lockName);
  // A lock found without a stamp cannot be shown to be unchanged, so it stays, and one that is
  // already gone gives false too.
  if (!entry || !lock.stamp || entry->stamp != *lock.stamp) return false;
  folder.remove(lock.lockName);
  return true;
}

bool removeOfficeLock(Files& platform, const OfficeFileLock& lock) {
  // Two empty optionals compare equal, so the second test is needed: without it a lock that had no
  // stamp and still has none would pass as unchanged.
  if (platform.fileStamp(lock.lockPath) != lock.stamp || !lock.stamp) return false;
  platform.removeAll(lock.lockPath);
  return true;
}

bool isOfficeTemporaryName(const std::string& name) {
  // "lu" and ".tmp" are six characters together, so more than six means at least one between them;
  // "lu.tmp" is refused.
  if (!name.starts_with("lu") || !name.ends_with(".tmp") || name.size() <= 6) return false;
  // Checks only the middle: in "lu12a.tmp", nine characters long, i runs from 2 to 4. Explicit
  // ASCII ranges keep the answer independent of the locale.
  for (std::size_t i = 2; i + 4 < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace duvo
