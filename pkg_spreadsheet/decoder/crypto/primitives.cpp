/*
 * Wraps Mbed TLS for hashing, key derivation, AES decryption and base64, and holds the helpers
 * that overwrite and compare secret bytes. Contexts live in small structs whose destructors free
 * them, so a function may throw after setting one up. The AES functions check the length of data
 * and key first, and return as many bytes as they got: removing padding is up to the caller.
 */
#include "pkg_spreadsheet/decoder/crypto/primitives.h"

#include <mbedtls/aes.h>
#include <mbedtls/base64.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/platform_util.h>

#include <stdexcept>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/password.h"

namespace duvo {

// Uses Mbed TLS's zeroize because a compiler may drop a plain overwrite of memory that is not read
// again.
void wipe(std::string& secret) noexcept {
  if (!secret.empty()) mbedtls_platform_zeroize(secret.data(), secret.size());
  // The capacity beyond the size may hold an earlier, longer value.
  if (secret.capacity() > secret.size()) {
    // Growing to exactly the capacity does not reallocate, so the same buffer is overwritten to
    // its end and nothing here can throw.
    const std::size_t size = secret.size();
    secret.resize(secret.capacity());
    mbedtls_platform_zeroize(secret.data(), secret.size());
    secret.resize(size);
  }
  secret.clear();
}

namespace detail::crypto {

namespace {

// Never returns null, so callers pass the result straight on. A hash missing from the library's
// build is no fault of the file, hence logic_error and not DecodeError.
const mbedtls_md_info_t* infoOf(Hash hash) {
  mbedtls_md_type_t type = MBEDTLS_MD_SHA1;
  switch (hash) {
    case Hash::md5: type = MBEDTLS_MD_MD5; break;
    case Hash::sha1: type = MBEDTLS_MD_SHA1; break;
    case Hash::sha256: type = MBEDTLS_MD_SHA256; break;
    case Hash::sha384: type = MBEDTLS_MD_SHA384; break;
    case Hash::sha512: type = MBEDTLS_MD_SHA512; break;
  }
  const mbedtls_md_info_t* info = mbedtls_md_info_from_type(type);
  if (!info) throw std::logic_error("a hash the crypto library lacks");
  return info;
}

const unsigned char* u(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* u(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// `hmac` makes the setup allocate room for the HMAC pads as well, which pbkdf2 needs and a plain
// digest does not.
struct MdContext {
  mbedtls_md_context_t ctx;
  MdContext(Hash hash, bool hmac) {
    mbedtls_md_init(&ctx);
    if (mbedtls_md_setup(&ctx, infoOf(hash), hmac ? 1 : 0) != 0) throw std::bad_alloc();
  }
  ~MdContext() { mbedtls_md_free(&ctx); }
};

// Prepares the key for decryption only; encrypting with this context would need the other key
// schedule.
struct AesContext {
  mbedtls_aes_context ctx;
  explicit AesContext(std::string_view key) {
    mbedtls_aes_init(&ctx);
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
      throw DecodeError("an AES key of " + std::to_string(key.size() * 8) + " bits");
    mbedtls_aes_setkey_dec(&ctx, u(key), static_cast<unsigned>(key.size() * 8));
  }
  ~AesContext() { mbedtls_aes_free(&ctx); }
};

// Empty data passes, being zero blocks.
void wholeBlocks(std::string_view data) {
  if (data.size() % 16 != 0) throw DecodeError("encrypted data that is no whole number of blocks");
}

}  // namespace

// Ignores case and dashes, so "SHA-256", "sha256" and "SHA256" are all the same hash.
std::optional<Hash> hashNamed(std::string_view name) {
  std::string n;
  for (char c : name)
    if (c != '-') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (n == "MD5") return Hash::md5;
  if (n == "SHA1") return Hash::sha1;
  if (n == "SHA256") return Hash::sha256;
  if (n == "SHA384") return Hash::sha384;
  if (n == "SHA512") return Hash::sha512;
  return std::nullopt;
}

std::size_t hashSize(Hash hash) { return mbedtls_md_get_size(infoOf(hash)); }

// The parts are hashed as if joined, without separators: {"ab", "c"} gives the same result as
// {"abc"}. This spares callers a joined copy of salt and password.
std::string digest(Hash hash, std::initializer_list<std::string_view> parts) {
  MdContext md(hash, false);
  mbedtls_md_starts(&md.ctx);
  for (std::string_view part : parts) mbedtls_md_update(&md.ctx, u(part), part.size());
  std::string out(hashSize(hash), '\0');
  mbedtls_md_finish(&md.ctx, u(out));
  return out;
}

std::string hmac(Hash hash, std::string_view key, std::string_view data) {
  std::string out(hashSize(hash), '\0');
  mbedtls_md_hmac(infoOf(hash), u(key), key.size(), u(data), data.size(), u(out));
  return out;
}

std::string pbkdf2(Hash hash, std::string_view password, std::string_view salt, std::uint32_t iterations,
                   std::size_t length) {
  MdContext md(hash, true);
  std::string out(length, '\0');
  if (mbedtls_pkcs5_pbkdf2_hmac(&md.ctx, u(password), password.size(), u(salt), salt.size(), iterations,
                                static_cast<std::uint32_t>(length), u(out)) != 0)
    throw DecodeError("the key derivation failed");
  return out;
}

std::string aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data) {
  wholeBlocks(data);
  if (iv.size() != 16) throw DecodeError("an AES initialisation vector of " + std::to_string(iv.size()) + " bytes");
  AesContext aes(key);
  // Mbed TLS overwrites the vector while it chains the blocks, so it works on a copy and the
  // caller's stays as it was.
  unsigned char chain[16];
  std::copy(iv.begin(), iv.end(), chain);
  std::string out(data.size(), '\0');
  if (!data.empty()) mbedtls_aes_crypt_cbc(&aes.ctx, MBEDTLS_AES_DECRYPT, data.size(), chain, u(data), u(out));
  return out;
}

std::string aesEcbDecrypt(std::string_view key, std::string_view data) {
  wholeBlocks(data);
  AesContext aes(key);
  std::string out(data.size(), '\0');
  // The library call handles a single block of 16 bytes, and in this mode no block depends on
  // another.
  for (std::size_t at = 0; at < data.size(); at += 16)
    mbedtls_aes_crypt_ecb(&aes.ctx, MBEDTLS_AES_DECRYPT, u(data) + at, u(out) + at);
  return out;
}

std::optional<std::string> base64(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean += c;
  std::size_t length = 0;
  // Four characters decode to at most three bytes, and the extra 3 leave room for a rest. "QUJD"
  // gets a buffer of 6, of which `length` reports 3 as used.
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  if (mbedtls_base64_decode(u(out), out.size(), &length, u(clean), clean.size()) != 0) return std::nullopt;
  out.resize(length);
  return out;
}

bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Collects the differences of all bytes instead of stopping at the first. Only a difference in
  // length returns early.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Secret::~Secret() { wipe(_bytes); }

Secret& Secret::operator=(Secret&& other) noexcept {
  // Without this test, assigning a Secret to itself would wipe the value it is meant to keep.
  if (this != &other) {
    wipe(_bytes);
    _bytes = std::move(other._bytes);
    other._bytes.clear();
  }
  return *this;
}

}  // namespace detail::crypto
}  // namespace duvo
