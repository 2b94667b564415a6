/*
 * Turns a ZIP package whose manifest marks parts as encrypted into an ordinary package held in
 * memory. The manifest drives everything: each entry with encryption data gives a `Method`, from
 * which a key is derived with the password, and the part is decrypted, checked, stripped of
 * padding and inflated. The results, a manifest without its encryption data and the untouched
 * parts are then written to a new archive of stored members. No state is kept between calls, so
 * each password tried parses the manifest and derives its keys anew. A wrong password comes back
 * as an empty string, while damage, unsupported methods and exceeded limits are thrown.
 */
#include "pkg_spreadsheet/decoder/crypto/odf_encryption.h"

#include <pugixml.hpp>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/decoder/crypto/primitives.h"
#include "pkg_spreadsheet/password.h"
#include "pkg_spreadsheet/decoder/detail/limits.h"
#include "pkg_spreadsheet/decoder/detail/xml.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"

namespace duvo::detail {

using crypto::Hash;
using crypto::Secret;

namespace {

constexpr std::string_view kManifest = "META-INF/manifest.xml";

// An attribute of the manifest's namespace, whatever prefix the file gives it.
const char* attr(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view name = a.name();
    const std::size_t colon = name.find(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local) return a.value();
  }
  // An absent attribute gives "", never null, so callers compare or copy the result without a
  // check but cannot tell absent from empty.
  return "";
}

// Matches by local name as `attr` does. When no child matches, the null node returned has no
// attributes, so `attr` on it gives "": a missing algorithm element therefore ends in `methodOf`
// as "an unnamed cipher".
pugi::xml_node child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c : node.children()) {
    const std::string_view name = c.name();
    const std::size_t colon = name.find(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local) return c;
  }
  return {};
}

// Looks only at the direct children of the top-level elements. `f` may remove `data` from its
// entry, as the loops walk the entries and not the entry's own children.
template <class F>
void forEachEncryptedEntry(const pugi::xml_document& manifest, F f) {
  for (pugi::xml_node root : manifest.children()) {
    for (pugi::xml_node entry : root.children()) {
      const std::string_view name = entry.name();
      if (!name.ends_with("file-entry")) continue;
      if (const pugi::xml_node data = child(entry, "encryption-data")) f(entry, data);
    }
  }
}

// Nothing means that the archive has no manifest; one that does not parse throws instead.
// load_buffer copies the bytes, so the document outlives `bytes`.
std::optional<pugi::xml_document> manifestOf(const ZipArchive& archive) {
  const auto bytes = archive.read(std::string(kManifest));
  if (!bytes) return std::nullopt;
  std::optional<pugi::xml_document> doc(std::in_place);
  if (!doc->load_buffer(bytes->data(), bytes->size())) throw DecodeError(std::string(kManifest) + ": the manifest does not parse");
  return doc;
}

[[noreturn]] void unsupported(const std::string& what) {
  throw DecodeError(SpreadsheetError::Kind::unsupportedEncryption,
                    "the file is encrypted with " + what + ", which this library does not read");
}

std::string bytesOf(pugi::xml_node node, std::string_view name, const std::string& part) {
  auto bytes = crypto::base64(attr(node, name));
  if (!bytes) throw DecodeError(std::string(kManifest) + ": " + part + ": " + std::string(name) + " is no base64");
  return *bytes;
}

