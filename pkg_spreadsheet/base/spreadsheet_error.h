#pragma once

#include <stdexcept>
#include <string>
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// Every error the spreadsheet library throws is a SpreadsheetError (or a subclass: DecodeError,
/// UnsupportedFormatError), with a kind a program can branch on; the message is for people and
/// stays as it is ("File not found!", "Invalid row!", "Unhandled format '.xls'.", "Spreadsheet
/// format unsupported", and the decoders' messages that name the part, row and cell).
class DUVO_SPREADSHEET_EXPORT SpreadsheetError : public std::runtime_error {
 public:
  enum class Kind {
    fileMissing,        ///< no file at the path ("File not found!", "cannot read …: No such
                        ///< file"), or a folder where the file should be
    unreadable,         ///< the file is there but cannot be read (access rights, I/O, text in
                        ///< no known encoding)
    unsupportedFormat,  ///< an extension, a package or a file this library does not read (a PDF
                        ///< named .xlsx is one, whatever its name)
    encrypted,          ///< encrypted to open, and read without a password (none given or
                        ///< asked for): read it with its Password
    wrongPassword,      ///< encrypted, and the password given (each one asked for) is not the one
    unsupportedEncryption,  ///< encrypted in a way this library does not read (RC4, RC2, DES,
                            ///< Blowfish, a certificate): open it in its office program
    damaged,            ///< not what its format says: broken ZIP, XML, a missing part, a bad value
    overLimit,          ///< beyond the library's bounds on size, rows, columns, cells or text
    invalidCsvRow,      ///< a line of delimited text that does not parse ("Invalid row!")
    noSuchSheet,        ///< a sheet asked for by name or position that the file does not have
    stopped,            ///< the reading was asked to stop (ReadLimits::stop)
  };

  /// Each place that throws says what kind of failure it is.
  SpreadsheetError(Kind kind, const std::string& message)
      : std::runtime_error(message), _kind(kind) {}
  Kind kind() const noexcept { return _kind; }

 private:
  Kind _kind;
};

}  // namespace duvo
