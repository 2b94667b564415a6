#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg_spreadsheet/base/column_letters.h"
#include "pkg_spreadsheet/csv_options.h"
#include "pkg_spreadsheet/export.h"
#include "pkg_spreadsheet/row_reader.h"

namespace duvo {

/// One cell of a pulled row: its column (0 for A) and its value.
struct DUVO_SPREADSHEET_EXPORT RowCell {
  std::size_t column = 0;
  Data value;
};

/// A row of a sheet that holds at least one value: its number (from 1) and its cells that
/// hold one, by column from left to right.
struct DUVO_SPREADSHEET_EXPORT Row {
  std::int64_t number = 0;
  std::vector<RowCell> cells;

  /// The value in a column (0 for A), or nothing when that cell is empty.
  const Data* find(std::size_t column) const;
  /// The value in a column by its letters ("A", "AB"), or nothing when it is empty.
  const Data* find(std::string_view column) const;
};

// columnName and columnIndex: pkg_spreadsheet/base/column_letters.h

/// A cell's place: its row (from 1) and column (from 0).
struct DUVO_SPREADSHEET_EXPORT CellReference {
  std::int64_t row = 1;
  std::size_t column = 0;
  /// "B12"; "$B$12" with `absolute`.
  std::string a1(bool absolute = false) const;
  /// Reads "B12", "b12" or "$B$12"; nothing for anything else.
  static std::optional<CellReference> parse(std::string_view a1);
  friend bool operator==(const CellReference& a, const CellReference& b) {
    return a.row == b.row && a.column == b.column;
  }
};

class RowRange;

/// A workbook opened once, for pulling rows one at a time:
///
///   auto book = duvo::Workbook::open("plan.xlsx");
///   for (const duvo::Row& row : book.rows("Blad1")) {
///     if (const duvo::Data* name = row.find("B")) std::cout << duvo::toString(*name) << '\n';
///   }
///
/// The file is read once, when opened, and its package opened once: an xlsx's styles, shared
/// strings and sheet list are worked out by the first sheet's reading and kept for the others;
/// an ods's content.xml, which holds all its tables, is kept inflated (up to 32 MiB; a larger
/// one is inflated again from points noted every 4 MiB) with where each table begins, so that
/// a sheet's reading begins at its own table. Reading N sheets costs N sheets. Each `rows` streams one sheet with the memory of
/// `RowReader::read` (a small batch of rows at a time), so that two sheets can be read side
/// by side, and a reading can be stopped (leave the loop, or CsvOptions::limits' stop) or
/// resumed later (keep the range).
/// Failures are SpreadsheetErrors: opening a file that is not a workbook, or pulling from a
/// sheet that fails to decode (thrown by the pull that meets it).
///
/// A Workbook may be shared between threads; a RowRange belongs to one thread at a time.
class DUVO_SPREADSHEET_EXPORT Workbook {
 public:
  /// Opens an xlsx, xlsm, ods, csv or tsv file (judged as Spreadsheet::formatOf judges).
  /// Reads the whole file into memory (kept while the Workbook or a RowRange lives) and the
  /// package's directory, or decodes and keeps a csv or tsv file's text; no sheet is read.
  /// @throws SpreadsheetError for the whole file, naming it: fileMissing, unreadable,
  ///   unsupportedFormat, encrypted, damaged (an archive cut short or broken).
  /// The file is read through `files` (a stand-in in tests), the machine's own by default.
  /// An encrypted xlsx, xlsm or ods is decrypted with `password` when it is opened (see
  /// Password; failures encrypted, wrongPassword, unsupportedEncryption), and kept decrypted
  /// in memory while the Workbook lives.
  static Workbook open(const std::string& path, const CsvOptions& csv = {},
                       const Files& files = realFiles(), const Password& password = {});
  /// The same with a password and the rest as by default.
  static Workbook open(const std::string& path, const Password& password);
  /// Bytes at hand: `format` as for RowReader::readBytes.
  static Workbook fromBytes(std::string bytes, const std::string& format, const CsvOptions& csv = {},
                            const Password& password = {});

  /// "xlsx", "xlsm", "ods", "csv" or "tsv"; "" for bytes whose package said what they are.
  const std::string& format() const;
  /// The sheets, in workbook order, with their visibility ("Sheet1" for csv and tsv); read
  /// on first asking (the workbook part, no sheet). @throws SpreadsheetError damaged or
  /// overLimit for a workbook part that cannot be read.
  const std::vector<SheetInfo>& sheets() const;
  /// Their names alone.
  const std::vector<std::string>& sheetNames() const;
  /// The rows of one sheet, the first by default. Throws noSuchSheet at the first pull when
  /// the workbook has no such sheet.
  RowRange rows(const SheetChoice& sheet = {}) const;
  RowRange rows(const std::string& sheetName) const;

 private:
  struct Source;
  explicit Workbook(std::shared_ptr<Source> source) : _source(std::move(source)) {}
  std::shared_ptr<Source> _source;
};

/// The rows of one sheet, pulled one at a time: a single-pass input range. Move-only; what
/// it has not pulled yet is left unread when it goes.
class DUVO_SPREADSHEET_EXPORT RowRange {
 public:
  RowRange(RowRange&&) noexcept;
  RowRange& operator=(RowRange&&) noexcept;
  RowRange(const RowRange&) = delete;
  RowRange& operator=(const RowRange&) = delete;
  ~RowRange();

  /// The next row into `row`; false at the end of the sheet. What `row` held before is taken
  /// back to be filled again (pull into the same Row, as the range's loop does, and a pull
  /// allocates nothing once the first rows are read). A thread of the range's own reads
  /// ahead a batch of rows at a time. @throws SpreadsheetError the sheet's failure
  ///   (damaged, overLimit, noSuchSheet, invalidCsvRow), at the pull that meets it.
  bool next(Row& row);

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = const Row*;
    using reference = const Row&;

    iterator() = default;
    reference operator*() const { return _row; }
    pointer operator->() const { return &_row; }
    iterator& operator++() {
      if (!_range->next(_row)) _range = nullptr;
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& a, const iterator& b) { return a._range == b._range; }
    friend bool operator!=(const iterator& a, const iterator& b) { return !(a == b); }

   private:
    friend class RowRange;
    explicit iterator(RowRange* range) : _range(range) { ++*this; }
    RowRange* _range = nullptr;
    Row _row;
  };
  /// Pulls the first row not pulled yet.
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }

 private:
  friend class Workbook;
  struct Channel;
  explicit RowRange(std::shared_ptr<Channel> channel);
  std::shared_ptr<Channel> _channel;
};

}  // namespace duvo
