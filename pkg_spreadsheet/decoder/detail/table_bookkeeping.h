#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkg_spreadsheet/decoder/models/spreadsheet_table.h"

namespace duvo::detail {

class TableSink;
class ZipArchive;

// Table bookkeeping shared by the decoders and the sink that keeps tables.

/// True when no entry of the row is present; empty text, 0 and false are present.
bool isEmptyRow(const std::vector<CellValue>& row);
/// After a row was appended: raises maxRows to the row count when the row has a value.
void countFilledRow(SpreadsheetTable& table, const std::vector<CellValue>& row);
/// After a value was appended to `row`: raises maxCols to the row length when it is present.
void countFilledColumn(SpreadsheetTable& table, const std::vector<CellValue>& row, const CellValue& value);
/// Cuts and pads rows and style rows to maxRows x maxCols. Throws DecodeError when that
/// rectangle would exceed the cell bound.
void normalizeTable(SpreadsheetTable& table);
/// Upper-case letter code for a letter code, 0 for anything else.
std::int32_t letterOnly(std::int32_t code);

/// Decodes a package handing its rows to `sink` as they are read (the decoder is gone when
/// this returns; the sink has had `finish`); the bytes are shared, not copied.
void decodeInto(std::shared_ptr<const std::string> bytes, TableSink& sink);
/// The same from a package opened once (see openedPackage): reading it again costs no new
/// opening, whatever the number of its members.
void decodeInto(const ZipArchive& package, TableSink& sink);
/// Bytes opened as a package, to be decoded many times over; throws what decoding them would
/// for bytes that are no package, or a damaged one.
std::shared_ptr<const ZipArchive> openedPackage(std::shared_ptr<const std::string> bytes);

}  // namespace duvo::detail