// A raw deflate stream, inflated within the archive's bounds.
std::string inflated(std::string_view deflated, const std::string& part) {
  // The bound grows with the compressed size, but a small part still gets the whole free allowance
  // and no part gets more than the member limit.
  const std::uint64_t bound = std::min<std::uint64_t>(
      kMaxMemberSize, std::max<std::uint64_t>(kFreeInflation, kMaxInflation * deflated.size()));
  z_stream z{};
  // Negative window bits select raw deflate: no zlib header is expected and no trailing checksum
  // is verified, which is why `decryptedOdsPackage` compares sizes afterwards.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  std::string out;
  char chunk[65536];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR lands here too, as when the input is empty and inflate can make no progress.
    // Each throw needs its own inflateEnd, since nothing else frees the stream.
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&z);
      throw DecodeError(part + ": the decrypted part does not inflate");
    }
    out.append(chunk, sizeof chunk - z.avail_out);
    // Tested after each chunk, so the output passes the bound by at most 64 KiB before it is
    // refused.
    if (out.size() > bound) {
      inflateEnd(&z);
      throw DecodeError(SpreadsheetError::Kind::overLimit, part + ": the part inflates beyond " + std::to_string(bound) + " bytes");
    }
    // Input used up with room left in the chunk means that the stream stopped before its end. A
    // full chunk proves nothing, because zlib may still hold output, so the loop goes round once
    // more.
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      throw DecodeError(part + ": the decrypted part is cut short");
    }
  }
  inflateEnd(&z);
  return out;
}

// How one part is encrypted. The salt, iv and checksum are raw bytes, already decoded from the
// manifest's base64.
struct Method {
  Hash startKey = Hash::sha256;
  std::size_t keySize = 32;
  std::uint32_t iterations = 0;
  std::string salt, iv, checksum;
  Hash checksumHash = Hash::sha256;
};

