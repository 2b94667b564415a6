/*
 * Converts UTF-16, UTF-32 and Windows-1252 bytes to UTF-8 and guesses which of them a text is in.
 * The guess goes from the strictest evidence to the weakest: byte-order marks, then patterns of
 * zero bytes, then UTF-8 validity, and last Windows-1252, which accepts whatever bytes it gets.
 * The wide decoders refuse a broken text as a whole instead of replacing the bad characters. The
 * functions keep no state between calls.
 */
#include "pkg_spreadsheet/base/text_encoding.h"

#include <array>
#include <cstdint>

#include "pkg_spreadsheet/base/utf8.h"

namespace duvo::detail {

namespace {

// Code points of the bytes 0x80 to 0x9F in Windows-1252; the five bytes it leaves undefined
// stand for the C1 controls of the same value, as web browsers read them.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Builds one code unit from its bytes: 20 AC in big-endian order gives 0x2000 | 0xAC = 0x20AC. The
// caller must make sure that `width` bytes exist from `i` on.
std::uint32_t unitAt(std::string_view bytes, std::size_t i, int width, bool bigEndian) {
  std::uint32_t v = 0;
  for (int k = 0; k < width; ++k) {
    // Without the unsigned cast, a byte from 0x80 up could be sign-extended and set the higher
    // bits of the unit.
    const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
    v |= static_cast<std::uint32_t>(b) << (8 * (bigEndian ? width - 1 - k : k));
  }
  return v;
}

std::optional<std::string> fromUtf16(std::string_view bytes, bool bigEndian) {
  // Whole units only, so the loop can read two bytes at every step without another check.
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t cp = unitAt(bytes, i, 2, bigEndian);
    // A high surrogate needs a low one right after it; the end of the text or another unit there
    // makes the text broken.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 4 > bytes.size()) return std::nullopt;
      const std::uint32_t low = unitAt(bytes, i + 2, 2, bigEndian);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low surrogate; the loop's own step skips the high one.
      i += 2;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::optional<std::string> fromUtf32(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t cp = unitAt(bytes, i, 4, bigEndian);
    // Surrogates are not characters in UTF-32. The upper bound also catches a wrong byte order:
    // "A" read backwards is 0x41000000.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    appendUtf8(out, cp);
  }
  return out;
}

// Cannot fail, since each of the 256 byte values has a code point. From 0xA0 up the code point
// equals the byte; only 0x80 to 0x9F need the table, where 0x80 gives U+20AC.
std::string fromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      appendUtf8(out, kWindows1252High[b - 0x80]);
    } else {
      appendUtf8(out, b);
    }
  }
  return out;
}

// Share of the code units of `width` bytes whose byte at `position` is zero.
double zeroShare(std::string_view bytes, int width, int position) {
  const std::size_t units = bytes.size() / static_cast<std::size_t>(width);
  // Avoids dividing zero by zero when the text is shorter than one unit.
  if (units == 0) return 0;
  std::size_t zeros = 0;
  for (std::size_t u = 0; u < units; ++u) {
    if (bytes[u * static_cast<std::size_t>(width) + static_cast<std::size_t>(position)] == '\0')
      ++zeros;
  }
  return static_cast<double>(zeros) / static_cast<double>(units);
}

