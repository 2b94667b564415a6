/*
 * Opens a ZIP archive held in memory, indexes its entries by name and hands members out as byte
 * streams under size limits. Copies of an archive share one Opened state, but each copy has its
 * own limit and check. A stream takes its bytes from libzip (open), from zlib run directly over
 * the archive's bytes (openFrom), or from a string already inflated (openKept); read hides which.
 * A reading through openFrom notes points that later readings of the same member can begin from.
 * Calling inflateAhead moves the inflating to a worker thread, and read then only takes finished
 * chunks from a queue.
 */
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/decoder/detail/limits.h"
#include "pkg_spreadsheet/base/decode_error.h"

namespace duvo::detail {

namespace {

// Why libzip could not open an archive, in words for the people who have the file.
std::string damagedArchive(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  std::string why = code == ZIP_ER_NOZIP    ? "its central directory cannot be found"
                    : code == ZIP_ER_INCONS ? "its directory and its entries disagree"
                                            : zip_error_strerror(error);
  // Only now, because the text from zip_error_strerror belongs to the error object; why already
  // holds a copy of it.
  zip_error_fini(error);
  return "the file is a damaged ZIP archive: " + why;
}

// Opening an archive turns each entry's DOS time into a time_t with mktime, which calls
// tzset; glibc guards its time-zone state with a lock of its own that ThreadSanitizer cannot
// see, so two archives opened at once on two threads are reported as a race inside libzip.
// Openings take turns instead (reading the directory is quick; members are read in parallel):
// the report is gone, and so is any doubt about a C library whose mktime is not thread-safe.
std::mutex& openingTurn() {
  static std::mutex turn;
  return turn;
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Built byte by byte, so neither the host's byte order nor alignment matters: the bytes 50 4B 05
// 06 give 0x06054b50.
std::uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// Where the data of entry `index` (in the central directory's order, as libzip counts them)
// begins in the archive, read from the directory and the entry's local header; nothing when
// the directory cannot be walked to an entry of that name.
std::optional<std::uint64_t> dataOffset(std::string_view bytes, std::uint64_t index, std::string_view rawName) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint64_t size = bytes.size();
  if (size < 22) return std::nullopt;
  std::uint64_t eocd = size - 22;
  const std::uint64_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
  // The end record is 22 bytes plus a comment of up to 65535, so the search goes backwards from
  // the last place it can begin. In a file of 100 bytes it starts at 78 and may go down to 0.
  while (le32(b + eocd) != 0x06054b50) {
    if (eocd == lowest) return std::nullopt;
    --eocd;
  }
  std::uint64_t entries = le16(b + eocd + 10);
  std::uint64_t cd = le32(b + eocd + 16);
  // A field filled with ones means that the real value is in the ZIP64 end record, found through
  // the 20-byte locator directly before the ordinary one.
  if (entries == 0xFFFF || cd == 0xFFFFFFFF) {
    if (eocd < 20 || le32(b + eocd - 20) != 0x07064b50) return std::nullopt;
    const std::uint64_t at = le64(b + eocd - 20 + 8);
    // Compared as at > size - 56 and not at + 56 > size, since an offset read from the file could
    // make the sum wrap; size < 56 has to be tested first for the same reason.
    if (size < 56 || at > size - 56 || le32(b + at) != 0x06064b50) return std::nullopt;
    entries = le64(b + at + 32);
    cd = le64(b + at + 48);
  }
  if (index >= entries) return std::nullopt;
  std::uint64_t at = cd;
  for (std::uint64_t i = 0;; ++i) {
    // The order of the tests matters: size - at is only meaningful once at is known not to lie
    // past the end.
    if (at > size || size - at < 46 || le32(b + at) != 0x02014b50) return std::nullopt;
    const std::uint64_t nameLength = le16(b + at + 28), extraLength = le16(b + at + 30),
                        commentLength = le16(b + at + 32);
    if (size - at - 46 < nameLength + extraLength + commentLength) return std::nullopt;
    if (i < index) {
      at += 46 + nameLength + extraLength + commentLength;
      continue;
    }
    // The name confirms that this walk and libzip count the entries alike; a mismatch gives up
    // rather than return another member's data.
    if (std::string_view(bytes.data() + at + 46, nameLength) != rawName) return std::nullopt;
    std::uint64_t local = le32(b + at + 42);
    if (local == 0xFFFFFFFF) {
      // The ZIP64 field holds, in order, those of the sizes and the offset that overflowed.
      const unsigned char* extra = b + at + 46 + nameLength;
      for (std::uint64_t e = 0; e + 4 <= extraLength;) {
        const std::uint16_t id = le16(extra + e), length = le16(extra + e + 2);
        if (e + 4 + length > extraLength) return std::nullopt;
        if (id == 0x0001) {
          std::uint64_t skip = 0;
          // Each size that overflowed takes 8 bytes ahead of the offset. With both overflowed,
          // skip is 16 and the field must be at least 24 bytes long.
          if (le32(b + at + 24) == 0xFFFFFFFF) skip += 8;
          if (le32(b + at + 20) == 0xFFFFFFFF) skip += 8;
          if (skip + 8 > length) return std::nullopt;
          local = le64(extra + e + 4 + skip);
          break;
        }
        e += 4 + length;
      }
      if (local == 0xFFFFFFFF) return std::nullopt;
    }
    if (local > size || size - local < 30 || le32(b + local) != 0x04034b50) return std::nullopt;
    // The lengths come from the local header, because its extra field may differ from the
    // directory's. With an 8-byte name and no extra field the data begin at local + 38.
    const std::uint64_t data = local + 30 + le16(b + local + 26) + le16(b + local + 28);
    if (data > size) return std::nullopt;
    return data;
  }
}

// The limits a member inflates under: the caller's size bound, and the bound by its compressed size.
void checkInflated(const std::string& name, std::uint64_t total, std::uint64_t limit, std::uint64_t bound) {
  if (total > limit) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, name + ": member inflates to more than the limit of " +
                      std::to_string(limit) + " bytes");
  }
  if (total > bound) {
    throw DecodeError(SpreadsheetError::Kind::overLimit,
                      name + ": member inflates to more than " + std::to_string(kMaxInflation) +
                          " times its compressed size (" + std::to_string(bound) +
                          " bytes), far beyond what a workbook's parts do");
  }
}

