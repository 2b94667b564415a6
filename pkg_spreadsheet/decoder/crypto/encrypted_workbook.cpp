#include "pkg_spreadsheet/decoder/crypto/encrypted_workbook.h"

#include <string_view>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/decoder/crypto/compound_file.h"
#include "pkg_spreadsheet/decoder/crypto/odf_encryption.h"
#include "pkg_spreadsheet/decoder/crypto/office_encryption.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"

namespace duvo::detail {

namespace {

constexpr int kMostTries = 5;

const std::string kWrongPassword = "the password given does not open the workbook";

// Tries the passwords the caller gives (asked again after a wrong one, five times at most);
// `open` gives "" for a password that is not the one.
template <class Open>
std::string withPasswords(const std::string& file, const Password& password, Open open) {
  bool wrongBefore = false;
  for (int tries = 0; tries < kMostTries; ++tries) {
    std::optional<std::string> next = password.tryNext(file, wrongBefore);
    if (!next) break;
    std::string opened = open(std::string_view(*next));
    wipe(*next);
    if (!opened.empty()) return opened;
    wrongBefore = true;
  }
  if (wrongBefore) throw DecodeError(SpreadsheetError::Kind::wrongPassword, kWrongPassword);
  throw DecodeError(SpreadsheetError::Kind::encrypted, encryptedMessage());
}

// Whether a ZIP package may be an OpenDocument one: its manifest's name in the central
// directory, which lies at the archive's end.
bool namesAManifest(std::string_view bytes) {
  constexpr std::size_t kTail = 1u << 20;
  const std::string_view tail = bytes.size() > kTail ? bytes.substr(bytes.size() - kTail) : bytes;
  return tail.find("META-INF/manifest.xml") != std::string_view::npos;
}

}  // namespace

const std::string& encryptedMessage() {
  static const std::string message =
      "the workbook is encrypted (password-protected): it is read only with its password";
  return message;
}

std::shared_ptr<const std::string> openedWorkbook(std::shared_ptr<const std::string> bytes, const std::string& file,
                                                  const Password& password) {
  const std::string_view view = *bytes;
  if (view.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    const std::string_view wideName("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);
    if (view.find(wideName) == std::string_view::npos) return bytes;  // a legacy file: refused later
    const CompoundFile compound(view);
    if (!compound.has("EncryptionInfo")) return bytes;
    const OfficeEncryption encryption(compound);
    std::string opened = encryption.open(OfficeEncryption::kDefaultPassword);
    if (opened.empty()) opened = withPasswords(file, password, [&](std::string_view pw) { return encryption.open(pw); });
    return std::make_shared<const std::string>(std::move(opened));
  }
  if (!view.starts_with("PK") || !namesAManifest(view)) return bytes;
  std::optional<ZipArchive> archive;
  try {
    archive.emplace(bytes);
    if (!holdsEncryptedParts(*archive)) return bytes;
  } catch (const SpreadsheetError&) {
    return bytes;  // a damaged package says so when it is decoded
  }
  return std::make_shared<const std::string>(
      withPasswords(file, password, [&](std::string_view pw) { return decryptedOdsPackage(*archive, pw); }));
}

}  // namespace duvo::detail
