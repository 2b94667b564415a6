#pragma once

// What the row reader and the workbook handle share: a workbook's bytes read once, and its
// rows read from bytes under the name that failures give.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pkg_spreadsheet/csv_options.h"
#include "pkg_spreadsheet/row_reader.h"
#include "pkg_spreadsheet/workbook.h"

namespace duvo::detail {

class ZipArchive;

/// The bytes of a workbook file the reader reads (an encrypted one as it is), and its format
/// (the lower-cased extension). Throws SpreadsheetError as RowReader::read does before it
/// reads a row.
std::string readWorkbookFile(const std::string& path, std::string& format, const Files& files);

/// What the rows of a workbook are read from, again and again: a package's bytes as they
/// are (an encrypted one decrypted with `password`, asked for under `name`), or delimited
/// text decoded once (as `csv` says; its failures name `name`). Throws unsupportedFormat for
/// a format the reader does not read.
std::shared_ptr<const std::string> sourceOf(std::string bytes, const std::string& format,
                                            const std::string& name, const CsvOptions& csv,
                                            const Password& password = {});

/// RowReader::readBytes over a source, not copied, with the name that failures give.
void readRows(const std::shared_ptr<const std::string>& source, const std::string& format,
              const std::string& name, const SheetChoice& sheet, const CsvOptions& csv,
              const RowReader::OnRow& onRow);

/// Told each row of a sheet as Data; returns whether to go on. It may swap the row's content
/// out: the reader fills whatever the row holds afterwards for the next one.
using OnDataRow = std::function<bool(Row&)>;
/// The rows of a sheet as Data straight from the decoder (texts moved, not copied; delimited
/// text through its typed cells), with the failures of `readRows`.
/// A package opened once (`package`, for xlsx, xlsm and ods) is read from that opening.
void readDataRows(const std::shared_ptr<const std::string>& source, const std::string& format,
                  const std::string& name, const SheetChoice& sheet, const CsvOptions& csv,
                  const OnDataRow& onRow, const ZipArchive* package = nullptr);

/// Within a catch: throws the failure being handled again, of the same kind, with `name`
/// quoted where a message about the whole file says "the file" ("'offerte.xlsx' is not a
/// workbook: …"); other failures as they are.
[[noreturn]] void rethrowNaming(const std::string& name);

/// The sheets of a source, in workbook order, with their visibility.
std::vector<SheetInfo> sheetsOf(const std::shared_ptr<const std::string>& source,
                                const std::string& format, const ReadLimits& limits = {},
                                const ZipArchive* package = nullptr);

}  // namespace duvo::detail