// How far a member may inflate: the size bound (a member that declares more fails here), and
// for a member that inflates far beyond what real parts do, a bound by its compressed size.
std::uint64_t inflationBound(const std::string& name, const zip_stat_t& stat, std::uint64_t partBytes) {
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > partBytes) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, name + ": member inflates to " + std::to_string(stat.size) +
                      " bytes, more than the limit of " + std::to_string(partBytes));
  }
  std::uint64_t bound = partBytes;
  // The comparison keeps the multiplication below kMaxMemberSize, so it cannot overflow. A small
  // member may still inflate to kFreeInflation whatever its ratio, and partBytes stays the ceiling
  // in each case.
  if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size < kMaxMemberSize / kMaxInflation)
    bound = std::min(bound, std::max(kFreeInflation, stat.comp_size * kMaxInflation));
  return bound;
}

}  // namespace

// Points of a deflated member from which inflating can begin: at the end of a deflate block,
// with the bits of its last byte not yet used and the 32 KiB inflated before it.
struct SeekPoints {
  struct Point {
    std::uint64_t out;  ///< inflated bytes before it
    std::uint64_t in;   ///< compressed bytes before it (the last in part, by `bits`)
    // The number of high bits in the byte at in - 1 that belong to the next block; 0 when the
    // block ended on a byte boundary.
    int bits;
    std::string window;
  };
  // Guards points, which all streams of the same member share, possibly on different threads.
  std::mutex mutex;
  std::vector<Point> points;  ///< by `out`
};

