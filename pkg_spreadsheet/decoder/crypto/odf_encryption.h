#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace duvo::detail {

class ZipArchive;

/// Whether the manifest of an OpenDocument package marks any part encrypted.
bool holdsEncryptedParts(const ZipArchive& archive);

/// The package with every encrypted part decrypted (ODF's AES-256-CBC with PBKDF2, start keys
/// of SHA-256 or SHA-1, each part's checksum verified) and inflated, and a manifest without
/// encryption: a ZIP archive that reads as an unencrypted one. "" when the password is not
/// the one. Throws DecodeError unsupportedEncryption for an encryption this library does not
/// read (Blowfish, AES-GCM, Argon2), damaged for a part that fails after the first opened.
std::string decryptedOdsPackage(const ZipArchive& archive, std::string_view password);

}  // namespace duvo::detail
