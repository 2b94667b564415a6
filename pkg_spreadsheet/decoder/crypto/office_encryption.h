#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg_spreadsheet/decoder/crypto/compound_file.h"

namespace duvo::detail {

/// The encryption of an Office Open XML package inside a compound file (its EncryptionInfo
/// stream), read once; `open` then decrypts the EncryptedPackage stream with a password.
class OfficeEncryption {
 public:
  /// Reads EncryptionInfo. Throws DecodeError unsupportedEncryption for an encryption this
  /// library does not read (RC4, RC2, DES, extensible), damaged for a header that does not
  /// parse.
  explicit OfficeEncryption(const CompoundFile& file);
  ~OfficeEncryption();
  OfficeEncryption(const OfficeEncryption&) = delete;
  OfficeEncryption& operator=(const OfficeEncryption&) = delete;

  /// The package's bytes (a ZIP archive), or "" when the password is not the one. Throws
  /// DecodeError damaged when the package is cut short or fails its integrity check.
  std::string open(std::string_view password) const;

  /// The password Excel and LibreOffice try before they ask: a workbook protected against
  /// changes only is encrypted with it.
  static constexpr std::string_view kDefaultPassword = "VelvetSweatshop";

 public:
  struct Agile;
  struct Standard;

 private:
  const CompoundFile& _file;
  std::string _info;
  std::unique_ptr<Agile> _agile;
  std::unique_ptr<Standard> _standard;
};

}  // namespace duvo::detail
