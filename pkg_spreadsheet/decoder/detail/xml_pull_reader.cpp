/*
 * Pulls XML events out of an inflating stream through one sliding buffer. Each call of next looks
 * at the byte at _pos, asks the search helpers for the end of that token, and they call _more
 * whenever the buffer runs out. _more discards consumed bytes, appends a chunk and checks its
 * UTF-8, so pointers into the buffer go stale across it while offsets counted from _pos stay
 * right. Open element names sit in one string with a stack of start offsets, which serves tag
 * matching, depth and the places from which a later reader resumes.
 */
#include "pkg_spreadsheet/decoder/detail/xml_pull_reader.h"

#include <algorithm>
#include <cstring>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/base/text_encoding.h"
#include "pkg_spreadsheet/base/utf8.h"

namespace duvo::detail {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Appends text as written, with XML's end-of-line handling: CR LF and a lone CR become LF.
void appendWithLineEnds(std::string& out, std::string_view raw) {
  // Callers pass whole runs of text, so a CR LF pair is not split between two calls. "a\r\r\nb"
  // becomes "a\n\nb": the first CR stands alone, the second takes its LF along.
  std::size_t i = 0;
  while (true) {
    const std::size_t cr = raw.find('\r', i);
    if (cr == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, cr - i));
    out += '\n';
    i = cr + 1;
    if (i < raw.size() && raw[i] == '\n') ++i;
  }
}

// Line ends handled as XML requires, then "&lt;" and friends and character references replaced
// (a CR written as a reference stays a CR); anything else after "&" stays.
void decodeEscapes(std::string_view raw, std::string& out) {
  // The output is emptied first, so raw must not point into it.
  out.clear();
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      appendWithLineEnds(out, raw.substr(i));
      break;
    }
    appendWithLineEnds(out, raw.substr(i, amp - i));
    const std::string_view rest = raw.substr(amp + 1);
    // Moves i past the entity on a match, so the replacement is not scanned again: "&amp;lt;"
    // gives the text "&lt;" and not "<".
    auto named = [&](std::string_view entity, char c) {
      if (rest.substr(0, entity.size()) != entity) return false;
      out += c;
      i = amp + 1 + entity.size();
      return true;
    };
    if (named("lt;", '<') || named("gt;", '>') || named("amp;", '&') || named("apos;", '\'') ||
        named("quot;", '"')) {
      continue;
    }
    if (!rest.empty() && rest[0] == '#') {
      // k counts within rest, which starts after the "&". For "&#x41;" the digits start at k = 2,
      // cp goes 4, then 65, and the ";" is found at k = 4, so i moves on by 6, the length of the
      // reference.
      std::size_t k = 1;
      const bool hex = k < rest.size() && rest[k] == 'x';
      if (hex) ++k;
      const std::size_t digitsStart = k;
      std::uint32_t cp = 0;
      while (k < rest.size()) {
        const char c = rest[k];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        ++k;
      }
      if (k > digitsStart && k < rest.size() && rest[k] == ';') {
        appendUtf8(out, cp);
        i = amp + 1 + k + 1;
        continue;
      }
    }
    // Reached for an unknown entity or an unfinished reference such as "&#;": only the "&" is
    // copied here, and the characters after it follow as ordinary text.
    out += '&';
    i = amp + 1;
  }
}

}  // namespace

void XmlPullReader::Buffer::resizeForOverwrite(std::size_t n) {
  if (n > _capacity) {
    // At least doubling keeps the copying low when a long token makes the buffer grow chunk by
    // chunk: with capacity 100, a request for 101 allocates 200. Pointers into the old block are
    // dead afterwards.
    const std::size_t capacity = std::max(n, _capacity * 2);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (_size > 0) std::memcpy(grown.get(), _data.get(), _size);
    _data = std::move(grown);
    _capacity = capacity;
  }
  _size = n;
}

void XmlPullReader::Buffer::dropFront(std::size_t n) {
  // Source and target overlap, hence memmove. A count at or past the size just empties the buffer,
  // and the capacity is kept.
  if (n < _size) std::memmove(_data.get(), _data.get() + n, _size - n);
  _size -= std::min(n, _size);
}

