#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg_spreadsheet/csv_options.h"
#include "pkg_core/platform/files.h"
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// The delimited-text dialect the spreadsheet library reads.
///
/// Lines end at "\r\n", "\n" or "\r". A line is split from the left: a separator gives an
/// empty field; a run of characters without quote or separator is a field as it stands; a
/// field in double quotes may hold separators and doubled quotes (kept doubled). A quoted
/// field left open takes the next lines, joined with "\r\n", until it closes; one still open
/// at the end of the text yields no row. A quote inside an unquoted field is "Invalid row!".
/// A separator at the end of a line adds no empty field; an empty line is a row without
/// fields. Linear in the size of the text. When a row is still open at the end (a quoted
/// field never closed), `openRowLine` receives the line (from 1) where it began, else 0.
DUVO_SPREADSHEET_EXPORT std::vector<std::vector<std::string>> parseCsvText(
    std::string_view text, char separator, std::size_t* openRowLine = nullptr);

/// The same, one row at a time: `onRow` gets each complete row (it may take its texts) and
/// returns false to stop. Returns the line where a row still open at the end began, else 0.
DUVO_SPREADSHEET_EXPORT std::size_t forEachCsvRow(
    std::string_view text, char separator,
    const std::function<bool(std::vector<std::string>&)>& onRow);

/// The same with the reader's options: `lenient` keeps a quote inside an unquoted field as
/// text (`5" screen`), as spreadsheet programs do, instead of failing; `line`, when given, is
/// kept at the line being read, so that a failure can be placed.
DUVO_SPREADSHEET_EXPORT std::size_t forEachCsvRow(
    std::string_view text, char separator, bool lenient,
    const std::function<bool(std::vector<std::string>&)>& onRow, std::size_t* line);

/// Bytes of a delimited file as UTF-8 text in the encoding `options` gives or, for
/// CsvEncoding::detect, decides (see CsvEncoding), without a leading byte-order mark. Bytes
/// read in another encoding than the rest are told, by line, to `options.onWarning`. Throws
/// SpreadsheetError unreadable naming `name` and the line of a byte the encoding cannot have.
DUVO_SPREADSHEET_EXPORT std::string csvTextWith(std::string bytes, const std::string& name,
                                                const CsvOptions& options);

/// The separator `rule` gives for this text; `tsv` when the file is a tsv file (always tabs).
/// The classic rule reads the text with commas first, as forEachCsvRow with `lenient` and
/// `line` does: a malformed line fails here, placed.
DUVO_SPREADSHEET_EXPORT char csvSeparatorOf(std::string_view text, bool tsv, CsvSeparator rule,
                                            bool lenient = false, std::size_t* line = nullptr);

/// The separator spreadsheet programs would take for this text (see CsvSeparator::detect).
DUVO_SPREADSHEET_EXPORT char detectCsvSeparator(std::string_view text);

/// The text of a delimited file as UTF-8 (see readCsvFile), without a leading byte-order mark.
DUVO_SPREADSHEET_EXPORT std::string readCsvText(const std::string& path,
                                             const Files& files = realFiles());
/// The same for bytes at hand; `name` names them in a failure.
DUVO_SPREADSHEET_EXPORT std::string csvTextFromBytes(std::string bytes, const std::string& name);

/// "Invalid row! The quoted field of the row that begins on line <line> is never closed."
DUVO_SPREADSHEET_EXPORT std::string unclosedRowMessage(std::size_t line);

/// Reads a whole file as text (UTF-8, else UTF-16, UTF-32 or Windows-1252: see textToUtf8;
/// one leading byte-order mark dropped) and parses it. Throws
/// SpreadsheetError "File not found!" when no file is there (a directory counts as none),
/// "Invalid row!" for a malformed line, and a std::runtime_error for unreadable or invalid
/// UTF-8 input.
DUVO_SPREADSHEET_EXPORT std::vector<std::vector<std::string>> readCsvFile(
    const std::string& path, char separator, std::size_t* openRowLine = nullptr,
    const Files& files = realFiles());

/// The whole content of a file; throws SpreadsheetError fileMissing or unreadable naming the
/// path when it cannot be read.
DUVO_SPREADSHEET_EXPORT std::string readFileBytes(const std::string& path,
                                                  const Files& files = realFiles());

}  // namespace duvo