// The state shared by the copies of an archive and by its streams, so it lives until the last of
// them is gone. The two name maps are filled in the constructor and only read afterwards, which is
// why they need no lock; seekPoints grows later and is guarded by keeping.
struct Opened {
  std::shared_ptr<const std::string> bytes;
  zip* archive = nullptr;
  std::unordered_map<std::string, std::uint64_t> index;
  std::unordered_map<std::string, std::uint64_t> folded;  // by lower-case name
  std::mutex libzip;  // every call into libzip with this archive takes its turn here
  std::mutex keeping;
  std::shared_ptr<const void> kept;  // see ZipArchive::keep
  std::atomic<bool> shared{false};   // see ZipArchive::shareAmongReadings
  std::unordered_map<std::uint64_t, std::shared_ptr<SeekPoints>> seekPoints;  // by entry, see openFrom
  // libzip reads straight from bytes, and this body runs before the members are destroyed, so the
  // buffer is still there when the archive is discarded.
  ~Opened() {
    if (archive != nullptr) zip_discard(archive);
  }
};

ZipArchive::ZipArchive(std::string bytes)
    : ZipArchive(std::make_shared<const std::string>(std::move(bytes))) {}

ZipArchive::ZipArchive(std::shared_ptr<const std::string> bytes)
    : _opened(std::make_shared<Opened>()), _partBytes(kMaxMemberSize) {
  Opened& opened = *_opened;
  opened.bytes = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer's ownership here: libzip neither copies nor frees it, so Opened has to
  // hold the string for as long as the archive is open.
  zip_source_t* source = zip_source_buffer_create(opened.bytes->data(), opened.bytes->size(), 0, &error);
  if (source == nullptr) throw DecodeError(damagedArchive(&error));
  {
    const std::lock_guard<std::mutex> turn(openingTurn());
    opened.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  }
  if (opened.archive == nullptr) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and it must not be freed here.
    zip_source_free(source);
    throw DecodeError(damagedArchive(&error));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(opened.archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(opened.archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    std::string name(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    // Must come before the next line, which moves name away. An entry xl\Sheet.xml is indexed as
    // xl/Sheet.xml and folded as xl/sheet.xml; where two entries fold alike, the first keeps the
    // key.
    opened.folded.emplace(StringExtension::toLower(name), static_cast<std::uint64_t>(i));
    opened.index.emplace(std::move(name), static_cast<std::uint64_t>(i));  // first entry wins
  }
}

// The map has no order of its own, so the names are sorted by entry number, which gives the order
// of the archive's directory. A name that occurs twice is listed once, at its first entry.
std::vector<std::string> ZipArchive::names() const {
  std::vector<std::pair<std::uint64_t, std::string>> byIndex;
  for (const auto& [name, index] : _opened->index) byIndex.emplace_back(index, name);
  std::sort(byIndex.begin(), byIndex.end());
  std::vector<std::string> names;
  for (auto& entry : byIndex) names.push_back(std::move(entry.second));
  return names;
}

// An exact match goes first, so entries that differ only in case can each be reached by their own
// spelling. The pointer leads into the shared map and stays valid as long as Opened does.
const std::uint64_t* ZipArchive::_find(const std::string& name) const {
  if (const auto it = _opened->index.find(name); it != _opened->index.end()) return &it->second;
  // Part names compare without regard to ASCII case in the package format.
  if (const auto it = _opened->folded.find(StringExtension::toLower(name)); it != _opened->folded.end()) {
    return &it->second;
  }
  return nullptr;
}

ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(const ZipArchive&) = default;
ZipArchive& ZipArchive::operator=(const ZipArchive&) = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;

// Reads the indexed members to their ends, because libzip compares the CRC only there. The
// archive's libzip lock is held throughout, so streams that read through libzip wait until the
// check is over.
void ZipArchive::throwIfDamaged() const {
  std::vector<std::pair<std::uint64_t, std::string>> members;
  for (const auto& [name, index] : _opened->index) members.emplace_back(index, name);
  std::sort(members.begin(), members.end());
  std::vector<char> buffer(1 << 16);
  const std::lock_guard turn(_opened->libzip);
  zip* archive = _opened->archive;
  for (const auto& [index, name] : members) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) throw DecodeError(name + ": " + zip_strerror(archive));
    std::uint64_t total = 0;
    zip_int64_t n;
    while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
      total += static_cast<std::uint64_t>(n);
      if (total > _partBytes) break;  // too large to check; the size bound speaks for it
    }
    if (n < 0) {
      const std::string error = zip_file_strerror(file);
      zip_fclose(file);
      throw DecodeError(name + ": " + error);
    }
    zip_fclose(file);
  }
}

