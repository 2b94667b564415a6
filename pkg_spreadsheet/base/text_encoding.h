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

/// UTF-32 or UTF-16 text, told by its byte-order mark or its zero bytes as above, as UTF-8;
/// nothing for text that is neither (or broken).
std::optional<std::string> wideTextToUtf8(std::string_view bytes);

/// Windows-1252 bytes as UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

/// Whether the bytes hold at least one character of more than one byte in valid UTF-8.
bool holdsUtf8Sequence(std::string_view bytes);

/// The byte order of an XML document in UTF-16, told by its byte-order mark or, without one,
/// by its first character "<" (XML 1.0, appendix F); nothing for any other document.
enum class Utf16Order { littleEndian, bigEndian };
std::optional<Utf16Order> xmlInUtf16(std::string_view head);

/// UTF-16 text of that byte order as UTF-8, a leading byte-order mark dropped; nothing when
/// the text is broken (an odd length, a lone surrogate).
std::optional<std::string> utf16ToUtf8(std::string_view bytes, Utf16Order order);

}  // namespace duvo::detail
