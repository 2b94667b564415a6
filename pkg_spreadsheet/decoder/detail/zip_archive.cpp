#include "pkg_spreadsheet/decoder/detail/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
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

}  // namespace

struct Opened {
  std::shared_ptr<const std::string> bytes;
  zip* archive = nullptr;
  std::unordered_map<std::string, std::uint64_t> index;
  std::unordered_map<std::string, std::uint64_t> folded;  // by lower-case name
  std::mutex libzip;  // every call into libzip with this archive takes its turn here
  std::mutex keeping;
  std::shared_ptr<const void> kept;  // see ZipArchive::keep
  std::atomic<bool> shared{false};   // see ZipArchive::shareAmongReadings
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
  zip_source_t* source = zip_source_buffer_create(opened.bytes->data(), opened.bytes->size(), 0, &error);
  if (source == nullptr) throw DecodeError(damagedArchive(&error));
  {
    const std::lock_guard<std::mutex> turn(openingTurn());
    opened.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  }
  if (opened.archive == nullptr) {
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
    opened.folded.emplace(StringExtension::toLower(name), static_cast<std::uint64_t>(i));
    opened.index.emplace(std::move(name), static_cast<std::uint64_t>(i));  // first entry wins
  }
}

std::vector<std::string> ZipArchive::names() const {
  std::vector<std::pair<std::uint64_t, std::string>> byIndex;
  for (const auto& [name, index] : _opened->index) byIndex.emplace_back(index, name);
  std::sort(byIndex.begin(), byIndex.end());
  std::vector<std::string> names;
  for (auto& entry : byIndex) names.push_back(std::move(entry.second));
  return names;
}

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

void ZipArchive::keep(std::shared_ptr<const void> worked) const {
  const std::lock_guard turn(_opened->keeping);
  if (!_opened->kept) _opened->kept = std::move(worked);
}

void ZipArchive::shareAmongReadings() const { _opened->shared = true; }

bool ZipArchive::sharedAmongReadings() const { return _opened->shared; }

ZipArchive::Stream ZipArchive::openKept(const std::string& name, std::shared_ptr<const std::string> bytes,
                                        std::size_t from) const {
  Stream stream(_opened, name, nullptr, bytes->size(), _partBytes, _partBytes, _check ? &_check : nullptr);
  stream._total = std::min<std::uint64_t>(from, bytes->size());
  stream._kept = std::move(bytes);
  return stream;
}

void ZipArchive::limitTo(std::uint64_t partBytes, std::function<void()> check) {
  _partBytes = partBytes;
  _check = std::move(check);
}

bool ZipArchive::has(const std::string& name) const {
  return _find(name) != nullptr;
}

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
  std::unique_lock turn(_opened->libzip);
  zip* archive = _opened->archive;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, *index, 0, &stat) != 0) {
    throw DecodeError(name + ": " + zip_strerror(archive));
  }
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > _partBytes) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, name + ": member inflates to " + std::to_string(stat.size) +
                      " bytes, more than the limit of " + std::to_string(_partBytes));
  }
  // How far it may inflate: the size bound, and for a member that inflates far beyond what
  // real parts do, a bound by its compressed size.
  std::uint64_t bound = _partBytes;
  if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size < kMaxMemberSize / kMaxInflation)
    bound = std::min(bound, std::max(kFreeInflation, stat.comp_size * kMaxInflation));
  zip_file_t* file = zip_fopen_index(archive, *index, 0);
  if (file == nullptr) throw DecodeError(name + ": " + zip_strerror(archive));
  turn.unlock();
  return Stream(_opened, name, file, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0, _partBytes, bound,
                _check ? &_check : nullptr);
}

struct ZipArchive::Stream::Ahead {
  static constexpr std::size_t kChunk = 1 << 18;
  static constexpr std::size_t kQueued = 3;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> chunks;  // inflated, not yet handed out
  std::vector<std::string> spare;  // handed out, for the worker to fill again
  std::string current;
  std::size_t at = 0;  // handed out of `current`
  std::exception_ptr error;
  bool done = false;
  bool stop = false;
  std::thread worker;
};

void ZipArchive::Stream::inflateAhead() {
  if (_ahead || _file == nullptr || _kept) return;
  _ahead = std::make_unique<Ahead>();
  Ahead* ahead = _ahead.get();
  // The thread owns the file handle and the count until it ends; `read` only takes chunks.
  ahead->worker = std::thread([ahead, opened = _opened, file = _file, name = _name, total = _total, limit = _limit,
                               bound = _bound]() mutable {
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
        n = _inflate(*opened, file, name, limit, bound, total, chunk.data(), chunk.size());
      } catch (...) {
        error = std::current_exception();
      }
      chunk.resize(n);
      std::unique_lock lock(ahead->mutex);
      ahead->changed.wait(lock, [&] { return ahead->stop || ahead->chunks.size() < Ahead::kQueued; });
      if (ahead->stop) return;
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
    const std::lock_guard turn(opened.libzip);
    n = zip_fread(file, buffer, capacity);
    if (n < 0) throw DecodeError(name + ": " + zip_file_strerror(file));
  }
  total += static_cast<std::uint64_t>(n);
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
  return static_cast<std::size_t>(n);
}

ZipArchive::Stream::Stream(std::shared_ptr<Opened> opened, std::string name, void* file,
                           std::uint64_t declaredSize, std::uint64_t limit, std::uint64_t bound,
                           const std::function<void()>* check)
    : _opened(std::move(opened)),
      _name(std::move(name)), _file(file), _declaredSize(declaredSize), _limit(limit), _bound(bound), _check(check) {}

ZipArchive::Stream::~Stream() {
  if (_ahead) {
    {
      std::lock_guard lock(_ahead->mutex);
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
      _kept(std::move(other._kept)) {
  other._file = nullptr;
}

std::size_t ZipArchive::Stream::read(char* buffer, std::size_t capacity) {
  if (_check) (*_check)();
  if (_kept) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, _kept->size() - _total));
    std::memcpy(buffer, _kept->data() + _total, n);
    _total += n;
    return n;
  }
  if (!_ahead) return _inflate(*_opened, _file, _name, _limit, _bound, _total, buffer, capacity);
  Ahead& ahead = *_ahead;
  while (ahead.at == ahead.current.size()) {
    std::unique_lock lock(ahead.mutex);
    ahead.changed.wait(lock, [&] { return !ahead.chunks.empty() || ahead.done; });
    if (ahead.chunks.empty()) {
      if (ahead.error) std::rethrow_exception(ahead.error);
      return 0;
    }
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