std::shared_ptr<const void> ZipArchive::kept() const {
  const std::lock_guard turn(_opened->keeping);
  return _opened->kept;
}

// The first value kept wins and a later one is dropped, so a caller that needs the shared value
// must ask kept() afterwards.
void ZipArchive::keep(std::shared_ptr<const void> worked) const {
  const std::lock_guard turn(_opened->keeping);
  if (!_opened->kept) _opened->kept = std::move(worked);
}

void ZipArchive::shareAmongReadings() const { _opened->shared = true; }

bool ZipArchive::sharedAmongReadings() const { return _opened->shared; }

ZipArchive::Stream ZipArchive::openKept(const std::string& name, std::shared_ptr<const std::string> bytes,
                                        std::size_t from) const {
  Stream stream(_opened, name, nullptr, bytes->size(), _partBytes, _partBytes, _check ? &_check : nullptr);
  // For a kept string _total is the reading position. Clamping it makes a start past the end an
  // empty stream and keeps the subtraction in read from wrapping.
  stream._total = std::min<std::uint64_t>(from, bytes->size());
  stream._kept = std::move(bytes);
  return stream;
}

// Streams copy the size limit when they are opened but only point to the check. A stream with a
// check must therefore not outlive the ZipArchive object it came from, even though Opened itself
// is shared.
void ZipArchive::limitTo(std::uint64_t partBytes, std::function<void()> check) {
  _partBytes = partBytes;
  _check = std::move(check);
}

bool ZipArchive::has(const std::string& name) const {
  return _find(name) != nullptr;
}

// A missing member gives nothing, while an empty one gives an empty string.
std::optional<std::string> ZipArchive::read(const std::string& name) const {
  auto stream = open(name);
  if (!stream) return std::nullopt;
  std::string content;
  char buffer[1 << 16];
  while (const std::size_t n = stream->read(buffer, sizeof buffer)) content.append(buffer, n);
  return content;
}

std::optional<ZipArchive::Stream> ZipArchive::open(const std::string& name) const {
  const std::uint64_t* index = _find(name);
  if (index == nullptr) return std::nullopt;
  // Held until the messages are built as well: the error text lives in the archive, and a call
  // from another thread could replace it.
  std::unique_lock turn(_opened->libzip);
  zip* archive = _opened->archive;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, *index, 0, &stat) != 0) {
    throw DecodeError(name + ": " + zip_strerror(archive));
  }
  const std::uint64_t bound = inflationBound(name, stat, _partBytes);
  zip_file_t* file = zip_fopen_index(archive, *index, 0);
  if (file == nullptr) throw DecodeError(name + ": " + zip_strerror(archive));
  turn.unlock();
  return Stream(_opened, name, file, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0, _partBytes, bound,
                _check ? &_check : nullptr);
}

struct ZipArchive::Stream::Ahead {
  static constexpr std::size_t kChunk = 1 << 18;
  // Limits what the worker gets ahead by: three chunks of 256 KiB wait at most, besides the one
  // being filled and the one being read.
  static constexpr std::size_t kQueued = 3;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> chunks;  // inflated, not yet handed out
  std::vector<std::string> spare;  // handed out, for the worker to fill again
  // This string and at belong to the reading side alone and are used without the lock.
  std::string current;
  std::size_t at = 0;  // handed out of `current`
  std::exception_ptr error;
  bool done = false;
  bool stop = false;
  std::thread worker;
};