void XmlPullReader::Buffer::assign(std::string_view bytes) {
  // With the size at zero, growing does not copy old bytes that are about to be replaced. The new
  // bytes must not lie in this buffer.
  _size = 0;
  resizeForOverwrite(bytes.size());
  if (!bytes.empty()) std::memcpy(_data.get(), bytes.data(), bytes.size());
}

XmlPullReader::XmlPullReader(ZipArchive::Stream stream, std::size_t chunk)
    : _stream(std::move(stream)), _chunk(chunk) {
  // Large parts inflate on a second thread while this one parses.
  if (_stream.declaredSize() >= kInflateAheadFrom) _stream.inflateAhead();
}

// Starts with _started set, since bytes from the middle of a part must not be tested for a
// byte-order mark or UTF-16. _sawRoot is set because the root was read earlier, and both counters
// begin at the offset so that error positions and the declared remainder stay relative to the
// whole member.
XmlPullReader::XmlPullReader(ZipArchive::Stream stream, const Place& at, std::size_t chunk)
    : _stream(std::move(stream)),
      _chunk(chunk),
      _inflated(at.offset),
      _base(at.offset),
      _started(true),
      _sawRoot(true),
      _openNames(at.openNames),
      _openOffsets(at.openOffsets) {}

XmlPullReader::Place XmlPullReader::placeBeforeStart() const {
  Place place{_tagAt, _openNames, _openOffsets};
  // The start event has already pushed its element, and the place lies before it, so the top entry
  // comes off. With "a" and "bc" open, names "abc" and offsets 0, 1 become "a" and 0.
  if (!place.openOffsets.empty()) {
    place.openNames.resize(place.openOffsets.back());
    place.openOffsets.pop_back();
  }
  return place;
}

XmlPullReader::Place XmlPullReader::placeAfter() const {
  return Place{_base + _pos, _openNames, _openOffsets};
}

void XmlPullReader::_fail(const char* what, std::size_t at) const {
  throw MalformedPartError(_stream.name() + ": malformed XML at byte " +
                           std::to_string(_base + at) + ": " + what);
}

// Checks the bytes that arrived since the last check; an incomplete sequence at the very end
// waits for the next chunk.
void XmlPullReader::_validate(bool atEnd) {
  const char* begin = _buffer.data() + _validated;
  const char* end = _buffer.data() + _buffer.size();
  const char* bad = findInvalidUtf8(begin, end);
  if (bad != end && !atEnd) {
    const auto lead = static_cast<unsigned char>(*bad);
    // Length the lead byte promises; zero for a byte that cannot lead. E2 82 at the end of a chunk
    // needs three bytes and has two, so it waits, while E2 41 fails at once because 41 is no
    // continuation byte.
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    bool incomplete = need > 0 && lead >= 0xC2 && lead <= 0xF4 && bad + need > end;
    for (const char* p = bad + 1; incomplete && p < end; ++p) {
      incomplete = (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
    }
    if (incomplete) {
      // Stays on the lead byte, so the next check sees the sequence from its start.
      _validated = static_cast<std::size_t>(bad - _buffer.data());
      return;
    }
  }
  if (bad != end) {
    throw MalformedPartError(
        _stream.name() + ": invalid UTF-8 at byte " +
        std::to_string(_base + static_cast<std::uint64_t>(bad - _buffer.data())));
  }
  _validated = _buffer.size();
}

// Moves the unread rest to the front and appends the next chunk. False at the end.
bool XmlPullReader::_more() {
  if (_eof) return false;
  if (_pos > 0) {
    _buffer.dropFront(_pos);
    // Keeps _base + _pos unchanged by the shift; error offsets and places depend on that sum.
    _base += _pos;
    _validated -= _pos;
    _pos = 0;
  }
  auto readChunk = [&] {
    // No more than the rest of the part that the archive declares (and a byte to see its
    // end), so that a small part costs a small buffer; a part larger than declared (damaged)
    // goes on in whole chunks.
    std::size_t want = _chunk;
    const std::uint64_t declared = _stream.declaredSize();
    if (_inflated < declared) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(_chunk, declared - _inflated + 1));
    }
    const std::size_t old = _buffer.size();
    _buffer.resizeForOverwrite(old + want);
    std::size_t n = 0;
    // The order of the handlers matters: MalformedPartError is itself a DecodeError and would
    // otherwise be wrapped again.
    try {
      n = _stream.read(_buffer.data() + old, want);
    } catch (const MalformedPartError&) {
      throw;
    } catch (const DecodeError& e) {
      // Damaged data, a part beyond its bound, a reading stopped: each outranks what the part
      // says, and keeps its kind.
      throw MalformedPartError(e.kind(), e.what());
    }
    // Gives back the part of the request that the stream did not fill, so unset bytes are not
    // taken for input.
    _buffer.resizeForOverwrite(old + n);
    _inflated += n;
    if (n == 0) _eof = true;
    return n;
  };
  std::size_t n = readChunk();
  // Encoding is decided once, on the first read, with four bytes in hand or the whole part if it
  // is shorter.
  if (!_started) {
    _started = true;
    while (!_eof && _buffer.size() < 4) n += readChunk();
    if (const auto order = xmlInUtf16(_buffer)) {
      // A part in UTF-16: read whole and turned into UTF-8 (such parts are rare and small).
      while (!_eof) readChunk();
      auto converted = utf16ToUtf8(_buffer, *order);
      if (!converted) throw MalformedPartError(_stream.name() + ": broken UTF-16");
      _buffer.assign(*converted);
      n = _buffer.size();
    }
    _validate(_eof);
    // The mark is stepped over but still counted, so reported offsets agree with the bytes of the
    // member.
    if (std::string_view(_buffer).starts_with("\xEF\xBB\xBF")) _pos = 3;
    return n > 0;
  }
  _validate(_eof);
  return n > 0;
}

