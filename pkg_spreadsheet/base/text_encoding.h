#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace duvo::detail {

/// Text files as spreadsheet programs write them, as UTF-8:
/// - a UTF-32 or UTF-16 byte-order mark (either byte order) says the encoding; the mark goes;
/// - without one, UTF-32 or UTF-16 is recognised from the pattern of zero bytes that Latin
///   text has in them;
/// - valid UTF-8 stays as it is (a UTF-8 byte-order mark too);
/// - anything else without zero bytes is Windows-1252, what Excel saves as "CSV" on Western
///   systems.
/// Nothing when none of these fits (zero bytes in no such pattern with invalid UTF-8, or broken
/// UTF-16 or UTF-32).
std::optional<std::string> textToUtf8(std::string_view bytes);

}  // namespace duvo::detail
