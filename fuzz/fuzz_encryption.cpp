// Arbitrary bytes as an encrypted workbook: the compound file's header, tables and directory,
// the EncryptionInfo stream of agile and standard encryption, and an ods manifest's
// encryption. Each fails as damage or unsupported encryption, never beyond its bytes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "pkg_spreadsheet/decoder/crypto/compound_file.h"
#include "pkg_spreadsheet/decoder/crypto/odf_encryption.h"
#include "pkg_spreadsheet/decoder/crypto/office_encryption.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const duvo::detail::CompoundFile file(bytes);
    for (const char* name : {"EncryptionInfo", "EncryptedPackage", "Workbook", "\x06" "DataSpaces"}) {
      if (auto stream = file.stream(name); stream && stream->size() > bytes.size() * 64 + 4096) std::abort();
    }
    // The header only: the key derivation costs 100,000 hashes a try.
    const duvo::detail::OfficeEncryption encryption(file);
  } catch (const std::exception&) {
  }
  try {
    const duvo::detail::ZipArchive archive(bytes);
    (void)duvo::detail::holdsEncryptedParts(archive);
  } catch (const std::exception&) {
  }
  return 0;
}