// Offset from _pos of the next `c` at or after offset `from`, or npos at the end.
std::size_t XmlPullReader::_find(std::size_t from, char c) {
  while (true) {
    if (_pos + from < _buffer.size()) {
      const void* hit = std::memchr(_buffer.data() + _pos + from, c, _buffer.size() - _pos - from);
      if (hit != nullptr)
        return static_cast<std::size_t>(static_cast<const char*>(hit) - _buffer.data()) - _pos;
    }
    // Everything up to here has been searched, so only new bytes are looked at after a refill. The
    // value counts from _pos and therefore survives the shift in _more.
    from = _buffer.size() - _pos;
    if (!_more()) return std::string::npos;
  }
}

std::size_t XmlPullReader::_findSequence(std::size_t from, std::string_view sequence) {
  while (true) {
    const std::size_t hit = std::string_view(_buffer).substr(_pos).find(sequence, from);
    if (hit != std::string_view::npos) return hit;
    const std::size_t available = _buffer.size() - _pos;
    from = available >= sequence.size() ? available - sequence.size() + 1 : 0;
    if (!_more()) return std::string::npos;
  }
}

// Offset from _pos of the ">" that closes the tag starting at _pos, outside quotes.
std::size_t XmlPullReader::_tagEnd() {
  // Both i and quote outlive a refill, so a tag cut inside a quoted value goes on where it
  // stopped; the data pointer is fetched anew in each round. In a="x>y" the inner ">" is passed
  // over.
  std::size_t i = 1;
  char quote = 0;
  while (true) {
    const std::size_t size = _buffer.size() - _pos;
    const char* data = _buffer.data() + _pos;
    for (; i < size; ++i) {
      const char c = data[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i;
      }
    }
    if (!_more()) _fail("Error parsing start element tag", _pos);
  }
}

// Raw text that reads as written: no reference and no CR.
bool readsAsWritten(std::string_view raw) {
  return raw.find('&') == std::string_view::npos &&
         std::memchr(raw.data(), '\r', raw.size()) == nullptr;
}

std::string_view XmlPullReader::_decode(std::string_view raw, std::string& scratch) {
  // The common case costs no copy: the result is a view into the buffer, and scratch is filled
  // only when something has to be replaced.
  if (readsAsWritten(raw)) return raw;
  decodeEscapes(raw, scratch);
  return scratch;
}

std::optional<std::string_view> XmlPullReader::attribute(std::string_view name) {
  // Names are compared as written, prefix included, and the first of two equal names answers.
  // Values are decoded only when asked for, so unread attributes cost no decoding.
  for (const Attr& a : _attrs) {
    if (a.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), a.name.begin(), [](char x, char y) { return x == y; })) {
      if (readsAsWritten(a.raw)) return a.raw;
      if (_attrScratchUsed == _attrScratch.size()) _attrScratch.emplace_back();
      std::string& scratch = _attrScratch[_attrScratchUsed++];
      decodeEscapes(a.raw, scratch);
      return std::string_view(scratch);
    }
  }
  return std::nullopt;
}

