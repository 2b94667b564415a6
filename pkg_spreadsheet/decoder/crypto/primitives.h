#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace duvo::detail::crypto {

// What the decryption of encrypted workbooks needs, from Mbed TLS: no primitive of our own.
// Byte strings are std::string; keys are wiped by their holders (Secret) when done.

enum class Hash { md5, sha1, sha256, sha384, sha512 };

/// The hash of a name as encryption headers write it ("SHA1", "SHA512", "SHA-256"), or nothing.
std::optional<Hash> hashNamed(std::string_view name);
std::size_t hashSize(Hash hash);
/// The hash of the parts, one after another.
std::string digest(Hash hash, std::initializer_list<std::string_view> parts);
std::string hmac(Hash hash, std::string_view key, std::string_view data);
/// PBKDF2 with HMAC of `hash`.
std::string pbkdf2(Hash hash, std::string_view password, std::string_view salt, std::uint32_t iterations,
                   std::size_t length);

/// AES decryption; `data` a whole number of blocks (16 bytes), the key 16, 24 or 32 bytes.
std::string aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data);
std::string aesEcbDecrypt(std::string_view key, std::string_view data);

/// Base64 text (as XML attributes hold it, white space allowed), or nothing when it is none.
std::optional<std::string> base64(std::string_view text);

/// Whether two byte strings are equal, in a time that does not depend on where they differ.
bool sameBytes(std::string_view a, std::string_view b);

/// A key or password that is overwritten when it goes.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string bytes) : _bytes(std::move(bytes)) {}
  ~Secret();
  Secret(Secret&& other) noexcept : _bytes(std::move(other._bytes)) { other._bytes.clear(); }
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  const std::string& bytes() const { return _bytes; }
  std::string& bytes() { return _bytes; }

 private:
  std::string _bytes;
};

}  // namespace duvo::detail::crypto