// Starts the worker, at most once, and does nothing for a kept string. It may be called in the
// middle of a reading, since the worker takes over the count reached so far. The worker holds
// pointers to the Ahead and Raw objects on the heap and none to the Stream, so the Stream can be
// moved while it runs.
void ZipArchive::Stream::inflateAhead() {
  if (_ahead || (_file == nullptr && !_raw) || _kept) return;
  _ahead = std::make_unique<Ahead>();
  Ahead* ahead = _ahead.get();
  // The thread owns the file handle and the count until it ends; `read` only takes chunks.
  ahead->worker = std::thread([ahead, opened = _opened, file = _file, raw = _raw.get(), name = _name, total = _total,
                               limit = _limit, bound = _bound]() mutable {
    while (true) {
      std::string chunk;
      {
        std::lock_guard lock(ahead->mutex);
        if (!ahead->spare.empty()) {
          chunk = std::move(ahead->spare.back());
          ahead->spare.pop_back();
        }
      }
      chunk.resize(Ahead::kChunk);
      std::exception_ptr error;
      std::size_t n = 0;
      try {
        n = raw != nullptr ? _inflateRaw(*raw, name, limit, bound, total, chunk.data(), chunk.size())
                           : _inflate(*opened, file, name, limit, bound, total, chunk.data(), chunk.size());
      } catch (...) {
        error = std::current_exception();
      }
      chunk.resize(n);
      // The lock is taken only after inflating, so the reader can empty the queue while the next
      // chunk is being made.
      std::unique_lock lock(ahead->mutex);
      ahead->changed.wait(lock, [&] { return ahead->stop || ahead->chunks.size() < Ahead::kQueued; });
      if (ahead->stop) return;
      // An error is stored and not thrown in the thread, where it would end the program. The
      // chunks queued before it stay, so the reader gets the good bytes first and the error after
      // them.
      if (error || n == 0) {
        ahead->error = error;
        ahead->done = true;
        ahead->changed.notify_all();
        return;
      }
      ahead->chunks.push_back(std::move(chunk));
      ahead->changed.notify_all();
    }
  });
}

std::size_t ZipArchive::Stream::_inflate(Opened& opened, void* handle, const std::string& name,
                                         std::uint64_t limit, std::uint64_t bound, std::uint64_t& total,
                                         char* buffer, std::size_t capacity) {
  auto* file = static_cast<zip_file_t*>(handle);
  zip_int64_t n;
  {
    // Held for one piece at a time, so several streams of an archive can advance in turns. The
    // error text is read under it too.
    const std::lock_guard turn(opened.libzip);
    n = zip_fread(file, buffer, capacity);
    if (n < 0) throw DecodeError(name + ": " + zip_file_strerror(file));
  }
  total += static_cast<std::uint64_t>(n);
  checkInflated(name, total, limit, bound);
  return static_cast<std::size_t>(n);
}

namespace {
std::atomic<std::uint64_t>& seekSpan() {
  static std::atomic<std::uint64_t> bytes{4u << 20};
  return bytes;
}
}  // namespace

// Takes effect for streams opened afterwards, because each Raw copies the value when it is
// created.
void ZipArchive::setSeekSpan(std::uint64_t bytes) { seekSpan() = bytes; }

struct ZipArchive::Stream::Raw {
  const std::uint64_t span = seekSpan().load();  // inflated bytes between points
  static constexpr std::size_t kWindow = 32768;

  const unsigned char* data = nullptr;  // the compressed bytes, in the archive's (kept by the stream)
  std::uint64_t size = 0;
  bool stored = false;
  z_stream z{};
  bool zOpen = false;
  std::uint64_t in = 0;    // compressed bytes before next_in when the stream began
  std::uint64_t out = 0;   // inflated offset reached, what was passed over included
  std::uint64_t skip = 0;  // inflated bytes still to pass over before any is handed out
  bool fromStart = false;  // the whole member: its CRC checked at its end
  bool haveCrc = false;
  std::uint32_t expectedCrc = 0;
  uLong crc = 0;
  bool done = false;
  std::shared_ptr<SeekPoints> points;
  std::uint64_t lastNoted = 0;
  std::string recent;  // the last bytes inflated, at least kWindow of them when there are
  std::string scratch;