// Text that looks like UTF-32 or UTF-16 (a byte-order mark, or the zero bytes of Latin text in
// them) decoded as such, nothing inside when it is broken; nothing outside when it looks like
// neither.
std::optional<std::optional<std::string>> wideOf(std::string_view bytes) {
  // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so it has to be tested first.
  // The explicit length 4 keeps the zero bytes, at which a plain literal would end.
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return fromUtf32(bytes.substr(4), false);
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return fromUtf32(bytes.substr(4), true);
  if (bytes.starts_with("\xFF\xFE")) return fromUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return fromUtf16(bytes.substr(2), true);

  // Latin text in UTF-32 has three zero bytes in every unit, in UTF-16 one in nearly every unit.
  if (bytes.size() >= 4 && bytes.size() % 4 == 0) {
    // Little-endian "A" is 41 00 00 00: the two upper bytes are zero and the lowest hardly ever
    // is. Byte 1 is not tested, so letters above U+00FF do not spoil the match.
    if (zeroShare(bytes, 4, 2) > 0.99 && zeroShare(bytes, 4, 3) > 0.99 &&
        zeroShare(bytes, 4, 0) < 0.1) {
      return fromUtf32(bytes, false);
    }
    if (zeroShare(bytes, 4, 0) > 0.99 && zeroShare(bytes, 4, 1) > 0.99 &&
        zeroShare(bytes, 4, 3) < 0.1) {
      return fromUtf32(bytes, true);
    }
  }
  if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
    // The looser 0.7 leaves room for characters above U+00FF, such as curly quotes: with 8 Latin
    // units out of 10 the share is 0.8 and still passes.
    if (zeroShare(bytes, 2, 1) > 0.7 && zeroShare(bytes, 2, 0) < 0.1) return fromUtf16(bytes, false);
    if (zeroShare(bytes, 2, 0) > 0.7 && zeroShare(bytes, 2, 1) < 0.1) return fromUtf16(bytes, true);
  }
  // An empty outer optional means "not wide"; a broken wide text returns a filled outer one with
  // nothing inside.
  return {};
}

}  // namespace

std::optional<Utf16Order> xmlInUtf16(std::string_view head) {
  // FF FE followed by two zero bytes is the UTF-32 mark, so it is not taken for UTF-16 here.
  if (head.starts_with("\xFF\xFE") && !head.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
    return Utf16Order::littleEndian;
  }
  if (head.starts_with("\xFE\xFF")) return Utf16Order::bigEndian;
  // Without a mark, the high bytes of the first two units must be zero, as in 3C 00 3F 00 for
  // "<?". The size is tested before head[3] is read.
  if (head.starts_with(std::string_view("<\0", 2)) && head.size() >= 4 && head[3] == '\0') {
    return Utf16Order::littleEndian;
  }
  if (head.starts_with(std::string_view("\0<", 2)) && head.size() >= 4 && head[2] == '\0') {
    return Utf16Order::bigEndian;
  }
  return std::nullopt;
}

std::optional<std::string> utf16ToUtf8(std::string_view bytes, Utf16Order order) {
  const bool big = order == Utf16Order::bigEndian;
  // Only the mark of the given order is dropped.
  if (bytes.starts_with(big ? "\xFE\xFF" : "\xFF\xFE")) bytes.remove_prefix(2);
  return fromUtf16(bytes, big);
}

std::optional<std::string> textToUtf8(std::string_view bytes) {
  // Must come before the UTF-8 test: Latin text in UTF-16 without a mark, such as 41 00, is also
  // valid UTF-8 and would be returned with its zero bytes. A broken wide text ends here with
  // nothing.
  if (auto wide = wideOf(bytes)) return *wide;
  const char* end = bytes.data() + bytes.size();
  if (findInvalidUtf8(bytes.data(), end) == end) return std::string(bytes);
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  return fromWindows1252(bytes);
}

std::string windows1252ToUtf8(std::string_view bytes) { return fromWindows1252(bytes); }

bool holdsUtf8Sequence(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // C0, C1 and F5 to FF never start a valid sequence, so they get length 0 like ASCII and
    // continuation bytes.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > bytes.size()) continue;
    const char* begin = bytes.data() + i;
    // Tests exactly the bytes the lead announces: C3 A8 passes, while E8 followed by a space fails
    // and the scan moves on by one byte.
    if (findInvalidUtf8(begin, begin + length) == begin + length) return true;
  }
  return false;
}

std::optional<std::string> wideTextToUtf8(std::string_view bytes) {
  auto wide = wideOf(bytes);
  // Callers cannot tell "not wide" from "wide but broken": both give nothing.
  return wide ? *wide : std::nullopt;
}

}  // namespace duvo::detail
