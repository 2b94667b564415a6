#pragma once

#include <memory>
#include <string>

#include "pkg_spreadsheet/password.h"

namespace duvo::detail {

/// The bytes of a workbook as the decoders read them: an encrypted xlsx or xlsm (a compound
/// file holding an EncryptionInfo stream) decrypted, with the password office programs try
/// first and else with `password`; an ods whose manifest marks parts encrypted decrypted
/// with `password`; any other bytes as they are (no copy). `file` names the workbook to the
/// password's question.
/// @throws DecodeError encrypted (no password, or none asked for), wrongPassword (the ones
///   given do not open it), unsupportedEncryption, damaged (an encryption header, a
///   compound file, a package that fails its integrity check).
std::shared_ptr<const std::string> openedWorkbook(std::shared_ptr<const std::string> bytes, const std::string& file,
                                                  const Password& password);

/// The message for an encrypted workbook read without its password.
const std::string& encryptedMessage();

}  // namespace duvo::detail
