#pragma once

#include <stdexcept>

namespace duvo {

/// A workbook that cannot be decoded: damaged ZIP, malformed UTF-8 or XML, a missing part or
/// attribute, a value that is no number, or a file beyond the size bounds. The message says
/// what is wrong and where (member, row, cell).
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace duvo
