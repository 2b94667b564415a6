// The peer in the benchmarks: LibreOffice's import library, orcus, reading every cell of the
// first sheet into memory as strings (the same work as `sheetcat --stats`), through its
// import interface. Built only by bench/compare, against Debian's liborcus-dev.
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ss = orcus::spreadsheet;

// The pool of texts that cells refer to by number. An index handed out here is what
// Sheet::set_string looks up later, so values only grows and its order never changes. The font and
// colour calls do nothing because only the text is kept.
struct Strings : ss::iface::import_shared_strings {
  std::vector<std::string> values;
  std::string segments;
  size_t append(std::string_view s) override {
    values.emplace_back(s);
    return values.size() - 1;
  }
  // Repeated text is not merged: adding it twice gives two entries, each with its own valid index.
  size_t add(std::string_view s) override { return append(s); }
  void set_segment_font(size_t) override {}
  void set_segment_bold(bool) override {}
  void set_segment_italic(bool) override {}
  void set_segment_font_name(std::string_view) override {}
  void set_segment_font_size(double) override {}
  void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                              ss::color_elem_t) override {}
  // Text that arrives in pieces is gathered until commit_segments makes it one entry: "Wob" and
  // then "bler" become "Wobbler".
  void append_segment(std::string_view s) override { segments += s; }
  size_t commit_segments() override {
    values.push_back(std::move(segments));
    // A moved-from string has no promised content, so it is emptied before the next pieces are
    // added.
    segments.clear();
    return values.size() - 1;
  }
};

// The cells of one sheet as text. Every setter ends in put, which drops the cell when wanted is
// false.
struct Sheet : ss::iface::import_sheet {
  Strings* strings;
  bool wanted;
  std::vector<std::vector<std::string>> rows;
  Sheet(Strings* s, bool w) : strings(s), wanted(w) {}
  void put(ss::row_t r, ss::col_t c, std::string text) {
    if (!wanted) return;
    // The grid grows on demand, so cells may come in any order. A first cell at row 2, column 3
    // makes three rows: two without cells, and one four wide whose first three are empty.
    if (rows.size() <= static_cast<size_t>(r)) rows.resize(r + 1);
    auto& row = rows[r];
    if (row.size() <= static_cast<size_t>(c)) row.resize(c + 1);
    row[c] = std::move(text);
  }
  void set_auto(ss::row_t r, ss::col_t c, std::string_view s) override {
    put(r, c, std::string(s));
  }
  void set_string(ss::row_t r, ss::col_t c, ss::string_id_t i) override {
    put(r, c, strings->values.at(i));
  }
  void set_value(ss::row_t r, ss::col_t c, double v) override {
    char buf[32];
    // This writes the shortest digits that read back as the same double, so 2.0 becomes "2". No
    // terminating zero is written, hence the length from res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    put(r, c, std::string(buf, res.ptr));
  }
  void set_bool(ss::row_t r, ss::col_t c, bool v) override { put(r, c, v ? "true" : "false"); }
  void set_date_time(ss::row_t r, ss::col_t c, int y, int m, int d, int h, int mi,
                     double s) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%06.3f", y, m, d, h, mi, s);
    put(r, c, buf);
  }
  void set_format(ss::row_t, ss::col_t, size_t) override {}
  void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override {}
  void fill_down_cells(ss::row_t r, ss::col_t c, ss::row_t n) override {
    if (!wanted || rows.size() <= static_cast<size_t>(r) ||
        rows[r].size() <= static_cast<size_t>(c))
      return;
    // A copy, not a reference: put may resize rows and move the cell being copied.
    const std::string v = rows[r][c];
    for (ss::row_t k = 1; k <= n; ++k) put(r + k, c, v);
  }
  ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }
};

// A1-style references ("B12", "A1:C3") to zero-based addresses.
struct Resolver : ss::iface::import_reference_resolver {
  static ss::src_address_t address(std::string_view a) {
    ss::src_address_t out{0, 0, 0};
    std::size_t i = 0;
    int col = 0;
    while (i < a.size() && ((a[i] >= 'A' && a[i] <= 'Z') || a[i] == '$')) {
      // Letters count in base 26 with A as 1: "AB12" gives 1, then 1 * 26 + 2 = 28, so column 27
      // and row 11 once both are made zero-based.
      if (a[i] != '$') col = col * 26 + (a[i] - 'A' + 1);
      ++i;
    }
    int row = 0;
    for (; i < a.size(); ++i)
      if (a[i] >= '0' && a[i] <= '9') row = row * 10 + (a[i] - '0');
    out.column = col - 1;
    out.row = row - 1;
    return out;
  }
  ss::src_address_t resolve_address(std::string_view a) override { return address(a); }
  ss::src_range_t resolve_range(std::string_view r) override {
    const auto colon = r.find(':');
    // A single address is a range whose two ends are the same cell.
    if (colon == std::string_view::npos) return {address(r), address(r)};
    return {address(r.substr(0, colon)), address(r.substr(colon + 1))};
  }
};

struct Factory : ss::iface::import_factory {
  Resolver resolver;
  ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
    return &resolver;
  }
  Strings strings;
  // Held by pointer so that a Sheet handed to the reader stays where it is while the vector grows.
  // names runs parallel to it, index for index.
  std::vector<std::unique_ptr<Sheet>> sheets;
  std::vector<std::string> names;
  ss::iface::import_shared_strings* get_shared_strings() override { return &strings; }
  ss::iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override {
    names.emplace_back(name);
    // Later sheets get an object too, so their cells have somewhere to go, but only index 0 stores
    // them.
    sheets.push_back(std::make_unique<Sheet>(&strings, index == 0));
    return sheets.back().get();
  }
  ss::iface::import_sheet* get_sheet(std::string_view name) override {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return sheets[i].get();
    return nullptr;
  }
  ss::iface::import_sheet* get_sheet(ss::sheet_t i) override {
    // A negative index turns into a huge size_t and so gives null as well.
    return static_cast<size_t>(i) < sheets.size() ? sheets[i].get() : nullptr;
  }
  void finalize() override {}
};

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string path = argv[1];
  Factory factory;
  if (path.ends_with(".ods")) {
    orcus::orcus_ods(&factory).read_file(path);
  } else {
    orcus::orcus_xlsx(&factory).read_file(path);
  }
  size_t filled = 0, rows = 0;
  if (!factory.sheets.empty()) {
    // Rows count up to the last one stored, blank ones between included, while cells count only
    // when their text is not empty.
    rows = factory.sheets[0]->rows.size();
    for (const auto& row : factory.sheets[0]->rows)
      for (const auto& cell : row) filled += cell.empty() ? 0 : 1;
  }
  std::printf("%zu rows\t%zu cells\n", rows, filled);
  return 0;
}
