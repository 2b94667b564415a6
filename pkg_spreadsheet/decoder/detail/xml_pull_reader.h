#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/base/decode_error.h"

namespace duvo::detail {

/// `text` equals the literal; short names compare without a library call.
template <std::size_t N>
inline bool is(std::string_view text, const char (&literal)[N]) {
  if (text.size() != N - 1) return false;
  for (std::size_t i = 0; i < N - 1; ++i) {
    if (text[i] != literal[i]) return false;
  }
  return true;
}

/// Why a part whose document type declares entities is refused, by trees and streams alike.
inline constexpr const char* kEntitiesRefused =
    "its document type declares entities, which are never expanded: the part is refused";

/// A part that is not well-formed XML or not UTF-8.
class MalformedPartError : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

/// Reads one XML member of a package event by event while it is being inflated, so a part of
/// hundreds of megabytes never sits in memory whole, nor as a tree. It reads XML the way the
/// document parser is set up for the small parts: white-space-only text is reported, a CDATA
/// section is text (as written, one text event of its own), comments and processing
/// instructions are told apart from text, character references and
/// the five predefined entities are replaced, other entity references stay as written, a
/// document type that declares entities refuses the part and any other is skipped (nothing is
/// ever expanded or fetched). Line ends are handled as
/// XML 1.0 requires: a CR LF or a lone CR in text, CDATA and attribute values reads as LF,
/// while a CR written as a character reference stays a CR.
/// The bytes are checked to be UTF-8 as they arrive.
///
/// Views handed out (names, attributes, text) stay valid until the next call of `next`.
class XmlPullReader {
 public:
  enum class Event { startElement, endElement, text, other, end };

  /// `chunk` is how much is inflated at a time (small values exercise the seams in tests).
  /// Parts of `kInflateAheadFrom` bytes and more inflate on a second thread.
  explicit XmlPullReader(ZipArchive::Stream stream, std::size_t chunk = 1 << 18);
  static constexpr std::uint64_t kInflateAheadFrom = 1 << 20;

  /// A point between two events of a UTF-8 part, where a later reading of the same bytes may
  /// begin: its offset and the elements open there.
  struct Place {
    std::uint64_t offset = 0;
    std::string openNames;
    std::vector<std::size_t> openOffsets;
  };
  /// Reads on from `at`, a place of an earlier reading of the same bytes; `stream` hands out
  /// the bytes from `at.offset` on.
  XmlPullReader(ZipArchive::Stream stream, const Place& at, std::size_t chunk = 1 << 18);
  /// Right after a start event: the place just before that element's tag.
  Place placeBeforeStart() const;
  /// Right after an end event: the place after the element's tag.
  Place placeAfter() const;

  /// The next event. Throws DecodeError naming the member for malformed XML or UTF-8.
  Event next();
  /// Element name as written, prefix included (start and end events); without the prefix
  /// that `readPrefixAsDefault` named.
  std::string_view name() const { return _name; }
  /// At the root element's start event: when the root's name has a prefix that one of its
  /// declarations binds to one of `namespaces`, element names with that prefix read without
  /// it from now on ("x:row" as "row"), as names in the default namespace do.
  void readPrefixAsDefault(std::initializer_list<std::string_view> namespaces);
  /// Attribute of the current start element, entities replaced; nothing when absent.
  std::optional<std::string_view> attribute(std::string_view name);
  /// Text of a text event.
  std::string_view text() const { return _text; }
  /// Open elements, the current one included after a start event.
  std::size_t depth() const { return _openOffsets.size(); }
  const std::string& member() const { return _stream.name(); }

  /// Reads on to the end, checking only that the rest is UTF-8 and well-formed XML. Used
  /// after a decoding failure: a malformed part reports that before anything it holds.
  void drain();

 private:
  bool _more();
  std::size_t _find(std::size_t from, char c);
  std::size_t _findSequence(std::size_t from, std::string_view sequence);
  std::size_t _tagEnd();
  void _validate(bool atEnd);
  void _parseStartTag(std::size_t end);
  void _parseEndTag(std::size_t end);
  void _skipDoctype();
  void _stripPrefix();
  std::string_view _decode(std::string_view raw, std::string& scratch);
  [[noreturn]] void _fail(const char* what, std::size_t at) const;

  /// Bytes read and not yet consumed. Grows without zero-filling what the inflater is about
  /// to overwrite, and only as far as the part needs.
  class Buffer {
   public:
    const char* data() const { return _data.get(); }
    char* data() { return _data.get(); }
    std::size_t size() const { return _size; }
    char operator[](std::size_t i) const { return _data[i]; }
    operator std::string_view() const { return {_data.get(), _size}; }
    /// Makes the size `n`; bytes past the old size are unset until the caller writes them.
    void resizeForOverwrite(std::size_t n);
    void dropFront(std::size_t n);
    void assign(std::string_view bytes);

   private:
    std::unique_ptr<char[]> _data;
    std::size_t _size = 0;
    std::size_t _capacity = 0;
  };

  ZipArchive::Stream _stream;
  std::size_t _chunk;
  std::uint64_t _inflated = 0;  // bytes the stream has handed out
  Buffer _buffer;
  std::size_t _pos = 0;
  std::size_t _validated = 0;
  std::uint64_t _base = 0;  // offset in the member of _buffer[0]
  std::uint64_t _tagAt = 0;  // offset in the member of the last tag read
  bool _eof = false;
  bool _started = false;
  bool _sawRoot = false;
  bool _pendingEnd = false;

  std::string _openNames;  // names of the open elements, back to back
  std::vector<std::size_t> _openOffsets;

  std::string_view _name;
  std::string _prefix;  // with its colon; stripped from element names when set
  std::string _nameCopy;  // for the end event of a self-closing element
  std::string_view _text;
  std::string _textScratch;
  struct Attr {
    std::string_view name;
    std::string_view raw;
  };
  std::vector<Attr> _attrs;
  std::vector<std::string> _attrScratch;
  std::size_t _attrScratchUsed = 0;
};

}  // namespace duvo::detail
