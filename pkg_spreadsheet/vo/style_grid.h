#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "pkg_spreadsheet/export.h"
#include "pkg_spreadsheet/vo/style.h"

namespace duvo {

class Sheet;
class SheetBuilder;

/// The iterators of StyleGrid and of its rows: random access, walking `At` pointers and handing
/// out `Read::get(palette, at)` (the styles of a row, or the rows of a grid).
template <typename At, typename Value, typename Read>
class PaletteIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using reference = decltype(Read::get(nullptr, At{}));
  using pointer = void;

  PaletteIterator() = default;
  PaletteIterator(const std::vector<Style>* palette, At at) : _palette(palette), _at(at) {}
  reference operator*() const { return Read::get(_palette, _at); }
  reference operator[](difference_type n) const { return Read::get(_palette, _at + n); }
  PaletteIterator& operator++() { return ++_at, *this; }
  PaletteIterator operator++(int) { PaletteIterator old = *this; ++_at; return old; }
  PaletteIterator& operator--() { return --_at, *this; }
  PaletteIterator operator--(int) { PaletteIterator old = *this; --_at; return old; }
  PaletteIterator& operator+=(difference_type n) { return _at += n, *this; }
  PaletteIterator& operator-=(difference_type n) { return _at -= n, *this; }
  friend PaletteIterator operator+(PaletteIterator i, difference_type n) { return i += n; }
  friend PaletteIterator operator+(difference_type n, PaletteIterator i) { return i += n; }
  friend PaletteIterator operator-(PaletteIterator i, difference_type n) { return i -= n; }
  friend difference_type operator-(const PaletteIterator& a, const PaletteIterator& b) {
    return a._at - b._at;
  }
  friend bool operator==(const PaletteIterator& a, const PaletteIterator& b) { return a._at == b._at; }
  friend bool operator!=(const PaletteIterator& a, const PaletteIterator& b) { return a._at != b._at; }
  friend bool operator<(const PaletteIterator& a, const PaletteIterator& b) { return a._at < b._at; }
  friend bool operator>(const PaletteIterator& a, const PaletteIterator& b) { return a._at > b._at; }
  friend bool operator<=(const PaletteIterator& a, const PaletteIterator& b) { return a._at <= b._at; }
  friend bool operator>=(const PaletteIterator& a, const PaletteIterator& b) { return a._at >= b._at; }

 private:
  const std::vector<Style>* _palette = nullptr;
  At _at{};
};

/// The cell styles of a sheet, kept compact: each distinct `Style` once (the palette), and per
/// cell the index of its style. It reads like a grid of `Style`s, row by row:
///
///   grid[r][c].backgroundColor, grid.size(), grid[r].size(), for (const Style& s : grid[r])
///
/// but it is read-only: styles are not written through it, and a row is a light view, not a
/// `std::vector<Style>`.
class DUVO_SPREADSHEET_EXPORT StyleGrid {
 public:
  using Index = std::uint32_t;

  /// One row: a view that lives as long as the grid is not changed.
  class Row {
    struct ReadStyle {
      static const Style& get(const std::vector<Style>* palette, const Index* at) {
        return (*palette)[*at];
      }
    };

   public:
    using iterator = PaletteIterator<const Index*, Style, ReadStyle>;
    using const_iterator = iterator;

    const Style& operator[](std::size_t c) const { return (*_palette)[(*_cells)[c]]; }
    /// Throws std::out_of_range beyond the row.
    const Style& at(std::size_t c) const { return (*_palette)[_cells->at(c)]; }
    std::size_t size() const { return _cells->size(); }
    bool empty() const { return _cells->empty(); }
    iterator begin() const { return {_palette, _cells->data()}; }
    iterator end() const { return {_palette, _cells->data() + _cells->size()}; }
    /// The row as plain styles.
    std::vector<Style> toVector() const { return {begin(), end()}; }
    /// Style by style.
    bool operator==(const Row& other) const;
    bool operator==(const std::vector<Style>& other) const;

   private:
    friend class StyleGrid;
    Row(const std::vector<Style>* palette, const std::vector<Index>* cells)
        : _palette(palette), _cells(cells) {}
    const std::vector<Style>* _palette;
    const std::vector<Index>* _cells;
  };

 private:
  struct ReadRow {
    static Row get(const std::vector<Style>* palette, const std::vector<Index>* at) {
      return Row(palette, at);
    }
  };

 public:
  using iterator = PaletteIterator<const std::vector<Index>*, Row, ReadRow>;
  using const_iterator = iterator;

  /// No rows; the palette holds the default style at index 0.
  StyleGrid();
  /// The same styles, compacted.
  explicit StyleGrid(const std::vector<std::vector<Style>>& rows);

  std::size_t size() const { return _cells.size(); }
  bool empty() const { return _cells.empty(); }
  Row operator[](std::size_t r) const { return Row(&_palette, &_cells[r]); }
  /// Throws std::out_of_range beyond the grid.
  Row at(std::size_t r) const { return Row(&_palette, &_cells.at(r)); }
  iterator begin() const { return {&_palette, _cells.data()}; }
  iterator end() const { return {&_palette, _cells.data() + _cells.size()}; }

  /// The distinct styles; index 0 is the default style.
  const std::vector<Style>& palette() const { return _palette; }
  /// Cell by cell, by value (the palettes' order does not matter).
  bool operator==(const StyleGrid& other) const;
  bool operator==(const std::vector<std::vector<Style>>& other) const;

 private:
  friend class Sheet;
  friend class SheetBuilder;

  /// Index of a style equal to `style`, added to the palette when new.
  DUVO_SPREADSHEET_HIDDEN Index _intern(const Style& style);

  std::vector<Style> _palette;
  std::unordered_map<Style, Index> _lookup;
  std::vector<std::vector<Index>> _cells;
};

}  // namespace duvo