// The cipher, derivation and hash names are judged before any number or base64 is read, so a file
// using another method is reported as unsupported rather than as damaged.
Method methodOf(pugi::xml_node data, const std::string& part) {
  Method m;
  const pugi::xml_node algorithm = child(data, "algorithm");
  const pugi::xml_node start = child(data, "start-key-generation");
  const pugi::xml_node derivation = child(data, "key-derivation");
  const std::string_view cipher = attr(algorithm, "algorithm-name");
  if (cipher == "Blowfish CFB") unsupported("Blowfish (an OpenDocument file of before 2012)");
  if (cipher != "http://www.w3.org/2001/04/xmlenc#aes256-cbc")
    unsupported(cipher.empty() ? std::string("an unnamed cipher") : std::string(cipher));
  const std::string_view kdf = attr(derivation, "key-derivation-name");
  if (kdf != "PBKDF2") unsupported(kdf.empty() ? std::string("an unnamed key derivation") : std::string(kdf));
  // A missing element means SHA1, but an element present without a name gives "" and is refused
  // below.
  const std::string_view startName = start ? attr(start, "start-key-generation-name") : "SHA1";
  if (startName == "http://www.w3.org/2000/09/xmldsig#sha256" || startName == "http://www.w3.org/2001/04/xmlenc#sha256") {
    m.startKey = Hash::sha256;
  } else if (startName == "SHA1" || startName == "http://www.w3.org/2000/09/xmldsig#sha1") {
    m.startKey = Hash::sha1;
  } else {
    unsupported("the start key " + std::string(startName));
  }
  const std::string_view checksum = attr(data, "checksum-type");
  if (checksum == "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k") {
    m.checksumHash = Hash::sha256;
  } else if (checksum == "SHA1/1K" || checksum == "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha1-1k") {
    m.checksumHash = Hash::sha1;
  } else {
    unsupported("the checksum " + std::string(checksum.empty() ? "(unnamed)" : checksum));
  }
  const std::string_view iterations = attr(derivation, "iteration-count");
  const std::string_view keySize = attr(derivation, "key-size");
  // Nine digits at most keep the value within 32 bits (999,999,999 fits), so neither stoul nor the
  // cast can overflow. Signs, spaces and zero are refused.
  auto number = [&](std::string_view text, std::uint32_t most, std::uint32_t absent) -> std::uint32_t {
    if (text.empty()) return absent;
    if (text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      throw DecodeError(std::string(kManifest) + ": " + part + ": a key derivation number is none");
    const auto n = static_cast<std::uint32_t>(std::stoul(std::string(text)));
    if (n == 0 || n > most) throw DecodeError(std::string(kManifest) + ": " + part + ": a key derivation number is out of range");
    return n;
  };
  m.iterations = number(iterations, 10'000'000, 1024);
  // An absent key size counts as 16 bytes, so it is refused on the next line as a key of 128 bits.
  m.keySize = number(keySize, 32, 16);
  if (m.keySize != 32) unsupported("AES with a key of " + std::to_string(m.keySize * 8) + " bits");
  m.salt = bytesOf(derivation, "salt", part);
  m.iv = bytesOf(algorithm, "initialisation-vector", part);
  m.checksum = bytesOf(data, "checksum", part);
  return m;
}

// The part decrypted (still deflated), or nothing when its checksum says the key is wrong.
std::optional<std::string> decryptPart(const std::string& encrypted, const Method& m, std::string_view password,
                                       const std::string& part) {
  // The password is hashed first, and that digest, not the password, goes into PBKDF2. The
  // derivation uses SHA-1 whatever hash made the start key.
  Secret start(crypto::digest(m.startKey, {password}));
  Secret key(crypto::pbkdf2(Hash::sha1, start.bytes(), m.salt, m.iterations, m.keySize));
  // CBC works on whole blocks of 16 bytes and needs an initialisation vector of one block.
  if (encrypted.size() % 16 != 0 || m.iv.size() != 16) throw DecodeError(part + ": the encrypted part is cut short");
  std::string plain = crypto::aesCbcDecrypt(key.bytes(), m.iv, encrypted);
  // The checksum covers the first kilobyte of the decrypted part, with its padding.
  const std::string sum = crypto::digest(m.checksumHash, {std::string_view(plain).substr(0, 1024)});
  // Compared before the padding is looked at: with a wrong key the last byte is noise, and the
  // padding check would report damage instead of a wrong password.
  if (!crypto::sameBytes(sum, m.checksum)) return std::nullopt;
  // The last byte counts the padding, itself included: 4096 bytes ending in the value 5 leave
  // 4091. A whole block of padding is allowed, none at all is not.
  const std::size_t pad = plain.empty() ? 0 : static_cast<unsigned char>(plain.back());
  if (pad == 0 || pad > 16 || pad > plain.size()) throw DecodeError(part + ": the decrypted part ends in no padding");
  plain.resize(plain.size() - pad);
  return plain;
}

// A ZIP archive written to memory from members held in memory, each stored.
std::string storedArchive(const std::deque<std::pair<std::string, std::string>>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::bad_alloc();
  // The archive takes over one reference and drops it when closed or discarded. This extra one
  // keeps the buffer alive so that the result can be read back after zip_close.
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!zip) {
    zip_source_free(buffer);
    throw std::runtime_error("cannot write an archive in memory");
  }
  for (const auto& [name, bytes] : members) {
    // The final 0 leaves the bytes with the caller and makes no copy: libzip reads them during
    // zip_close, so `members` must stay unchanged until then.
    zip_source_t* data = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = data ? zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // zip_file_add owns the source once it succeeds, so it is freed here only after a failure.
      if (data) zip_source_free(data);
      zip_discard(zip);
      zip_source_free(buffer);
      throw std::runtime_error("cannot write an archive in memory");
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The members are actually written here. A failed close leaves the archive open, hence the
  // discard.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    zip_source_free(buffer);
    throw std::runtime_error("cannot write an archive in memory");
  }
  std::string out;
  zip_stat_t stat;
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      out.resize(static_cast<std::size_t>(size));
      zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    }
    zip_source_close(buffer);
  }
  (void)stat;
  zip_source_free(buffer);
  return out;
}

}  // namespace

// Derives no key, so the caller can learn whether a password is needed before asking for one. A
// package without a manifest counts as not encrypted.
bool holdsEncryptedParts(const ZipArchive& archive) {
  const auto manifest = manifestOf(archive);
  if (!manifest) return false;
  bool found = false;
  forEachEncryptedEntry(*manifest, [&](pugi::xml_node, pugi::xml_node) { found = true; });
  return found;
}

