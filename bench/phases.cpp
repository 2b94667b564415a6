// In-process phases of reading a workbook, on the files of bench/data (bench/generate.sh):
// inflating, XML events, decoding, turning tables into cleaned sheets, typed rows by callback
// and pulled, and the csv reader.
//   cmake -S . -B build -DDUVO_BUILD_BENCH=ON && cmake --build build --target bench_phases
//   build/bench/bench_phases [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "pkg_spreadsheet/csv_reader.h"
#include "pkg_spreadsheet/decoder/detail/xml_pull_reader.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"
#include "pkg_spreadsheet/decoder/testing/table_to_sheet.h"
#include "pkg_spreadsheet/spreadsheet.h"
#include "pkg_spreadsheet/workbook.h"

namespace {

// Binary mode keeps the bytes as they are on disk, where text mode would translate line ends on
// Windows. A file that cannot be opened gives an empty string.
std::string load(const std::string& name) {
  std::ifstream in(std::string(DUVO_BENCH_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file is read at the first call and kept until the program ends, so later iterations take the
// bytes from memory.
const std::string& xlsx() {
  static const std::string bytes = load("xlsxwriter-10000.xlsx");
  return bytes;
}
const std::string& ods() {
  static const std::string bytes = load("libreoffice-10000.ods");
  return bytes;
}

void Inflate(benchmark::State& state) {
  for (auto _ : state) {
    // The archive is opened anew in each iteration, so opening it is part of the measured time.
    duvo::detail::ZipArchive zip(xlsx());
    auto stream = zip.open("xl/worksheets/sheet1.xml");
    // 65536 bytes, overwritten by each read: the inflated sheet is counted but never held whole. A
    // read of 0 bytes ends the loop.
    char buffer[1 << 16];
    std::size_t total = 0;
    while (const std::size_t n = stream->read(buffer, sizeof buffer)) total += n;
    // Without a use of the total the compiler could drop the counting.
    benchmark::DoNotOptimize(total);
  }
}

// The reader draws on the same archive member that Inflate reads, so this time includes the
// inflating. The difference between the two is roughly the cost of the XML.
void XmlEvents(benchmark::State& state) {
  for (auto _ : state) {
    duvo::detail::ZipArchive zip(xlsx());
    duvo::detail::XmlPullReader reader(*zip.open("xl/worksheets/sheet1.xml"));
    std::size_t events = 0;
    while (reader.next() != duvo::detail::XmlPullReader::Event::end) ++events;
    benchmark::DoNotOptimize(events);
  }
}

// The decoder returned is destroyed within the iteration, so freeing its tables is timed as well.
void DecodeXlsx(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(duvo::SpreadsheetDecoder::decodeBytes(xlsx()));
}

void DecodeOds(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(duvo::SpreadsheetDecoder::decodeBytes(ods()));
}

void TableToSheet(benchmark::State& state) {
  const auto decoder = duvo::SpreadsheetDecoder::decodeBytes(xlsx());
  // A reference into the decoder, which must therefore outlive the loop. Decoding happens before
  // the loop and stays out of the time.
  const auto& table = decoder->tables().begin()->second;
  for (auto _ : state) benchmark::DoNotOptimize(duvo::testing::tableToSheet(table));
}

void SheetCleaning(benchmark::State& state) {
  const auto decoder = duvo::SpreadsheetDecoder::decodeBytes(xlsx());
  const duvo::Sheet sheet = duvo::testing::tableToSheet(decoder->tables().begin()->second);
  for (auto _ : state) {
    // The constructor takes its rows and styles by move, so each iteration needs fresh copies.
    // They are made with the clock stopped, which leaves only the construction to be timed.
    state.PauseTiming();
    auto data = sheet.data;
    auto style = sheet.style;
    state.ResumeTiming();
    benchmark::DoNotOptimize(duvo::Sheet(std::move(data), std::move(style)));
  }
}

// The typed rows of the same sheet, through the callback reader and pulled from a Workbook:
// what an import service pays for the pull reader's convenience.
void TypedRowsCallback(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t cells = 0;
    duvo::RowReader::readBytes(xlsx(), "xlsx", {}, [&cells](std::int64_t, const std::vector<duvo::Cell>& row) {
      cells += row.size();
      // True asks for the next row; false would end the reading early.
      return true;
    });
    benchmark::DoNotOptimize(cells);
  }
}

void TypedRowsPulled(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t cells = 0;
    // The workbook is opened again in each iteration, as readBytes does with the same bytes, so
    // both benchmarks carry the cost of opening.
    for (const duvo::Row& row : duvo::Workbook::fromBytes(xlsx(), "xlsx").rows()) cells += row.cells.size();
    benchmark::DoNotOptimize(cells);
  }
}

void Csv(benchmark::State& state) {
  // Loaded before the loop, so the disk is not timed.
  const std::string text = load("plain-10000.csv");
  for (auto _ : state) benchmark::DoNotOptimize(duvo::parseCsvText(text, ','));
}

}  // namespace

BENCHMARK(Inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeOds)->Unit(benchmark::kMillisecond);
BENCHMARK(TableToSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(SheetCleaning)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedRowsCallback)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedRowsPulled)->Unit(benchmark::kMillisecond);
BENCHMARK(Csv)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
