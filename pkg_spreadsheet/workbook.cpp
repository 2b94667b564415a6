#include "pkg_spreadsheet/workbook.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/base/overloaded.h"
#include "pkg_spreadsheet/decoder/detail/table_bookkeeping.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/decoder/import/table_sink.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/detail/row_source.h"

namespace duvo {

namespace {

// Rows handed from the reading thread to the puller at a time; two batches at most are in
// hand, so memory stays that of the callback reader.
constexpr std::size_t kBatch = 256;

}  // namespace

std::string toString(const Data& value) {
  return std::visit(detail::Overloaded{[](const std::string& text) { return text; },
                                       [](std::int64_t n) {
                                         Cell cell;
                                         cell.type = CellType::integer;
                                         cell.integer = n;
                                         return cell.toString();
                                       },
                                       [](double x) {
                                         Cell cell;
                                         cell.type = CellType::real;
                                         cell.real = x;
                                         return cell.toString();
                                       },
                                       [](bool b) { return std::string(b ? "true" : "false"); },
                                       [](const DateTime& when) { return when.iso(); },
                                       [](const CellError& error) { return error.code; }},
                    value);
}

const Data* Row::find(std::size_t column) const {
  const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                   [](const RowCell& cell, std::size_t c) { return cell.column < c; });
  return at != cells.end() && at->column == column ? &at->value : nullptr;
}

const Data* Row::find(std::string_view column) const {
  const std::optional<std::size_t> index = columnIndex(column);
  return index ? find(*index) : nullptr;
}

std::string CellReference::a1(bool absolute) const {
  const std::string dollar = absolute ? "$" : "";
  return dollar + columnName(column) + dollar + std::to_string(row);
}

std::optional<CellReference> CellReference::parse(std::string_view a1) {
  std::size_t at = 0;
  if (at < a1.size() && a1[at] == '$') ++at;
  const std::size_t lettersFrom = at;
  while (at < a1.size() && ((a1[at] >= 'A' && a1[at] <= 'Z') || (a1[at] >= 'a' && a1[at] <= 'z'))) ++at;
  const std::optional<std::size_t> column = columnIndex(a1.substr(lettersFrom, at - lettersFrom));
  if (!column) return std::nullopt;
  if (at < a1.size() && a1[at] == '$') ++at;
  if (at == a1.size() || a1[at] == '0' || a1.size() - at > 7) return std::nullopt;
  std::int64_t row = 0;
  for (; at < a1.size(); ++at) {
    if (a1[at] < '0' || a1[at] > '9') return std::nullopt;
    row = row * 10 + (a1[at] - '0');
  }
  if (row > 1'048'576) return std::nullopt;
  return CellReference{row, *column};
}

// What a Workbook reads from: the bytes, read once, and how they are read.
struct Workbook::Source {
  std::shared_ptr<const std::string> bytes;  ///< a package, or delimited text decoded
  std::shared_ptr<const detail::ZipArchive> package;  ///< the package opened once, for every sheet
  std::string format;
  std::string name;  ///< the path, or "the bytes given", for failures
  bool fromPath = false;  ///< failures name the file
  CsvOptions csv;
  std::once_flag sheetsRead;
  std::vector<SheetInfo> sheets;
  std::vector<std::string> names;
};

namespace {

// Bytes that are no ZIP package, or a damaged one, fail at the opening, with the reader's own
// failure: the archive's directory is read here, once (its members are not), and every
// reading of a sheet reads from that opening.
std::shared_ptr<const detail::ZipArchive> openedPackage(const std::shared_ptr<const std::string>& bytes,
                                                        const std::string& format) {
  if (format == "csv" || format == "tsv") return nullptr;
  return detail::openedPackage(bytes);
}

}  // namespace

Workbook Workbook::open(const std::string& path, const Password& password) {
  return open(path, {}, realFiles(), password);
}

namespace {

// A stop asked for before or while a workbook is opened (read, decrypted) ends the opening,
// as it ends a reading.
void heedStop(const CsvOptions& csv) {
  if (csv.limits.stop.stopRequested()) detail::WorkbookBudget(csv.limits).checkNow();
}

}  // namespace

Workbook Workbook::open(const std::string& path, const CsvOptions& csv, const Files& files, const Password& password) {
  heedStop(csv);
  auto source = std::make_shared<Source>();
  source->name = path;
  source->fromPath = true;
  source->csv = csv;
  try {
    source->bytes =
        detail::sourceOf(detail::readWorkbookFile(path, source->format, files), source->format, path, csv, password);
    heedStop(csv);
    source->package = openedPackage(source->bytes, source->format);
  } catch (const SpreadsheetError&) {
    detail::rethrowNaming(path);
  }
  return Workbook(std::move(source));
}

Workbook Workbook::fromBytes(std::string bytes, const std::string& format, const CsvOptions& csv,
                             const Password& password) {
  heedStop(csv);
  auto source = std::make_shared<Source>();
  source->format = StringExtension::toLower(format);
  source->name = "the bytes given";
  source->csv = csv;
  source->bytes = detail::sourceOf(std::move(bytes), source->format, source->name, csv, password);
  source->package = openedPackage(source->bytes, source->format);
  return Workbook(std::move(source));
}