void XmlPullReader::_parseStartTag(std::size_t end) {
  // The whole tag, up to the ">" at end, is in the buffer by now and nothing below refills it, so
  // the views taken here stay in place.
  const char* data = _buffer.data() + _pos;
  std::size_t i = 1;
  while (i < end && !isSpace(data[i]) && data[i] != '/' && data[i] != '>') ++i;
  if (i == 1) _fail("Error parsing start element tag", _pos);
  _name = std::string_view(data + 1, i - 1);
  _attrs.clear();
  _attrScratchUsed = 0;
  bool selfClosing = false;
  while (true) {
    while (i < end && isSpace(data[i])) ++i;
    if (i == end) break;
    if (data[i] == '/') {
      // A slash outside quotes is accepted only directly before the closing ">".
      if (i + 1 != end) _fail("Error parsing start element tag", _pos + i);
      selfClosing = true;
      break;
    }
    const std::size_t nameStart = i;
    while (i < end && !isSpace(data[i]) && data[i] != '=' && data[i] != '/' && data[i] != '>') ++i;
    if (i == nameStart) _fail("Error parsing start element tag", _pos + i);
    const std::string_view attrName(data + nameStart, i - nameStart);
    while (i < end && isSpace(data[i])) ++i;
    if (i == end || data[i] != '=') _fail("Error parsing element attribute", _pos + i);
    ++i;
    while (i < end && isSpace(data[i])) ++i;
    if (i == end || (data[i] != '"' && data[i] != '\''))
      _fail("Error parsing element attribute", _pos + i);
    const char quote = data[i++];
    const std::size_t valueStart = i;
    while (i < end && data[i] != quote) ++i;
    if (i == end) _fail("Error parsing element attribute", _pos + i);
    _attrs.push_back({attrName, std::string_view(data + valueStart, i - valueStart)});
    ++i;
    // Attributes need white space between them: a="1"b="2" is refused at the b.
    if (i < end && !isSpace(data[i]) && data[i] != '/')
      _fail("Error parsing element attribute", _pos + i);
  }
  // The name is stored as written, before any prefix is stripped, because end tags are compared in
  // that form.
  _openOffsets.push_back(_openNames.size());
  _openNames.append(_name);
  _sawRoot = true;
  if (selfClosing) {
    // The element stays open until the next call closes it, so "<c/>" yields the same start and
    // end events, with the same depth, as "<c></c>".
    _pendingEnd = true;
  }
  _pos += end + 1;
}

void XmlPullReader::_parseEndTag(std::size_t end) {
  const char* data = _buffer.data() + _pos;
  // Allows white space before the ">": in "</row >" end is 6, stop falls to 5, and the name is the
  // three characters from index 2.
  std::size_t stop = end;
  while (stop > 2 && isSpace(data[stop - 1])) --stop;
  const std::string_view name(data + 2, stop - 2);
  if (_openOffsets.empty()) _fail("Start-end tags mismatch", _pos);
  const std::size_t offset = _openOffsets.back();
  if (std::string_view(_openNames).substr(offset) != name) _fail("Start-end tags mismatch", _pos);
  _nameCopy.assign(name);
  _name = _nameCopy;
  _openNames.resize(offset);
  _openOffsets.pop_back();
  _pos += end + 1;
}

void XmlPullReader::_skipDoctype() {
  // "<!DOCTYPE name ... [ internal subset ]>": brackets and quotes may hold ">".
  std::size_t i = 2;
  int brackets = 0;
  char quote = 0;
  while (true) {
    while (_pos + i >= _buffer.size()) {
      if (!_more()) _fail("Error parsing document type declaration", _pos);
    }
    const char c = _buffer[_pos + i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      // _pos has not moved since the "<", so refills have kept the whole declaration in the
      // buffer, and the search covers all of it.
      const std::string_view doctype(_buffer.data() + _pos, i + 1);
      if (doctype.find("<!ENTITY") != std::string_view::npos) {
        throw MalformedPartError(_stream.name() + ": " + kEntitiesRefused);
      }
      _pos += i + 1;
      return;
    }
    ++i;
  }
}