  ~Raw() {
    if (zOpen) inflateEnd(&z);
  }
  Raw() = default;
  // The z_stream owns its inflate state, and a copy would have inflateEnd free that state twice.
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
};

// Returns nothing not only for a missing member but also for an encrypted one, another compression
// method, unknown sizes or a directory that cannot be followed. A caller must not take nothing as
// proof that the member is absent; open may still read it.
std::optional<ZipArchive::Stream> ZipArchive::openFrom(const std::string& name, std::uint64_t from) const {
  const std::uint64_t* index = _find(name);
  if (index == nullptr) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::string rawName;
  {
    const std::lock_guard turn(_opened->libzip);
    if (zip_stat_index(_opened->archive, *index, 0, &stat) != 0) return std::nullopt;
    const char* raw = zip_get_name(_opened->archive, *index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return std::nullopt;
    rawName = raw;
  }
  const bool known = (stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE) &&
                     (stat.valid & ZIP_STAT_COMP_METHOD) && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD);
  if (!known || stat.encryption_method != ZIP_EM_NONE ||
      (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
    return std::nullopt;
  }
  const std::uint64_t bound = inflationBound(name, stat, _partBytes);
  const std::string& bytes = *_opened->bytes;
  const auto data = dataOffset(bytes, *index, rawName);
  // The subtraction cannot wrap, because dataOffset returns no offset past the end.
  if (!data || stat.comp_size > bytes.size() - *data) return std::nullopt;
  // The stored branch uses the compressed size as the end of the data while from is clamped to the
  // inflated size; only when both agree does the start lie within the data.
  if (stat.comp_method == ZIP_CM_STORE && stat.comp_size != stat.size) return std::nullopt;
  Stream stream(_opened, name, nullptr, stat.size, _partBytes, bound, _check ? &_check : nullptr);
  auto raw = std::make_unique<Stream::Raw>();
  raw->data = reinterpret_cast<const unsigned char*>(bytes.data()) + *data;
  raw->size = stat.comp_size;
  raw->stored = stat.comp_method == ZIP_CM_STORE;
  raw->fromStart = from == 0;
  raw->haveCrc = (stat.valid & ZIP_STAT_CRC) != 0;
  raw->expectedCrc = stat.crc;
  raw->crc = crc32(0, nullptr, 0);
  from = std::min<std::uint64_t>(from, stat.size);
  if (raw->stored) {
    raw->out = from;
  } else {
    {
      const std::lock_guard turn(_opened->keeping);
      auto& points = _opened->seekPoints[*index];
      if (!points) points = std::make_shared<SeekPoints>();
      raw->points = points;
    }
    // Negative window bits select raw deflate, without the zlib header and trailer, which is how
    // ZIP holds its data.
    if (inflateInit2(&raw->z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    raw->zOpen = true;
    std::optional<SeekPoints::Point> start;
    {
      const std::lock_guard lock(raw->points->mutex);
      const auto& points = raw->points->points;
      // Finds the last point at or before from. With points at 100000, 200000 and 300000 and from
      // 250000, inflating begins at 200000 and skips 50000 bytes; before the first point it begins
      // at 0. The point is copied, since another stream may grow the vector once the lock is
      // released.
      auto after = std::upper_bound(points.begin(), points.end(), from,
                                    [](std::uint64_t at, const SeekPoints::Point& p) { return at < p.out; });
      if (after != points.begin()) start = *std::prev(after);
    }
    if (start) {
      // Deflate uses the low bits of a byte first, so the unused ones are at the top. With bits 3
      // and a last byte of 0xB4, the shift by 5 hands over 5, binary 101.
      if (start->bits > 0) inflatePrime(&raw->z, start->bits, raw->data[start->in - 1] >> (8 - start->bits));
      // The next block may refer back to up to 32 KiB of earlier output, which this fresh inflater
      // has not produced itself.
      inflateSetDictionary(&raw->z, reinterpret_cast<const Bytef*>(start->window.data()),
                           static_cast<uInt>(start->window.size()));
      raw->in = start->in;
      raw->out = start->out;
      raw->lastNoted = start->out;
      raw->recent = start->window;
    }
    raw->z.next_in = const_cast<Bytef*>(raw->data + raw->in);
    raw->skip = from - raw->out;
  }
  // The count starts at the offset, so the limits apply to the position in the member and not to
  // the bytes handed out.
  stream._total = from;
  stream._raw = std::move(raw);
  return stream;
}

// Hands out the next piece, going round until there are bytes to give or the member ends. The CRC
// covers the whole member, so it is compared only for a reading that began at 0.
std::size_t ZipArchive::Stream::_inflateRaw(Raw& raw, const std::string& name, std::uint64_t limit,
                                            std::uint64_t bound, std::uint64_t& total, char* buffer,
                                            std::size_t capacity) {
  auto handOut = [&](std::size_t n) {
    total += n;
    checkInflated(name, total, limit, bound);
    return n;
  };
  auto endCheck = [&] {
    if (raw.fromStart && raw.haveCrc && static_cast<std::uint32_t>(raw.crc) != raw.expectedCrc) {
      throw DecodeError(name + ": CRC error");
    }
  };
  // Without output room inflate could make no progress, which would be reported as truncated data.
  // The 0 looks like the end, so callers need to pass some capacity.
  if (capacity == 0) return 0;
  if (raw.stored) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, raw.size - raw.out));
    if (n > 0) std::memcpy(buffer, raw.data + raw.out, n);
    if (raw.fromStart) raw.crc = crc32(raw.crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(n));
    raw.out += n;
    if (raw.out == raw.size && !raw.done) {
      raw.done = true;
      endCheck();
    }
    return handOut(n);
  }
  while (!raw.done) {
    char* target = buffer;
    std::size_t room = capacity;
    if (raw.skip > 0) {
      raw.scratch.resize(1 << 16);
      target = raw.scratch.data();
      // Never more than what is left to skip, so the first byte handed out is exactly the one
      // asked for. A skip of 150000 goes in pieces of at most 65536, 65536 and 18928.
      room = static_cast<std::size_t>(std::min<std::uint64_t>(raw.scratch.size(), raw.skip));
    }
    room = std::min<std::size_t>(room, std::numeric_limits<uInt>::max());
    const std::uint64_t consumed = raw.z.total_in;
    // next_in moves on by itself, but avail_in is worked out anew on each round, because it is a
    // uInt and the remainder of a large member may not fit into it.
    raw.z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(raw.size - raw.in - consumed,
                                                               std::numeric_limits<uInt>::max()));
    raw.z.next_out = reinterpret_cast<Bytef*>(target);
    raw.z.avail_out = static_cast<uInt>(room);
    // Z_BLOCK makes inflate return at block ends too, the only places where a point can be noted.
    const int ret = inflate(&raw.z, Z_BLOCK);
    const std::size_t n = room - raw.z.avail_out;
    if (ret != Z_OK && ret != Z_STREAM_END && !(ret == Z_BUF_ERROR && n > 0)) {
      throw DecodeError(name + ": " + (ret == Z_BUF_ERROR ? "the data end before the member does"
                                                          : "damaged deflate data"));
    }
    if (raw.fromStart) raw.crc = crc32(raw.crc, reinterpret_cast<const Bytef*>(target), static_cast<uInt>(n));
    raw.recent.append(target, n);
    // Trimmed only after growing past 128 KiB, and then down to 32 KiB, so the bytes are not
    // shifted on each round yet a full window remains.
    if (raw.recent.size() > 4 * Raw::kWindow) raw.recent.erase(0, raw.recent.size() - Raw::kWindow);
    raw.out += n;
    if (ret == Z_STREAM_END) {
      raw.done = true;
      endCheck();
    } else if ((raw.z.data_type & 128) != 0 && (raw.z.data_type & 64) == 0 && raw.out - raw.lastNoted >= raw.span) {
      // The end of a block: a point to begin from later.
      raw.lastNoted = raw.out;
      const std::size_t keep = std::min(raw.recent.size(), Raw::kWindow);
      SeekPoints::Point point{raw.out, raw.in + raw.z.total_in, raw.z.data_type & 7,
                              raw.recent.substr(raw.recent.size() - keep)};
      const std::lock_guard lock(raw.points->mutex);
      // Keeps the points in ascending order, which the binary search in openFrom relies on, and
      // stops a second reading from adding the same ones again.
      if (raw.points->points.empty() || raw.points->points.back().out < point.out) {
        raw.points->points.push_back(std::move(point));
      }
    }
    if (raw.skip > 0) {
      raw.skip -= n;
      continue;
    }
    // No bytes is not the end here: inflate may have stopped at a block boundary before any
    // output, so the loop goes on.
    if (n > 0) return handOut(n);
  }
  return 0;
}