const std::string& Workbook::format() const { return _source->format; }

const std::vector<SheetInfo>& Workbook::sheets() const {
  std::call_once(_source->sheetsRead, [this] {
    try {
      _source->sheets =
          detail::sheetsOf(_source->bytes, _source->format, _source->csv.limits, _source->package.get());
    } catch (const SpreadsheetError&) {
      if (!_source->fromPath) throw;
      detail::rethrowNaming(_source->name);
    }
    for (const SheetInfo& sheet : _source->sheets) _source->names.push_back(sheet.name);
  });
  return _source->sheets;
}

const std::vector<std::string>& Workbook::sheetNames() const {
  sheets();
  return _source->names;
}

// Between the thread that reads a sheet and the one that pulls its rows. Rows go round:
// the puller swaps each row it takes with the one its caller held, and hands the batch back
// once pulled, so the reader fills the same rows, texts and cell lists again instead of
// allocating them on one thread and freeing them on the other.
struct RowRange::Channel {
  struct Batch {
    std::vector<Row> rows;  ///< the first `size` are the batch's; the rest are spare
    std::size_t size = 0;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch> batches;   ///< read, not yet pulled
  std::vector<Batch> spare;    ///< pulled, for the reader to fill again
  Batch pulling;               ///< the batch being pulled from
  std::size_t next = 0;        ///< the next row of `pulling`
  bool done = false;           ///< the reading is over: no more batches
  bool abandoned = false;      ///< the range went: the reading stops
  std::exception_ptr failure;  ///< why the reading ended early
  std::thread reader;
};

RowRange Workbook::rows(const std::string& sheetName) const { return rows(SheetChoice::named(sheetName)); }

RowRange Workbook::rows(const SheetChoice& sheet) const {
  auto channel = std::make_shared<RowRange::Channel>();
  // The reader keeps the source alive and knows the channel; the range ends the reading.
  channel->reader = std::thread([source = _source, sheet, channel = channel.get()] {
    RowRange::Channel::Batch batch;
    auto hand = [channel](RowRange::Channel::Batch& rows) {
      std::unique_lock lock(channel->mutex);
      channel->changed.wait(lock, [channel] { return channel->batches.size() < 2 || channel->abandoned; });
      if (channel->abandoned) return false;
      channel->batches.push_back(std::move(rows));
      if (channel->spare.empty()) {
        rows = {};
      } else {
        rows = std::move(channel->spare.back());
        channel->spare.pop_back();
      }
      rows.size = 0;
      channel->changed.notify_all();
      return true;
    };
    try {
      detail::readDataRows(source->bytes, source->format, source->name, sheet, source->csv, [&](Row& row) {
        // The decoder's row is taken and an earlier one left for it to fill.
        if (batch.size == batch.rows.size()) batch.rows.emplace_back();
        std::swap(batch.rows[batch.size++], row);
        return batch.size < kBatch || hand(batch);
      }, source->package.get());
      if (batch.size > 0) hand(batch);
    } catch (...) {
      // The rows read before the failure are pulled first; the failure comes after them,
      // naming the file.
      std::exception_ptr failure = std::current_exception();
      if (source->fromPath) {
        try {
          detail::rethrowNaming(source->name);
        } catch (...) {
          failure = std::current_exception();
        }
      }
      if (batch.size > 0) hand(batch);
      std::lock_guard lock(channel->mutex);
      channel->failure = failure;
    }
    std::lock_guard lock(channel->mutex);
    channel->done = true;
    channel->changed.notify_all();
  });
  return RowRange(std::move(channel));
}

RowRange::RowRange(std::shared_ptr<Channel> channel) : _channel(std::move(channel)) {}
RowRange::RowRange(RowRange&&) noexcept = default;

RowRange& RowRange::operator=(RowRange&& other) noexcept {
  if (this != &other) {
    RowRange gone(std::move(*this));
    _channel = std::move(other._channel);
  }
  return *this;
}

RowRange::~RowRange() {
  if (!_channel) return;
  {
    std::lock_guard lock(_channel->mutex);
    _channel->abandoned = true;
    _channel->changed.notify_all();
  }
  if (_channel->reader.joinable()) _channel->reader.join();
}

bool RowRange::next(Row& row) {
  Channel& channel = *_channel;
  if (channel.next == channel.pulling.size) {
    std::unique_lock lock(channel.mutex);
    channel.changed.wait(lock, [&] { return !channel.batches.empty() || channel.done; });
    if (channel.batches.empty()) {
      if (channel.failure) std::rethrow_exception(std::exchange(channel.failure, nullptr));
      return false;
    }
    if (!channel.pulling.rows.empty()) channel.spare.push_back(std::move(channel.pulling));
    channel.pulling = std::move(channel.batches.front());
    channel.batches.pop_front();
    channel.next = 0;
    channel.changed.notify_all();
  }
  std::swap(row, channel.pulling.rows[channel.next++]);
  return true;
}

}  // namespace duvo