XmlPullReader::Event XmlPullReader::next() {
  // Comes before any reading: the end event of a self-closing element uses no input, only the name
  // on top of the stack.
  if (_pendingEnd) {
    _pendingEnd = false;
    const std::size_t offset = _openOffsets.back();
    _nameCopy.assign(_openNames, offset);
    _name = _nameCopy;
    _openNames.resize(offset);
    _openOffsets.pop_back();
    _stripPrefix();
    return Event::endElement;
  }
  while (true) {
    if (_pos >= _buffer.size() && !_more()) {
      if (!_openOffsets.empty()) _fail("Start-end tags mismatch", _buffer.size());
      if (!_sawRoot) _fail("No document element found", _buffer.size());
      return Event::end;
    }
    if (_buffer[_pos] != '<') {
      std::size_t end = _find(0, '<');
      // No further "<" means the text runs to the end of the part.
      if (end == std::string::npos) end = _buffer.size() - _pos;
      const std::string_view raw(_buffer.data() + _pos, end);
      _text = _decode(raw, _textScratch);
      // Consumed bytes stay in the buffer until the next refill, which is why the text view
      // outlasts this step.
      _pos += end;
      if (_openOffsets.empty()) continue;  // text outside the root element plays no part
      return Event::text;
    }
    // Nine bytes are the length of "<![CDATA[", the longest opening told apart below. Near the end
    // of the part fewer are enough, as substr cuts short.
    while (_pos + 9 > _buffer.size() && _more()) {
    }
    const std::string_view head = std::string_view(_buffer).substr(_pos, 9);
    if (head.starts_with("<!--")) {
      const std::size_t end = _findSequence(4, "-->");
      if (end == std::string::npos) _fail("Error parsing comment", _pos);
      _pos += end + 3;
      if (_openOffsets.empty()) continue;
      return Event::other;
    }
    if (head.starts_with("<![CDATA[")) {
      const std::size_t end = _findSequence(9, "]]>");
      if (end == std::string::npos) _fail("Error parsing CDATA section", _pos);
      // Taken after the search, which may have moved the buffer. Text next to a CDATA section
      // arrives as separate events, so a caller wanting the full content has to join them.
      _text = std::string_view(_buffer.data() + _pos + 9, end - 9);
      if (std::memchr(_text.data(), '\r', _text.size()) != nullptr) {
        _textScratch.clear();
        appendWithLineEnds(_textScratch, _text);
        _text = _textScratch;
      }
      _pos += end + 3;
      if (_openOffsets.empty()) continue;
      return Event::text;
    }
    if (head.starts_with("<!")) {
      _skipDoctype();
      continue;
    }
    if (head.starts_with("<?")) {
      const std::size_t end = _findSequence(2, "?>");
      if (end == std::string::npos)
        _fail("Error parsing document declaration/processing instruction", _pos);
      _pos += end + 2;
      if (_openOffsets.empty()) continue;
      return Event::other;
    }
    const bool endTag = head.starts_with("</");
    _tagAt = _base + _pos;
    const std::size_t end = _tagEnd();  // may refill the buffer: `head` is stale after this
    if (endTag) {
      _parseEndTag(end);
      _stripPrefix();
      return Event::endElement;
    }
    _parseStartTag(end);
    _stripPrefix();
    return Event::startElement;
  }
}

void XmlPullReader::_stripPrefix() {
  if (!_prefix.empty() && _name.size() > _prefix.size() && _name.starts_with(_prefix)) {
    _name.remove_prefix(_prefix.size());
  }
}

// Has to run while the root's start event is current, as it reads that event's name and
// attributes. A root "x:sst" with a matching xmlns:x sets "x:" and reads as "sst" at once; without
// a match names stay as written.
void XmlPullReader::readPrefixAsDefault(std::initializer_list<std::string_view> namespaces) {
  const auto colon = _name.find(':');
  if (colon == std::string_view::npos) return;
  const std::string prefix(_name.substr(0, colon));
  const auto bound = attribute("xmlns:" + prefix);
  if (!bound) return;
  for (std::string_view ns : namespaces) {
    if (*bound == ns) {
      _prefix = prefix + ":";
      _stripPrefix();
      return;
    }
  }
}

void XmlPullReader::drain() {
  while (next() != Event::end) {
  }
}

}  // namespace duvo::detail
