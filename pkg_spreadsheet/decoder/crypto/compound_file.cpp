/*
 * Reads named streams out of an OLE compound file in memory, a container that splits streams over
 * fixed-size sectors linked through allocation tables. The constructor checks the header, then
 * loads the allocation table, the directory, and the mini stream with its own table; the order
 * matters, as each step relies on the ones before. After that, stream() looks a name up among the
 * directory entries and _chain joins its pieces, from the file's sectors or from the mini stream.
 * Damage found on the way throws DecodeError. The file's bytes are viewed, not copied, so they
 * must outlive the object.
 */
#include "pkg_spreadsheet/decoder/crypto/compound_file.h"

#include <algorithm>

#include "pkg_spreadsheet/base/decode_error.h"

namespace duvo::detail {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::size_t kHeader = 512;
constexpr std::size_t kHeaderDifat = 109;

[[noreturn]] void damaged(const std::string& what) {
  throw DecodeError("the file is a damaged OLE compound file: " + what);
}

// Goes through unsigned char because a plain char may be signed, and a byte such as 0xE1 would
// then spread its sign bit over the result. No bounds are checked here or in le32 and le64:
// callers must pass an offset that fits.
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

std::uint64_t le64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | static_cast<std::uint64_t>(le32(b, at + 4)) << 32;
}

