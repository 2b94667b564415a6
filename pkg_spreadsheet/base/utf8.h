#pragma once

#include <cstdint>
#include <string>

namespace duvo::detail {

/// The first byte that does not start a valid UTF-8 sequence, or `end`. Runs of ASCII are
/// skipped eight bytes at a time.
const char* findInvalidUtf8(const char* begin, const char* end);

/// Appends the UTF-8 form of a code point (one to four bytes).
void appendUtf8(std::string& out, std::uint32_t cp);

}  // namespace duvo::detail