ZipArchive::Stream::Stream(std::shared_ptr<Opened> opened, std::string name, void* file,
                           std::uint64_t declaredSize, std::uint64_t limit, std::uint64_t bound,
                           const std::function<void()>* check)
    : _opened(std::move(opened)),
      _name(std::move(name)), _file(file), _declaredSize(declaredSize), _limit(limit), _bound(bound), _check(check) {}

// The worker uses the file handle and the Raw by pointer, so it has to be joined before either
// goes. It may first finish the chunk it is inflating.
ZipArchive::Stream::~Stream() {
  if (_ahead) {
    {
      std::lock_guard lock(_ahead->mutex);
      // Set under the lock, so that a worker between testing its condition and going to sleep
      // cannot miss the wake-up.
      _ahead->stop = true;
    }
    _ahead->changed.notify_all();
    _ahead->worker.join();
  }
  if (_file != nullptr) {
    const std::lock_guard turn(_opened->libzip);
    zip_fclose(static_cast<zip_file_t*>(_file));
  }
}

ZipArchive::Stream::Stream(Stream&& other) noexcept
    : _opened(std::move(other._opened)),
      _name(std::move(other._name)),
      _file(other._file),
      _total(other._total),
      _declaredSize(other._declaredSize),
      _limit(other._limit),
      _bound(other._bound),
      _check(other._check),
      _ahead(std::move(other._ahead)),
      _kept(std::move(other._kept)),
      _raw(std::move(other._raw)) {
  // Leaves one owner of the handle; otherwise both destructors would close it.
  other._file = nullptr;
}

