#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/decoder/models/cell_style.h"
#include "pkg_spreadsheet/decoder/models/spreadsheet_table.h"
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// A ZIP package that is neither an OpenDocument spreadsheet nor an Office Open XML workbook.
/// Its message is "Spreadsheet format unsupported"; `reason` says what the package is instead
/// (the typed readers add it to their message).
class DUVO_SPREADSHEET_EXPORT UnsupportedFormatError : public SpreadsheetError {
 public:
  explicit UnsupportedFormatError(std::string reason = {})
      : SpreadsheetError(Kind::unsupportedFormat, "Spreadsheet format unsupported"), _reason(std::move(reason)) {}
  /// What the package holds instead of a workbook ("the ZIP archive holds no files"); may be empty.
  const std::string& reason() const { return _reason; }

 private:
  std::string _reason;
};

/// Table name to table, in workbook order. Setting an existing name replaces its table in place.
/// Tables never move once made (a table nested in another is added while the outer one fills).
class DUVO_SPREADSHEET_EXPORT TableMap {
 public:
  using Entry = std::pair<std::string, SpreadsheetTable>;

  SpreadsheetTable& set(const std::string& name);  ///< fresh empty table under `name`
  const SpreadsheetTable* find(const std::string& name) const;
  std::size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  auto begin() const { return _entries.begin(); }
  auto end() const { return _entries.end(); }
  auto begin() { return _entries.begin(); }
  auto end() { return _entries.end(); }

 private:
  std::deque<Entry> _entries;
};

/// Base of the workbook decoders. A decoder reads everything in its constructor and is
/// read-only afterwards; a failed decode throws and delivers no table.
class DUVO_SPREADSHEET_EXPORT SpreadsheetDecoder {
 public:
  virtual ~SpreadsheetDecoder();
  SpreadsheetDecoder(const SpreadsheetDecoder&) = delete;
  SpreadsheetDecoder& operator=(const SpreadsheetDecoder&) = delete;

  /// Opens the bytes as a ZIP package, recognises it ("mimetype" holding the OpenDocument
  /// spreadsheet type, else "xl/workbook.xml") and decodes it. Throws DecodeError for input
  /// that is no ZIP or cannot be decoded, UnsupportedFormatError for any other package.
  static std::unique_ptr<SpreadsheetDecoder> decodeBytes(std::string bytes);
  /// Whether the bytes are an encrypted Office workbook (an OLE compound file holding an
  /// encrypted package, or a legacy workbook with a FILEPASS record), whatever its extension; decoding one fails with the library's
  /// message for encrypted workbooks, which `encryptedMessage` gives.
  static bool isEncrypted(std::string_view bytes);
  /// Whether the bytes start as an OLE2 compound file (legacy Office files, encrypted ones).
  static bool isCompoundFile(std::string_view bytes);
  /// Whether they are a legacy workbook (xls, xlsb: a compound file holding a workbook
  /// stream) that is not encrypted.
  static bool isLegacyWorkbook(std::string_view bytes);
  static const std::string& encryptedMessage();
  /// Throws what decoding would throw for bytes that cannot be a workbook package, before
  /// any of it is read: an encrypted or legacy Office file, nothing at all ("the file is
  /// empty"), another kind of file ("the file is not a workbook: it is a PDF document"), a
  /// ZIP archive without its end ("the file is cut short …"). Messages about the whole file
  /// begin with "the file", for a reader that knows its name to put the name there.
  static void refuseNonPackage(std::string_view bytes);
  /// As refuseNonPackage, and then the package's directory read (its members are not): a
  /// damaged package fails here with the ZIP reader's own failure.
  static void checkPackage(std::shared_ptr<const std::string> bytes);
  /// What bytes that are no ZIP package and no Office file are, by the signatures of the
  /// files most often given a workbook's name ("a PDF document", "a PNG image", "an HTML
  /// page", "text (…)"); "" when they are none of these.
  static std::string whatTheBytesAre(std::string_view bytes);
  /// Whether a ZIP package is an ods whose manifest marks its content encrypted.
  static bool isEncryptedOds(std::shared_ptr<const std::string> bytes);

  /// The decoded tables, in workbook order.
  const TableMap& tables() const;

  /// Format name to MIME type: "ods" and "xlsx".
  static const std::map<std::string, std::string>& spreadsheetExtensionMap();

 protected:
  /// What a decoder works with while it decodes (the package, where the rows go, the
  /// workbook's budget) and the tables it made: the library's own.
  struct DUVO_SPREADSHEET_HIDDEN Decoding;
  explicit SpreadsheetDecoder(std::unique_ptr<Decoding> decoding);

  std::unique_ptr<Decoding> decoding;
};

/// Column and row number (both from 1) of a reference such as "AB12": letters are taken from
/// anywhere in the text, the row from the position after as many characters as there are
/// letters. Throws DecodeError when the row part is no integer ("A", "$A$1", "1A").
DUVO_SPREADSHEET_EXPORT std::pair<std::int64_t, std::int64_t> cellCoordsFromCellId(
    std::string_view cellId);

/// Bijective base 26: "A" 1, "Z" 26, "AA" 27, "XFD" 16384, "" 0. A character that is not a
/// letter counts like "A". Saturates instead of overflowing on absurdly long texts.
DUVO_SPREADSHEET_EXPORT std::int64_t lettersToNumeric(std::string_view letters);

}  // namespace duvo
