#pragma once

#include <stdexcept>
#include <string>

namespace duvo {

/// Every error the spreadsheet library throws is a SpreadsheetError (or a subclass: DecodeError,
/// UnsupportedFormatError), with a kind a program can branch on; the message is for people and
/// stays as it is ("File not found!", "Invalid row!", "Unhandled format '.xls'.", "Spreadsheet
/// format unsupported", and the decoders' messages that name the part, row and cell).
class SpreadsheetError : public std::runtime_error {
 public:
  enum class Kind {
    fileMissing,        ///< no file at the path ("File not found!", "cannot read …: No such file")
    unreadable,         ///< the file is there but cannot be read (access rights, a folder, I/O,
                        ///< text in no known encoding)
    unsupportedFormat,  ///< an extension or a package this library does not read
    encrypted,          ///< password-protected: save it without a password first
    damaged,            ///< not what its format says: broken ZIP, XML, a missing part, a bad value
    overLimit,          ///< beyond the library's bounds on size, rows, columns, cells or text
    invalidCsvRow,      ///< a line of delimited text that does not parse ("Invalid row!")
    noSuchSheet,        ///< a sheet asked for by name or position that the file does not have
  };

  SpreadsheetError(Kind kind, const std::string& message)
      : std::runtime_error(message), _kind(kind) {}
  /// The library's own messages: "File not found!" is fileMissing, "Invalid row!…"
  /// invalidCsvRow, "Unhandled format …" unsupportedFormat; anything else unreadable.
  explicit SpreadsheetError(const std::string& message)
      : std::runtime_error(message), _kind(kindOf(message)) {}

  Kind kind() const noexcept { return _kind; }

 private:
  static Kind kindOf(const std::string& message) {
    if (message == "File not found!") return Kind::fileMissing;
    if (message.starts_with("Invalid row!")) return Kind::invalidCsvRow;
    if (message.starts_with("Unhandled format")) return Kind::unsupportedFormat;
    return Kind::unreadable;
  }
  Kind _kind;
};

}  // namespace duvo