// Returns 0 only at the end when capacity is above zero. A shorter count than asked for is normal,
// since a piece can stop at a block or chunk border.
std::size_t ZipArchive::Stream::read(char* buffer, std::size_t capacity) {
  if (_check) (*_check)();
  if (_kept) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, _kept->size() - _total));
    std::memcpy(buffer, _kept->data() + _total, n);
    _total += n;
    return n;
  }
  if (!_ahead) {
    if (_raw) return _inflateRaw(*_raw, _name, _limit, _bound, _total, buffer, capacity);
    return _inflate(*_opened, _file, _name, _limit, _bound, _total, buffer, capacity);
  }
  Ahead& ahead = *_ahead;
  while (ahead.at == ahead.current.size()) {
    std::unique_lock lock(ahead.mutex);
    ahead.changed.wait(lock, [&] { return !ahead.chunks.empty() || ahead.done; });
    // Queued chunks go before the error. After the last one, done stays set, so each further call
    // throws the same error again or returns 0.
    if (ahead.chunks.empty()) {
      if (ahead.error) std::rethrow_exception(ahead.error);
      return 0;
    }
    // Gives the used string back so that the worker can reuse its memory.
    if (ahead.spare.size() < Ahead::kQueued) ahead.spare.push_back(std::move(ahead.current));
    ahead.current = std::move(ahead.chunks.front());
    ahead.chunks.pop_front();
    ahead.at = 0;
    ahead.changed.notify_all();
  }
  const std::size_t n = std::min(capacity, ahead.current.size() - ahead.at);
  std::memcpy(buffer, ahead.current.data() + ahead.at, n);
  ahead.at += n;
  return n;
}

}  // namespace duvo::detail
