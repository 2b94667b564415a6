// Cell references such as "AB12".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg_spreadsheet/decoder/spreadsheet_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    duvo::cellCoordsFromCellId(text);
  } catch (const duvo::DecodeError&) {
  }
  // Outside the try: an exception from here leaves the function and counts as a crash, whatever
  // the text.
  duvo::lettersToNumeric(text);
  return 0;
}
