/*
 * Lets tests build cell values briefly and prints them with a mark of their type, so that a failed
 * comparison tells integer 3 (3i) from real 3 (3r).
 */
#pragma once

#include <ostream>

#include "pkg_spreadsheet/decoder/models/spreadsheet_table.h"

namespace duvo {

// Readable cell values in test failures: "abc", 3i, 3.5r, true, <absent>.
inline void PrintTo(const CellValue& v, std::ostream* os) {
  struct Visitor {
    std::ostream* os;
    void operator()(std::monostate) const { *os << "<absent>"; }
    void operator()(const std::string& s) const { *os << '"' << s << '"'; }
    void operator()(std::int64_t i) const { *os << i << 'i'; }
    void operator()(double d) const { *os << d << 'r'; }
    void operator()(bool b) const { *os << (b ? "true" : "false"); }
  };
  std::visit(Visitor{os}, v);
}

// Here and below the alternative is named outright, so the variant's converting constructor has no
// say in which type is held.
inline CellValue S(std::string s) {
  return CellValue(std::in_place_type<std::string>, std::move(s));
}
inline CellValue I(std::int64_t i) {
  return CellValue(std::in_place_type<std::int64_t>, i);
}
inline CellValue R(double d) {
  return CellValue(std::in_place_type<double>, d);
}
inline CellValue B(bool b) {
  return CellValue(std::in_place_type<bool>, b);
}
inline const CellValue N{};

}  // namespace duvo
