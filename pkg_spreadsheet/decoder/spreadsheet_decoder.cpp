#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

#include "pkg_spreadsheet/decoder/detail/decoding.h"
#include "pkg_spreadsheet/decoder/detail/table_bookkeeping.h"

#include <pugixml.hpp>

#include <algorithm>

#include "pkg_spreadsheet/decoder/crypto/encrypted_workbook.h"
#include "pkg_spreadsheet/decoder/detail/limits.h"
#include "pkg_spreadsheet/base/number_text.h"
#include "pkg_spreadsheet/decoder/detail/xml.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/decoder/impl/ods_decoder.h"
#include "pkg_spreadsheet/decoder/impl/xlsx_decoder.h"
#include "pkg_spreadsheet/decoder/import/tables_sink.h"

namespace duvo {

SpreadsheetTable& TableMap::set(const std::string& name) {
  for (auto& entry : _entries) {
    if (entry.first == name) {
      // Assigned over the old table, so the entry keeps its place and its address; a pointer from
      // an earlier call now sees the empty table.
      entry.second = SpreadsheetTable{};
      return entry.second;
    }
  }
  // A deque keeps references to its elements valid when it grows at the end. A vector here would
  // break the pointers that TablesSink keeps in _open.
  _entries.emplace_back(name, SpreadsheetTable{});
  return _entries.back().second;
}

const SpreadsheetTable* TableMap::find(const std::string& name) const {
  for (const auto& entry : _entries) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

SpreadsheetDecoder::Decoding::Decoding(std::unique_ptr<detail::ZipArchive> archive, detail::TableSink* given)
    : archive(std::move(archive)),
      ownSink(given ? nullptr : std::make_unique<detail::TablesSink>(tables)),
      sink(given ? given : ownSink.get()),
      budget(sink->limits) {
  this->archive->limitTo(budget.limits.partBytes, [this] { budget.check(); });
  budget.checkNow();
}

SpreadsheetDecoder::SpreadsheetDecoder(std::unique_ptr<Decoding> decoding) : decoding(std::move(decoding)) {}

// Defined here because the unique_ptr members need complete types to delete what they own, and the
// header only declares those types.
SpreadsheetDecoder::~SpreadsheetDecoder() = default;

const TableMap& SpreadsheetDecoder::tables() const { return decoding->tables; }

const std::map<std::string, std::string>& SpreadsheetDecoder::spreadsheetExtensionMap() {
  static const std::map<std::string, std::string> map{
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  return map;
}

namespace {

const std::string& kEncrypted = detail::encryptedMessage();

// Spells the name in UTF-16, low byte first, so "Book" becomes B 0 o 0 o 0 k 0, and searches all
// the bytes for it instead of walking the file's directory. This works for ASCII names only.
bool holdsUtf16Name(std::string_view bytes, std::string_view name) {
  std::string wide;
  for (char c : name) {
    wide += c;
    wide += '\0';
  }
  return bytes.find(wide) != std::string_view::npos;
}

// Office files that are no ZIP package but an OLE compound file: an encrypted xlsx (the
// package sits encrypted in a stream "EncryptedPackage") or a legacy binary workbook.
bool isCompoundFile(std::string_view bytes) {
  return bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

// Low byte first: the bytes 09 08 give 0x0809. The caller must keep `at` + 1 inside the view.
std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// A legacy workbook (BIFF5 or BIFF8) protected by a password: its workbook stream opens with
// a BOF record of the workbook globals, and a FILEPASS record follows among the first records.
// The stream starts on a sector boundary; its first records fit in that first sector.
bool holdsFilePass(std::string_view bytes) {
  constexpr std::size_t kSector = 512;
  // Starts at the second sector, since the first is the compound file's header. The bound admits
  // whole sectors only, so the fixed reads below stay inside.
  for (std::size_t at = kSector; at + kSector <= bytes.size(); at += kSector) {
    const std::string_view sector = bytes.substr(at, kSector);
    const bool bof = le16(sector, 0) == 0x0809 &&
                     (le16(sector, 2) == 8 || le16(sector, 2) == 16) &&
                     (le16(sector, 4) == 0x0500 || le16(sector, 4) == 0x0600) &&
                     le16(sector, 6) == 0x0005;
    if (!bof) continue;
    std::size_t record = 0;
    // A record is a two-byte type, a two-byte length and then its data: a BOF of length 16 at 0
    // puts the next record at 20. A length that leads out of the sector ends the loop.
    for (int n = 0; n < 64 && record + 4 <= sector.size(); ++n) {
      const std::uint16_t type = le16(sector, record);
      if (type == 0x002F) return true;                  // FILEPASS
      if (type == 0x000A || type == 0x0085) return false;  // EOF, BOUNDSHEET: past the start
      record += 4 + le16(sector, record + 2);
    }
    // The first sector that opens with a matching BOF decides; later ones are not tried.
    return false;
  }
  return false;
}

bool holdsEncryptedPackage(std::string_view bytes) {
  return holdsUtf16Name(bytes, "EncryptedPackage") || holdsUtf16Name(bytes, "EncryptionInfo") ||
         holdsFilePass(bytes);
}

void refuseCompoundFile(std::string_view bytes) {
  if (!isCompoundFile(bytes)) return;
  // Tested before the legacy case, so that a protected workbook gets the password message and the
  // kind `encrypted`.
  if (holdsEncryptedPackage(bytes)) throw DecodeError(SpreadsheetError::Kind::encrypted, kEncrypted);
  if (SpreadsheetDecoder::isLegacyWorkbook(bytes)) {
    throw DecodeError(
        "a legacy Excel workbook (.xls), not an xlsx package: open it in Excel or LibreOffice "
        "and save it as .xlsx");
  }
  throw DecodeError(SpreadsheetError::Kind::unsupportedFormat,
                    "the file is not a workbook: it is an OLE compound file (an older Office "
                    "document) that holds no workbook");
}

}  // namespace

bool SpreadsheetDecoder::isCompoundFile(std::string_view bytes) {
  // The qualifier picks the free function above. Without it the name would find this member, which
  // would call itself without end.
  return duvo::isCompoundFile(bytes);
}

bool SpreadsheetDecoder::isLegacyWorkbook(std::string_view bytes) {
  // Both stream names are tried because the search minds case: "Workbook" does not contain "Book".
  return isCompoundFile(bytes) && !isEncrypted(bytes) &&
         (holdsUtf16Name(bytes, "Workbook") || holdsUtf16Name(bytes, "Book"));
}

bool SpreadsheetDecoder::isEncrypted(std::string_view bytes) {
  return isCompoundFile(bytes) && holdsEncryptedPackage(bytes);
}

const std::string& SpreadsheetDecoder::encryptedMessage() { return kEncrypted; }

namespace {

// Folds only `text`, and only ASCII letters, so `prefix` must be given in lower case.
bool startsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

// Text as a csv or tsv file holds it: no byte below a space but tab, CR and LF, in the first
// 4 KiB (a multi-byte character cut at the end is no matter here).
bool looksLikeText(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 4096);
  return std::none_of(head.begin(), head.end(), [](char c) {
    // Unsigned, because a plain char may be signed: the bytes of a multi-byte character would then
    // be negative and count as control bytes.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 && b != '\t' && b != '\r' && b != '\n';
  });
}

}  // namespace

// Goes from the sure to the vague: fixed signatures at the first byte, then markup after an
// optional byte-order mark and blanks, and plain text last, as HTML and XML would pass for text
// too.
std::string SpreadsheetDecoder::whatTheBytesAre(std::string_view bytes) {
  struct Signature {
    std::string_view start;
    const char* what;
  };
  static constexpr Signature kSignatures[] = {
      {"%PDF-", "a PDF document"},
      {"\x89PNG\r\n\x1A\n", "a PNG image"},
      {"\xFF\xD8\xFF", "a JPEG image"},
      {"GIF8", "a GIF image"},
      {"{\\rtf", "an RTF document"},
      {"\x1F\x8B", "a gzip archive"},
      {"7z\xBC\xAF\x27\x1C", "a 7-Zip archive"},
      {"Rar!\x1A\x07", "a RAR archive"},
  };
  for (const Signature& signature : kSignatures) {
    if (bytes.starts_with(signature.start)) return signature.what;
  }
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n')) {
    text.remove_prefix(1);
  }
  if (startsWithFolded(text, "<!doctype html") || startsWithFolded(text, "<html"))
    return "an HTML page";
  if (text.starts_with("<?xml")) return "an XML document";
  if (looksLikeText(bytes)) return "text (a csv or tsv file is read under the extension .csv or .tsv)";
  return "";
}

namespace {

// A ZIP archive ends with its end-of-central-directory record, within the last 64 KiB and 22
// bytes: one without it was cut short (a copy or download not finished).
bool hasZipEnd(std::string_view bytes) {
  constexpr std::size_t kReach = 65535 + 22;
  // A file of 70000 bytes is searched from 4443 on, a file of up to 65557 bytes from its start.
  const std::size_t from = bytes.size() > kReach ? bytes.size() - kReach : 0;
  return bytes.substr(from).find(std::string_view("PK\x05\x06", 4)) != std::string_view::npos;
}

}  // namespace

void SpreadsheetDecoder::refuseNonPackage(std::string_view view) {
  refuseCompoundFile(view);
  if (view.empty()) throw DecodeError(SpreadsheetError::Kind::unsupportedFormat, "the file is empty");
  if (!view.starts_with("PK")) {
    // No workbook of any kind this library reads (a PDF named .xlsx): a format not supported.
    const std::string what = SpreadsheetDecoder::whatTheBytesAre(view);
    throw DecodeError(SpreadsheetError::Kind::unsupportedFormat,
                      what.empty() ? "the file is not a workbook: it is no ZIP package, as xlsx "
                                     "and ods files are"
                                   : "the file is not a workbook: it is " + what);
  }
  if (!hasZipEnd(view)) {
    throw DecodeError(SpreadsheetError::Kind::damaged,
                      "the file is cut short (a ZIP archive without its end)");
  }
}

namespace {

std::unique_ptr<detail::ZipArchive> openPackage(std::shared_ptr<const std::string> bytes) {
  // Comes before the archive is made, so that unfit input fails with a message about the file as a
  // whole.
  SpreadsheetDecoder::refuseNonPackage(*bytes);
  return std::make_unique<detail::ZipArchive>(std::move(bytes));
}

}  // namespace

void SpreadsheetDecoder::checkPackage(std::shared_ptr<const std::string> bytes) {
  openPackage(std::move(bytes));
}

namespace {

// The workbook part that the package relationships name ("_rels/.rels", officeDocument), for
// packages that keep it elsewhere than "xl/workbook.xml".
std::optional<std::string> workbookByRelationships(const detail::ZipArchive& archive) {
  const auto doc = detail::readPart(archive, "_rels/.rels");
  if (!doc) return std::nullopt;
  std::optional<std::string> found;
  detail::forEachDescendant(*doc, "Relationship", [&](pugi::xml_node rel) {
    const std::string_view type = rel.attribute("Type").value();
    // Only the end of the type is compared, because the transitional and the strict form of the
    // standard put different namespaces before it.
    if (!type.ends_with("/officeDocument")) return true;
    std::string target = rel.attribute("Target").value();
    // A target may be written from the package root, while members are looked up without the
    // leading slash: "/boek/workbook.xml" becomes "boek/workbook.xml".
    if (target.starts_with('/')) target.erase(0, 1);
    if (archive.has(target)) found = target;
    // The walk goes on while this is true, so the first target that the archive really holds wins;
    // one that names an absent member is passed over.
    return !found;
  });
  return found;
}

// The manifest's entry for `path` ("/" is the package itself), or an empty node.
pugi::xml_node manifestEntry(const pugi::xml_document& manifest, std::string_view path) {
  // Stays a null node when no entry matches. pugixml answers attribute and child calls on a null
  // node with empty results, so the callers below need no test for it.
  pugi::xml_node found;
  detail::forEachDescendant(manifest, "manifest:file-entry", [&](pugi::xml_node entry) {
    if (path == entry.attribute("manifest:full-path").value()) found = entry;
    return !found;
  });
  return found;
}

// An ods without a "mimetype" member: the manifest names the package's type.
bool manifestSaysOds(const detail::ZipArchive& archive, const std::string& odsType) {
  const auto doc = detail::readPart(archive, "META-INF/manifest.xml");
  return doc && odsType == manifestEntry(*doc, "/").attribute("manifest:media-type").value();
}

bool holdsEncryptedContent(const detail::ZipArchive& archive) {
  const auto doc = detail::readPart(archive, "META-INF/manifest.xml");
  // False at each missing step: no manifest, no entry for content.xml, or an entry without
  // encryption data.
  return doc && manifestEntry(*doc, "content.xml").child("manifest:encryption-data");
}

// An ods whose manifest marks content.xml as encrypted cannot be read without its password.
void refuseEncryptedOds(const detail::ZipArchive& archive) {
  if (holdsEncryptedContent(archive)) throw DecodeError(SpreadsheetError::Kind::encrypted, kEncrypted);
}

}  // namespace

bool SpreadsheetDecoder::isEncryptedOds(std::shared_ptr<const std::string> bytes) {
  // Spares opening an archive for bytes that cannot be one. The pointer itself must not be null.
  if (!std::string_view(*bytes).starts_with("PK")) return false;
  try {
    return holdsEncryptedContent(detail::ZipArchive(std::move(bytes)));
  } catch (const SpreadsheetError&) {
    return false;  // a damaged package says so when it is read
  }
}

namespace {

// A name or text of the package as a message can show it: control characters as "?", at
// most 80 bytes, never cut inside a UTF-8 character.
std::string shown(std::string_view text) {
  std::size_t keep = std::min<std::size_t>(text.size(), 80);
  while (keep < text.size() && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::string out;
  for (const char c : text.substr(0, keep)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  if (keep < text.size()) out += "…";
  return out;
}

// What a package that is no workbook holds instead, in words.
std::string notAWorkbook(const detail::ZipArchive& archive, const std::optional<std::string>& mimetype) {
  if (mimetype) {
    return "its mimetype is \"" + shown(*mimetype) + "\", not that of an OpenDocument spreadsheet";
  }
  const std::vector<std::string> names = archive.names();
  if (names.empty()) return "the ZIP archive holds no files";
  std::string held;
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) held += (i == 0 ? "" : ", ") + shown(names[i]);
  if (names.size() > 5) held += " and " + std::to_string(names.size() - 5) + " more";
  return "the ZIP archive holds neither an xlsx workbook (xl/workbook.xml) nor an ods (mimetype, "
         "content.xml): it holds " + held;
}

// The decoder the package is for: an ods by its mimetype (or, without one, its manifest), an
// xlsx by its workbook part.
std::unique_ptr<SpreadsheetDecoder> decoderFor(std::unique_ptr<detail::ZipArchive> archive,
                                               detail::TableSink* sink) {
  const std::string& odsType = SpreadsheetDecoder::spreadsheetExtensionMap().at("ods");
  if (archive->has("mimetype")) {
    const auto mimetype = archive->read("mimetype");
    detail::checkUtf8("mimetype", *mimetype);
    if (*mimetype == odsType) {
      refuseEncryptedOds(*archive);
      return std::make_unique<OdsDecoder>(std::move(archive), sink);
    }
    throw UnsupportedFormatError(notAWorkbook(*archive, mimetype));
  }
  if (archive->has("xl/workbook.xml")) {
    return std::make_unique<XlsxDecoder>(std::move(archive), sink);
  }
  if (auto workbook = workbookByRelationships(*archive)) {
    return std::make_unique<XlsxDecoder>(std::move(archive), sink, std::move(*workbook));
  }
  if (manifestSaysOds(*archive, odsType)) {
    refuseEncryptedOds(*archive);
    return std::make_unique<OdsDecoder>(std::move(archive), sink);
  }
  throw UnsupportedFormatError(notAWorkbook(*archive, std::nullopt));
}

}  // namespace

std::unique_ptr<SpreadsheetDecoder> SpreadsheetDecoder::decodeBytes(std::string bytes) {
  return decoderFor(openPackage(std::make_shared<const std::string>(std::move(bytes))), nullptr);
}

void detail::decodeInto(std::shared_ptr<const std::string> bytes, TableSink& sink) {
  decoderFor(openPackage(std::move(bytes)), &sink);
}

void detail::decodeInto(const ZipArchive& package, TableSink& sink) {
  decoderFor(std::make_unique<ZipArchive>(package), &sink);
}

std::shared_ptr<const detail::ZipArchive> detail::openedPackage(std::shared_ptr<const std::string> bytes) {
  auto package = openPackage(std::move(bytes));
  package->shareAmongReadings();
  return package;
}

bool detail::isEmptyRow(const std::vector<CellValue>& row) {
  for (const auto& v : row) {
    if (!std::holds_alternative<std::monostate>(v)) return false;
  }
  return true;
}

void detail::countFilledRow(SpreadsheetTable& table, const std::vector<CellValue>& row) {
  const auto count = static_cast<std::int64_t>(table.rows.size());
  if (!isEmptyRow(row) && table.maxRows < count) table.maxRows = count;
}

void detail::countFilledColumn(SpreadsheetTable& table, const std::vector<CellValue>& row,
                               const CellValue& value) {
  const auto length = static_cast<std::int64_t>(row.size());
  if (!std::holds_alternative<std::monostate>(value) && table.maxCols < length) {
    table.maxCols = length;
  }
}

void detail::normalizeTable(SpreadsheetTable& table) {
  if (table.maxRows > 0 && table.maxCols > 0 && table.maxRows * table.maxCols > detail::kMaxCells) {
    throw DecodeError("table of " + std::to_string(table.maxRows) + " rows and " +
                      std::to_string(table.maxCols) + " columns exceeds the limit of " +
                      std::to_string(detail::kMaxCells) + " cells");
  }
  const auto maxRows = static_cast<std::size_t>(table.maxRows);
  const auto maxCols = static_cast<std::size_t>(table.maxCols);
  if (maxRows == 0) {
    table.rows.clear();
  } else if (table.rows.size() > maxRows) {
    table.rows.resize(maxRows);
  }
  for (auto& row : table.rows) row.resize(maxCols);  // absent values fill up
  if (maxRows == 0) {
    table.styles.clear();
  } else if (table.styles.size() > maxRows) {
    table.styles.resize(maxRows);
  }
  for (auto& row : table.styles) row.resize(maxCols, nullptr);
  // A table with columns but no rows, or rows but no columns, is empty in both lists.
  if (maxCols == 0) {
    table.rows.clear();
    table.styles.clear();
  }
}

std::int32_t detail::letterOnly(std::int32_t code) {
  if (code >= 65 && code <= 90) return code;
  if (code >= 97 && code <= 122) return code - 32;
  return 0;
}

std::int64_t lettersToNumeric(std::string_view letters) {
  std::int64_t sum = 0;
  std::int64_t weight = 1;
  // Runs from the last letter, whose weight is 1, to the left: "AB" gives 2 * 1 + 1 * 26 = 28.
  for (auto it = letters.rbegin(); it != letters.rend(); ++it) {
    const char c = *it;
    std::int64_t digit = 1;
    if (c >= 'A' && c <= 'Z') digit = c - 'A' + 1;
    if (c >= 'a' && c <= 'z') digit = c - 'a' + 1;
    // Tested before multiplying. A weight of at most INT64_MAX / 27 leaves room for digit * weight
    // and for the next weight. Thirteen letters still fit; the fourteenth has weight 26^13 and
    // gives INT64_MAX.
    if (weight > INT64_MAX / 27 || sum > INT64_MAX - digit * weight) return INT64_MAX;
    sum += digit * weight;
    weight *= 26;
  }
  return sum;
}

std::pair<std::int64_t, std::int64_t> cellCoordsFromCellId(std::string_view cellId) {
  // The usual form: up to three upper-case letterRun, then the row's digits.
  std::size_t letterRun = 0;
  std::int64_t column = 0;
  while (letterRun < cellId.size() && letterRun < 4 && cellId[letterRun] >= 'A' &&
         cellId[letterRun] <= 'Z') {
    column = column * 26 + (cellId[letterRun] - 'A' + 1);
    ++letterRun;
  }
  if (letterRun < 4 && letterRun < cellId.size()) {
    std::int64_t row = 0;
    std::size_t i = letterRun;
    while (i < cellId.size() && i - letterRun < 18 && cellId[i] >= '0' && cellId[i] <= '9') {
      row = row * 10 + (cellId[i] - '0');
      ++i;
    }
    if (i == cellId.size()) return {column, row};
  }
  // The letters are gathered from anywhere in the reference; the row part starts after as
  // many code points as there are letters.
  char small[16];
  std::string large;
  std::size_t letterCount = 0;
  for (const char ch : cellId) {
    const auto b = static_cast<unsigned char>(ch);
    const std::int32_t code = detail::letterOnly(b < 0x80 ? b : 0);
    if (code == 0) continue;
    if (letterCount < sizeof small) {
      small[letterCount] = static_cast<char>(code);
    } else {
      if (large.empty()) large.assign(small, sizeof small);
      large += static_cast<char>(code);
    }
    ++letterCount;
  }
  std::size_t cut = cellId.size();
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < cellId.size(); ++i) {
    if ((static_cast<unsigned char>(cellId[i]) & 0xC0) == 0x80) continue;
    if (codePoints == letterCount) {
      cut = i;
      break;
    }
    ++codePoints;
  }
  const std::string_view letters =
      letterCount <= sizeof small ? std::string_view(small, letterCount) : std::string_view(large);
  const auto row = detail::parseInteger(cellId.substr(cut));
  if (!row) {
    throw DecodeError("cell reference \"" + std::string(cellId) + "\" has no row number");
  }
  return {lettersToNumeric(letters), *row};
}

}  // namespace duvo