// A directory entry's name: UTF-16LE code units, as UTF-8 (a lone surrogate as U+FFFD).
std::string nameOf(std::string_view entry) {
  // The name field is 64 bytes with its length in bytes right after it, so a larger stated length
  // is cut to the field.
  const std::size_t bytes = std::min<std::size_t>(le16(entry, 64), 64);
  std::string name;
  for (std::size_t at = 0; at + 1 < bytes; at += 2) {
    std::uint32_t c = le16(entry, at);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
      name += static_cast<char>(c);
    } else if (c < 0x800) {
      name += static_cast<char>(0xC0 | c >> 6);
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      name += static_cast<char>(0xE0 | c >> 12);
      name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return name;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// The last sector may come back shorter than _sectorSize, so a caller that needs a full one must
// check the size.
std::string_view CompoundFile::_sector(std::uint32_t n) const {
  if (n >= _sectors) damaged("sector " + std::to_string(n) + " lies beyond the file's end");
  // With 4096-byte sectors _bytes starts at 3584 of the file, so sector 0 is at 3584 + 512 = 4096.
  return _bytes.substr(kHeader + static_cast<std::size_t>(n) * _sectorSize, _sectorSize);
}

std::string CompoundFile::_chain(std::uint32_t start, std::uint64_t size, bool mini) const {
  const std::vector<std::uint32_t>& table = mini ? _miniFat : _fat;
  const std::size_t unit = mini ? _miniSectorSize : _sectorSize;
  // No chain is longer than its table: a longer one loops.
  if (size > static_cast<std::uint64_t>(table.size()) * unit) damaged("a stream is larger than the file");
  std::string out;
  // Reserving only after the size check keeps a false size in the directory from asking for more
  // memory than the table can account for.
  out.reserve(static_cast<std::size_t>(size));
  std::uint32_t at = start;
  for (std::size_t steps = 0; out.size() < size; ++steps) {
    if (at >= table.size() || steps > table.size()) damaged("a sector chain is broken");
    // The last piece may be partial: 1300 bytes in units of 512 are read as 512, 512 and 276.
    const std::size_t want = std::min<std::uint64_t>(unit, size - out.size());
    if (mini) {
      const std::size_t from = static_cast<std::size_t>(at) * unit;
      if (from + want > _miniStream.size()) damaged("a mini sector lies beyond the mini stream");
      out.append(_miniStream, from, want);
    } else {
      const std::string_view piece = _sector(at);
      if (piece.size() < want) damaged("the file is cut short");
      out.append(piece.substr(0, want));
    }
    at = table[at];
  }
  return out;
}

CompoundFile::CompoundFile(std::string_view bytes) : _bytes(bytes) {
  if (bytes.size() < kHeader || !bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    damaged("no compound file header");
  const std::uint16_t shift = le16(bytes, 30);
  const std::uint16_t miniShift = le16(bytes, 32);
  if ((shift != 9 && shift != 12) || miniShift != 6) damaged("sector sizes out of range");
  _sectorSize = 1u << shift;
  _miniSectorSize = 1u << miniShift;
  _miniCutoff = le32(bytes, 56);
  if (_miniCutoff != 4096) damaged("mini stream cutoff out of range");
  // Version 4 files keep the header in a sector of 4096 bytes; sectors count from there.
  const std::size_t firstSector = _sectorSize;
  if (bytes.size() < firstSector) damaged("the file is cut short");
  // A last sector cut short (some writers leave out its padding) counts; what is read from it
  // must lie within the file.
  const std::size_t after = bytes.size() - firstSector;
  // Keeps the sector count within 32 bits and below the marker values, so a marker taken for a
  // sector number fails the range checks.
  if (after / _sectorSize >= kFree - 16) damaged("the file is too large");
  // Rounds up to count the short last sector: 788 bytes after the header in sectors of 512 make 2,
  // the second holding 276.
  _sectors = static_cast<std::uint32_t>((after + _sectorSize - 1) / _sectorSize);
  // Sector n then lies at (n + 1) * sectorSize: kHeader stands for the first sector's offset.
  _bytes = bytes.substr(firstSector - kHeader);

  // The allocation table's sectors: 109 in the header, the rest in a chain of DIFAT sectors.
  const std::uint32_t fatSectors = le32(bytes, 44);
  // Bounds the count before it sizes the reserve and the loops below.
  if (fatSectors > _sectors) damaged("more allocation sectors than the file has");
  std::vector<std::uint32_t> fatAt;
  for (std::size_t i = 0; i < kHeaderDifat && fatAt.size() < fatSectors; ++i) fatAt.push_back(le32(bytes, 76 + 4 * i));
  std::uint32_t difat = le32(bytes, 68);
  for (std::uint32_t steps = 0; fatAt.size() < fatSectors; ++steps) {
    if (difat == kEndOfChain || difat == kFree || steps > _sectors) damaged("the allocation sectors are not all listed");
    const std::string_view s = _sector(difat);
    if (s.size() < _sectorSize) damaged("the file is cut short");
    // The last four bytes of a DIFAT sector link to the next one, so a sector of 512 bytes lists
    // 127 numbers, not 128.
    for (std::size_t i = 0; i + 4 < _sectorSize && fatAt.size() < fatSectors; i += 4) fatAt.push_back(le32(s, i));
    difat = le32(s, _sectorSize - 4);
  }
  _fat.reserve(static_cast<std::size_t>(fatSectors) * (_sectorSize / 4));
  for (std::uint32_t n : fatAt) {
    const std::string_view s = _sector(n);
    if (s.size() < _sectorSize) damaged("the file is cut short");
    for (std::size_t i = 0; i < _sectorSize; i += 4) _fat.push_back(le32(s, i));
  }
  // Entries past the file's sectors can never be followed.
  if (_fat.size() > _sectors) _fat.resize(_sectors);

  // The directory, then the mini stream (the root entry's) and its allocation table.
  std::string dir;
  {
    std::uint32_t at = le32(bytes, 48);
    for (std::size_t steps = 0; at != kEndOfChain; ++steps) {
      // The step count ends a chain that loops; a free marker in the chain fails the range check.
      if (at >= _fat.size() || steps > _fat.size()) damaged("the directory's chain is broken");
      if (dir.size() > (1u << 24)) damaged("the directory is too large");
      dir.append(_sector(at));
      at = _fat[at];
    }
  }
  for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
    const std::string_view e = std::string_view(dir).substr(at, 128);
    Entry entry;
    entry.type = static_cast<std::uint8_t>(e[66]);
    if (entry.type != 1 && entry.type != 2 && entry.type != 5) continue;
    entry.name = nameOf(e);
    entry.start = le32(e, 116);
    // With 512-byte sectors only the low half of the size counts, since writers may leave the high
    // half unset.
    entry.size = _sectorSize == 512 ? le32(e, 120) : le64(e, 120);
    _entries.push_back(std::move(entry));
  }
  if (_entries.empty() || _entries.front().type != 5) damaged("no root entry");
  const std::uint32_t miniFatStart = le32(bytes, 60);
  const std::uint32_t miniFatSectors = le32(bytes, 64);
  if (miniFatSectors > _sectors) damaged("more mini allocation sectors than the file has");
  if (miniFatSectors > 0 && miniFatStart != kEndOfChain) {
    const std::string table = _chain(miniFatStart, static_cast<std::uint64_t>(miniFatSectors) * _sectorSize, false);
    for (std::size_t i = 0; i + 4 <= table.size(); i += 4) _miniFat.push_back(le32(table, i));
    const Entry& root = _entries.front();
    if (root.size > 0) _miniStream = _chain(root.start, root.size, false);
    // The extra entry covers a partial last mini sector: 1000 bytes hold 15 whole ones of 64 and
    // 40 bytes more, so 16 entries stay.
    if (_miniFat.size() > _miniStream.size() / _miniSectorSize + 1) _miniFat.resize(_miniStream.size() / _miniSectorSize + 1);
  }
}

// Searches one flat list, whatever storage a stream sits in, and the first match wins.
const CompoundFile::Entry* CompoundFile::_find(std::string_view name) const {
  for (const Entry& entry : _entries)
    if (entry.type == 2 && sameName(entry.name, name)) return &entry;
  return nullptr;
}

bool CompoundFile::has(std::string_view name) const { return _find(name) != nullptr; }

std::optional<std::string> CompoundFile::stream(std::string_view name) const {
  const Entry* entry = _find(name);
  if (!entry) return std::nullopt;
  if (entry->size == 0) return std::string();
  // A stream of 4095 bytes is read from the mini stream, one of 4096 from the file's own sectors;
  // the table and unit must match that choice.
  return _chain(entry->start, entry->size, entry->size < _miniCutoff);
}

}  // namespace duvo::detail