// The "" for a wrong password is what makes `withPasswords` ask again; an exception ends the tries
// at once.
std::string decryptedOdsPackage(const ZipArchive& archive, std::string_view password) {
  auto manifest = manifestOf(archive);
  if (!manifest) return {};
  struct Encrypted {
    std::string part;
    Method method;
    std::string size;  ///< the inflated size the manifest gives, or ""
  };
  // Every entry's method is read before any key is derived, so one unsupported part refuses the
  // file early. The strings are copies and stay valid when the manifest is edited below.
  std::vector<Encrypted> encrypted;
  forEachEncryptedEntry(*manifest, [&](pugi::xml_node entry, pugi::xml_node data) {
    const std::string part = attr(entry, "full-path");
    encrypted.push_back({part, methodOf(data, part), attr(entry, "size")});
  });
  // Each part has a key of its own: LibreOffice's six parts cost 600,000 iterations. A file
  // that asks for far more costs seconds for nothing.
  constexpr std::uint64_t kMostIterations = 10'000'000;
  // Summed in 64 bits: each entry may ask for 10,000,000, and 430 of those would overflow 32. Two
  // parts of 6,000,000 each pass their own check but are refused together.
  std::uint64_t iterations = 0;
  for (const Encrypted& e : encrypted) iterations += e.method.iterations;
  if (iterations > kMostIterations)
    throw DecodeError(SpreadsheetError::Kind::overLimit,
                      std::string(kManifest) + ": the parts' keys ask for " + std::to_string(iterations) +
                          " iterations, beyond the limit of " + std::to_string(kMostIterations));
  // content.xml first: its checksum tells a wrong password, before any other part is opened.
  std::stable_sort(encrypted.begin(), encrypted.end(),
                   [](const auto& a, const auto& b) { return a.part == "content.xml" && b.part != "content.xml"; });
  std::deque<std::pair<std::string, std::string>> members;
  std::vector<std::string> done;
  bool first = true;
  for (const auto& [part, method, size] : encrypted) {
    const auto bytes = archive.read(part);
    if (!bytes) continue;  // a manifest entry without its part: the decoder says what is missing
    auto plain = decryptPart(*bytes, method, password, part);
    if (!plain) {
      // Only the first part found can say that the password is wrong. Once one part has passed its
      // checksum the password is proven, so a later mismatch is damage.
      if (first) return {};
      throw DecodeError(part + ": the decrypted part fails its checksum: it was changed or is damaged");
    }
    first = false;
    members.emplace_back(part, inflated(*plain, part));
    wipe(*plain);
    // Raw deflate data carries no checksum: the size the manifest gives tells a change after
    // the first kilobyte.
    if (!size.empty() && size != std::to_string(members.back().second.size()))
      throw DecodeError(part + ": the decrypted part is not the size the manifest gives: it was changed or is damaged");
    done.push_back(part);
  }
  // The manifest without its encryption, and every part that was not encrypted as it is.
  forEachEncryptedEntry(*manifest, [](pugi::xml_node entry, pugi::xml_node data) { entry.remove_child(data); });
  // pugixml may hand over the text in several pieces, so each write appends.
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  manifest->save(writer, "", pugi::format_raw);
  std::deque<std::pair<std::string, std::string>> all;
  for (const std::string& name : archive.names()) {
    // OpenDocument wants the mimetype as the first member, uncompressed, so it goes to the front
    // wherever the archive had it.
    if (name == "mimetype") all.emplace_front(name, archive.read(name).value_or(""));
  }
  // The other members keep the archive's order, and names ending in a slash, which are folders,
  // are dropped.
  for (const std::string& name : archive.names()) {
    if (name == "mimetype") continue;
    if (name == kManifest) {
      all.emplace_back(name, writer.text);
    } else if (std::find(done.begin(), done.end(), name) != done.end()) {
      for (auto& member : members)
        if (member.first == name) all.emplace_back(name, std::move(member.second));
    } else if (!name.ends_with("/")) {
      all.emplace_back(name, archive.read(name).value_or(""));
    }
  }
  std::string out = storedArchive(all);
  // Wiped only after the archive is written, as `storedArchive` reads straight from these strings.
  // The returned package still holds the decrypted content.
  for (auto& member : all) wipe(member.second);
  return out;
}

}  // namespace duvo::detail
