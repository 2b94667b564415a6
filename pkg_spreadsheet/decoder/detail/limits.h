#pragma once

#include <cstdint>

namespace duvo::detail {

// Workbooks are untrusted input. These bounds sit at the formats' own limits (rows, columns)
// or far above any real workbook (cells, member size) and keep a hostile file from taking
// the machine's memory.
inline constexpr std::int64_t kMaxRows = 1048576;
inline constexpr std::int64_t kMaxColumns = 16384;
inline constexpr std::int64_t kMaxCells = 20'000'000;
inline constexpr std::uint64_t kMaxMemberSize = 1ull << 30;
// A member may inflate to this much whatever it holds; beyond, to at most kMaxInflation times
// its compressed size. Real parts compress 5 to 50 times (a very repetitive sheet 120); a part
// of millions of empty entries 1000 times, which would make a small upload cost gigabytes.
inline constexpr std::uint64_t kFreeInflation = 16ull << 20;
inline constexpr std::uint64_t kMaxInflation = 200;
// The parts read whole as a document tree (the workbook, its relationships, the styles, the
// manifest): real ones are kilobytes to a few megabytes (Excel's 64,000 cell formats some 10).
inline constexpr std::uint64_t kMaxTreePart = 16ull << 20;
// Total text of all cells of a workbook: a shared string of 1 MB used by 12,000 cells
// would otherwise become 12 GB of copies.
inline constexpr std::int64_t kMaxTextBytes = 256ll << 20;

}  // namespace duvo::detail
