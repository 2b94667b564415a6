#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pkg_spreadsheet/base/decode_error.h"

namespace duvo::detail {

/// The shared strings of an xlsx, packed: their texts back to back in one buffer, each entry
/// its offset and length there (8 bytes an entry, where a string of its own takes 32 and, past
/// 15 bytes, a block of the heap), so that millions of them cost what their texts do.
class SharedStrings {
 public:
  std::size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  std::string_view operator[](std::size_t i) const {
    const Entry& e = _entries[i];
    return {_text.data() + e.offset, e.length};
  }
  /// A new entry, empty until `set`; returns its index.
  std::size_t add() {
    _entries.push_back({0, 0});
    return _entries.size() - 1;
  }
  /// The text of entry `i` (the buffer takes it at its end, so entries may be set in any order).
  /// Throws DecodeError overLimit past 4 GiB of text in all.
  void set(std::size_t i, std::string_view text, const std::string& member) {
    if (text.empty()) {
      _entries[i] = {0, 0};
      return;
    }
    if (_text.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw DecodeError(SpreadsheetError::Kind::overLimit, member + ": more than 4 GiB of shared strings");
    }
    _entries[i] = {static_cast<std::uint32_t>(_text.size()), static_cast<std::uint32_t>(text.size())};
    _text.append(text);
  }
  /// Gives back what the buffers hold beyond their content, once all are read.
  void shrink() {
    _text.shrink_to_fit();
    _entries.shrink_to_fit();
  }

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
  };
  std::string _text;
  std::vector<Entry> _entries;
};

}  // namespace duvo::detail
