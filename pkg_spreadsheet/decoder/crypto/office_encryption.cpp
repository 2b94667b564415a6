/*
 * Reads the encryption header of a password-protected Office package and decrypts the package with
 * a given password. The constructor parses the header into an XML form (Agile) or a binary one
 * (Standard), or throws; once it returns, exactly one of _agile and _standard is set, and open
 * picks its path by that. Both paths hash salt and password many times, derive a key and test it
 * on the stored verifier before they touch the EncryptedPackage stream. A verifier that does not
 * match gives an empty result, broken data a DecodeError. open changes no member, so it can be
 * called again with another password.
 */
#include "pkg_spreadsheet/decoder/crypto/office_encryption.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/decoder/crypto/primitives.h"
#include "pkg_spreadsheet/password.h"

namespace duvo::detail {

using crypto::Hash;
using crypto::Secret;

namespace {

// Being noreturn, it lets callers use a value right after its check, as attributeBytes does with
// *bytes.
[[noreturn]] void damaged(const std::string& what) {
  throw DecodeError("the file's encryption header is damaged: " + what);
}

[[noreturn]] void unsupported(const std::string& what) {
  throw DecodeError(SpreadsheetError::Kind::unsupportedEncryption,
                    "the file is encrypted with " + what + ", which this library does not read");
}

// Checks the bounds itself, so header fields can be read before the header's total size is known
// to suffice. The bytes 04 00 02 00 give 0x00020004. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended over the higher ones.
std::uint32_t le32(std::string_view b, std::size_t at) {
  if (at + 4 > b.size()) damaged("it is cut short");
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// The inverse of le32: 1 becomes 01 00 00 00. The key derivation hashes its counters in this form,
// so the byte order must not depend on the machine.
std::string le32Bytes(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
  return out;
}

std::string utf16le(std::string_view utf8) {
  // The password as UTF-16LE code units, as the key derivation hashes it.
  std::string out;
  // The lead byte gives the length n of the sequence and its top bits; each following byte adds
  // six more. E2 82 AC starts with c = 2 and n = 3 and ends as 0x20AC, written as AC 20.
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    std::uint32_t c = b;
    std::size_t n = 1;
    if (b >= 0xF0) { c = b & 0x07; n = 4; }
    else if (b >= 0xE0) { c = b & 0x0F; n = 3; }
    else if (b >= 0xC0) { c = b & 0x1F; n = 2; }
    // A sequence cut off by the end of the password is shortened to the bytes left, so the loop
    // below never reads past them.
    if (i + n > utf8.size()) n = utf8.size() - i;
    for (std::size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    auto unit = [&out](std::uint32_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8 & 0xFF);
    };
    // Code points above 0xFFFF take two units. For 0x1F600 the rest is 0xF600, which gives 0xD83D
    // and then 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 | (c >> 10));
      unit(0xDC00 | (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// The key of a block: the hash truncated to the key's size, or filled up with 0x36.
std::string sized(std::string bytes, std::size_t size, char fill = '\x36') {
  // A 64-byte hash is cut to 32 for a 256-bit key, while a 20-byte one gets 12 fill bytes. Callers
  // that compare hashes pass a fill of zero instead.
  bytes.resize(size, fill);
  return bytes;
}

// EncryptedPackage: the package's size (8 bytes), then the encrypted bytes.
std::uint64_t packageSize(std::string_view stream) {
  // Must come before the subtraction below, which would wrap around for a stream shorter than 8
  // bytes.
  if (stream.size() < 8) throw DecodeError("the file's encrypted package is cut short");
  const std::uint64_t size = le32(stream, 0) | static_cast<std::uint64_t>(le32(stream, 4)) << 32;
  // The size comes from the file. Bounding it by the bytes present also bounds what open reserves
  // for the result.
  if (size > stream.size() - 8) throw DecodeError("the file's encrypted package is cut short");
  return size;
}

}  // namespace

struct OfficeEncryption::Agile {
  // The header describes two of these: keyData for the package and its integrity check, key for
  // what the password unlocks. Their hashes, salts and key sizes may differ, so open must not mix
  // them.
  struct Cipher {
    std::size_t saltSize = 0, blockSize = 0, keyBits = 0, hashSize = 0;
    Hash hash = Hash::sha1;
    std::string salt;
  };
  Cipher keyData;
  Cipher key;  ///< the password key encryptor's
  std::uint32_t spinCount = 0;
  std::string verifierInput, verifierValue, keyValue;
  // Set together or not at all, since the constructor throws when only one of the two attributes
  // is there.
  std::optional<std::string> hmacKey, hmacValue;
};

// Has no hash or spin count of its own: open uses SHA-1 and a fixed number of rounds for this
// form.
struct OfficeEncryption::Standard {
  std::size_t keyBytes = 16;
  std::string salt, verifier, verifierHash;
};

namespace {

std::string attributeBytes(pugi::xml_node node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) damaged(std::string("no ") + name);
  auto bytes = crypto::base64(a.value());
  if (!bytes) damaged(std::string(name) + " is no base64");
  return *bytes;
}

// Takes plain decimal digits only, with no sign or space. At most nine of them keep std::stoul
// from overflowing before the value is compared with `most`.
std::size_t attributeNumber(pugi::xml_node node, const char* name, std::size_t most) {
  const pugi::xml_attribute a = node.attribute(name);
  const std::string_view text = a.value();
  if (!a || text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    damaged(std::string(name) + " is no number");
  const std::size_t n = std::stoul(std::string(text));
  if (n > most) damaged(std::string(name) + " is out of range");
  return n;
}

// A missing node or attribute reads as an empty string in pugixml, so it ends in one of the
// "unnamed" messages here. Algorithm, mode and hash are settled before the numbers, so that an
// unknown cipher is reported as unsupported and not as damaged for its sizes.
OfficeEncryption::Agile::Cipher cipherOf(pugi::xml_node node) {
  OfficeEncryption::Agile::Cipher c;
  const std::string algorithm = node.attribute("cipherAlgorithm").value();
  const std::string chaining = node.attribute("cipherChaining").value();
  const std::string hash = node.attribute("hashAlgorithm").value();
  if (algorithm != "AES") unsupported(algorithm.empty() ? std::string("an unnamed cipher") : algorithm + " (agile encryption)");
  if (chaining != "ChainingModeCBC") unsupported("AES in " + (chaining.empty() ? std::string("an unnamed mode") : chaining));
  const auto h = crypto::hashNamed(hash);
  if (!h) unsupported("the hash " + (hash.empty() ? std::string("(unnamed)") : hash));
  c.hash = *h;
  c.saltSize = attributeNumber(node, "saltSize", 64);
  c.blockSize = attributeNumber(node, "blockSize", 64);
  c.keyBits = attributeNumber(node, "keyBits", 512);
  c.hashSize = attributeNumber(node, "hashSize", 64);
  // open cuts all data to multiples of 16 and uses blockSize as the length of its initialisation
  // vectors, so no other value may pass.
  if (c.blockSize != 16) damaged("an AES block size of " + std::to_string(c.blockSize));
  if (c.keyBits != 128 && c.keyBits != 192 && c.keyBits != 256) damaged("an AES key of " + std::to_string(c.keyBits) + " bits");
  c.salt = attributeBytes(node, "saltValue");
  if (c.salt.size() < 1) damaged("an empty salt");
  return c;
}

}  // namespace

// Keeps a reference to the file, which must outlive this object because open reads the package
// stream through it.
OfficeEncryption::OfficeEncryption(const CompoundFile& file) : _file(file) {
  auto info = file.stream("EncryptionInfo");
  if (!info) damaged("there is no EncryptionInfo stream");
  _info = std::move(*info);
  const std::uint32_t version = le32(_info, 0);
  // The low half is the major version, the high half the minor: 04 00 04 00 is 4.4, the XML form,
  // and 03 00 02 00 is 3.2, the binary one.
  const std::uint16_t major = version & 0xFFFF;
  const std::uint16_t minor = version >> 16;
  if (major == 4 && minor == 4) {
    pugi::xml_document doc;
    // The XML starts after 8 bytes, of which only the version is looked at. A stream with nothing
    // behind them is refused before its length is computed.
    if (_info.size() <= 8 || !doc.load_buffer(_info.data() + 8, _info.size() - 8)) damaged("its XML does not parse");
    const pugi::xml_node encryption = doc.child("encryption");
    if (!encryption) damaged("no encryption element");
    _agile = std::make_unique<Agile>();
    _agile->keyData = cipherOf(encryption.child("keyData"));
    pugi::xml_node encryptedKey;
    for (pugi::xml_node e : encryption.child("keyEncryptors").children("keyEncryptor")) {
      if (std::string_view(e.attribute("uri").value()) == "http://schemas.microsoft.com/office/2006/keyEncryptor/password") {
        for (pugi::xml_node k : e.children()) {
          const std::string_view name = k.name();
          // The namespace prefix is the file's choice, so "p:encryptedKey" counts as well as the
          // bare name. Should there be several, the last one is used.
          if (name == "encryptedKey" || name.ends_with(":encryptedKey")) encryptedKey = k;
        }
      }
    }
    if (!encryptedKey) unsupported("a certificate (no password key encryptor)");
    _agile->key = cipherOf(encryptedKey);
    _agile->spinCount = static_cast<std::uint32_t>(attributeNumber(encryptedKey, "spinCount", 10'000'000));
    _agile->verifierInput = attributeBytes(encryptedKey, "encryptedVerifierHashInput");
    _agile->verifierValue = attributeBytes(encryptedKey, "encryptedVerifierHashValue");
    _agile->keyValue = attributeBytes(encryptedKey, "encryptedKeyValue");
    const pugi::xml_node integrity = encryption.child("dataIntegrity");
    if (integrity) {
      _agile->hmacKey = attributeBytes(integrity, "encryptedHmacKey");
      _agile->hmacValue = attributeBytes(integrity, "encryptedHmacValue");
    }
    return;
  }
  if ((major == 3 || major == 4) && minor == 3) unsupported("an extensible encryption");
  if (!((major == 2 || major == 3 || major == 4) && minor == 2)) {
    unsupported(major == 1 && minor == 1 ? std::string("RC4") : "an encryption of version " + std::to_string(major) + "." + std::to_string(minor));
  }
  // Standard encryption: flags, the header's size and the header, then the verifier.
  const std::uint32_t flags = le32(_info, 4);
  // The header begins at offset 12, after version, flags and this size. The fields read below end
  // at offset 32, well inside the minimum of 32 header bytes.
  const std::uint32_t headerSize = le32(_info, 8);
  if (headerSize < 32 || headerSize > _info.size()) damaged("its header's size is out of range");
  const std::uint32_t algorithm = le32(_info, 12 + 8);
  const std::uint32_t hashAlgorithm = le32(_info, 12 + 12);
  const std::uint32_t keyBits = le32(_info, 12 + 16);
  if ((flags & 0x10) != 0) unsupported("an external encryption");
  if (algorithm == 0x6801 || (flags & 0x20) == 0) unsupported("RC4 (CryptoAPI)");
  // Zero is let through for the algorithm, as for the hash below; the key's length is taken from
  // keyBits and not from the algorithm.
  if (algorithm != 0x660E && algorithm != 0x660F && algorithm != 0x6610 && algorithm != 0)
    unsupported("the algorithm 0x" + [&] { char b[9]; std::snprintf(b, sizeof b, "%X", algorithm); return std::string(b); }());
  if (hashAlgorithm != 0x8004 && hashAlgorithm != 0) unsupported("a hash other than SHA-1");
  if (keyBits != 128 && keyBits != 192 && keyBits != 256) damaged("an AES key of " + std::to_string(keyBits) + " bits");
  _standard = std::make_unique<Standard>();
  _standard->keyBytes = keyBits / 8;
  // The verifier follows the header. With a header of 140 bytes, `at` is 152: the salt's size is
  // there, the salt at 156, the verifier at 172, four skipped bytes at 188 and the verifier's hash
  // at 192 up to 224.
  const std::size_t at = 12 + static_cast<std::size_t>(headerSize);
  const std::uint32_t saltSize = le32(_info, at);
  if (saltSize != 16 || at + 4 + 16 + 16 + 4 + 32 > _info.size()) damaged("its verifier is cut short");
  _standard->salt = _info.substr(at + 4, 16);
  _standard->verifier = _info.substr(at + 20, 16);
  _standard->verifierHash = _info.substr(at + 40, 32);
}

// Defined here, where Agile and Standard are complete, because the unique_ptr members need that to
// delete them.
OfficeEncryption::~OfficeEncryption() = default;

std::string OfficeEncryption::open(std::string_view password) const {
  Secret wide(utf16le(password));
  if (_standard) {
    const Standard& s = *_standard;
    Secret h(crypto::digest(Hash::sha1, {s.salt, wide.bytes()}));
    // The counter goes before the previous hash in each round, but the block number goes after it
    // in the final step. Swapping either order gives another key and rejects every password.
    for (std::uint32_t i = 0; i < 50000; ++i) h.bytes() = crypto::digest(Hash::sha1, {le32Bytes(i), h.bytes()});
    Secret final(crypto::digest(Hash::sha1, {h.bytes(), le32Bytes(0)}));
    // The 20 bytes of the hash are XORed into the start of two 64-byte pads, whose remaining 44
    // bytes keep their fill. Hashing both pads gives 40 bytes, enough for the longest key of 32.
    std::string inner(64, '\x36'), outer(64, '\x5c');
    for (std::size_t i = 0; i < final.bytes().size(); ++i) {
      inner[i] = static_cast<char>(inner[i] ^ final.bytes()[i]);
      outer[i] = static_cast<char>(outer[i] ^ final.bytes()[i]);
    }
    Secret x(crypto::digest(Hash::sha1, {inner}) + crypto::digest(Hash::sha1, {outer}));
    wipe(inner);
    wipe(outer);
    Secret key(x.bytes().substr(0, s.keyBytes));
    const std::string verifier = crypto::aesEcbDecrypt(key.bytes(), s.verifier);
    const std::string verifierHash = crypto::aesEcbDecrypt(key.bytes(), s.verifierHash);
    // A SHA-1 hash has 20 bytes but is stored encrypted in two whole blocks, so the last 12 of the
    // 32 are padding.
    if (!crypto::sameBytes(crypto::digest(Hash::sha1, {verifier}), verifierHash.substr(0, 20))) return {};
    auto stream = _file.stream("EncryptedPackage");
    if (!stream) throw DecodeError("the file has no EncryptedPackage stream");
    const std::uint64_t size = packageSize(*stream);
    const std::string_view body = std::string_view(*stream).substr(8);
    // A tail that fills no block cannot be decrypted. If the stated size is 100 and the body has
    // just 100 bytes, only 96 come out and the next check throws.
    std::string package = crypto::aesEcbDecrypt(key.bytes(), body.substr(0, body.size() / 16 * 16));
    if (package.size() < size) throw DecodeError("the file's encrypted package is cut short");
    package.resize(static_cast<std::size_t>(size));
    return package;
  }

  const Agile& a = *_agile;
  const Agile::Cipher& k = a.key;
  Secret h(crypto::digest(k.hash, {k.salt, wide.bytes()}));
  for (std::uint32_t i = 0; i < a.spinCount; ++i) h.bytes() = crypto::digest(k.hash, {le32Bytes(i), h.bytes()});
  // One password hash serves several purposes: each block constant leads to a different key. The
  // constants are passed as C strings, which works because none of them contains a zero byte.
  auto blockKey = [&](std::string_view block) {
    return Secret(sized(crypto::digest(k.hash, {h.bytes(), block}), k.keyBits / 8));
  };
  const std::string iv = sized(k.salt, k.blockSize);
  // `keep` drops the padding that fills the last block: a 20-byte hash is stored as 32 bytes and
  // cut back to 20.
  auto decrypt = [&](const Secret& key, const std::string& data, std::size_t keep) {
    std::string out = crypto::aesCbcDecrypt(key.bytes(), iv, data.substr(0, data.size() / 16 * 16));
    if (out.size() < keep) damaged("a key or verifier is cut short");
    out.resize(keep);
    return out;
  };
  const std::string input = decrypt(blockKey("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79"), a.verifierInput, k.saltSize);
  const std::string value = decrypt(blockKey("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e"), a.verifierValue, k.hashSize);
  if (!crypto::sameBytes(sized(crypto::digest(k.hash, {input}), k.hashSize, '\0'), value)) return {};
  // The password's key only unlocks this one, which decrypts the package. Its length therefore
  // follows keyData and not the password encryptor.
  Secret key(decrypt(blockKey("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6"), a.keyValue, a.keyData.keyBits / 8));

  auto stream = _file.stream("EncryptedPackage");
  if (!stream) throw DecodeError("the file has no EncryptedPackage stream");
  const Agile::Cipher& d = a.keyData;
  // Its integrity: an HMAC of the whole stream, with a key and value kept encrypted.
  if (a.hmacKey && a.hmacValue) {
    // Here the vectors derive from keyData's salt and a constant for each item, unlike the single
    // salt-based vector used for the password's values.
    auto ivOf = [&](std::string_view block) { return sized(crypto::digest(d.hash, {d.salt, block}), d.blockSize); };
    auto open = [&](const std::string& data, std::string_view block) {
      std::string out = crypto::aesCbcDecrypt(key.bytes(), ivOf(block), data.substr(0, data.size() / 16 * 16));
      if (out.size() < d.hashSize) damaged("its integrity check is cut short");
      out.resize(d.hashSize);
      return out;
    };
    Secret hmacKey(open(*a.hmacKey, "\x5f\xb2\xad\x01\x0c\xb9\xe1\xf6"));
    const std::string expected = open(*a.hmacValue, "\xa0\x67\x7f\x02\xb2\x2c\x84\x33");
    // Covers the 8 size bytes too, so this runs on the whole stream before the size is read from
    // it.
    const std::string actual = sized(crypto::hmac(d.hash, hmacKey.bytes(), *stream), d.hashSize, '\0');
    if (!crypto::sameBytes(actual, expected))
      throw DecodeError("the file's encrypted package fails its integrity check: it was changed or is damaged");
  }
  const std::uint64_t size = packageSize(*stream);
  const std::string_view body = std::string_view(*stream).substr(8);
  constexpr std::size_t kSegment = 4096;
  std::string package;
  package.reserve(static_cast<std::size_t>(size));
  // Each 4096-byte segment is decrypted on its own, with a vector made from the salt and its
  // number. For a size of 5000, segment 0 gives 4096 bytes and segment 1 at least 904, stored as
  // 912; the 5008 bytes are then cut to 5000.
  for (std::uint32_t segment = 0; package.size() < size; ++segment) {
    const std::size_t from = static_cast<std::size_t>(segment) * kSegment;
    if (from >= body.size()) throw DecodeError("the file's encrypted package is cut short");
    std::string_view piece = body.substr(from, kSegment);
    piece = piece.substr(0, piece.size() / 16 * 16);
    if (piece.empty()) throw DecodeError("the file's encrypted package is cut short");
    const std::string segmentIv = sized(crypto::digest(d.hash, {d.salt, le32Bytes(segment)}), d.blockSize);
    package += crypto::aesCbcDecrypt(key.bytes(), segmentIv, piece);
  }
  package.resize(static_cast<std::size_t>(size));
  return package;
}

}  // namespace duvo::detail
