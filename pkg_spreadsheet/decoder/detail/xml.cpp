/*
 * Turns small package members into pugixml trees and supplies the tree and line-end helpers that
 * go with them. Bytes pass through in a fixed order: fetch from the archive, size bound, UTF-16
 * conversion where needed, UTF-8 check, parse, document type check. The caller owns the resulting
 * document, and node handles are usable only while it lives. Failures along the way surface as
 * DecodeError with the member's name in front.
 */
#include "pkg_spreadsheet/decoder/detail/xml.h"

#include "pkg_spreadsheet/decoder/detail/limits.h"

#include <cstdint>
#include <cstring>

#include "pkg_spreadsheet/base/decode_error.h"
#include "pkg_spreadsheet/decoder/detail/xml_pull_reader.h"
#include "pkg_spreadsheet/base/text_encoding.h"
#include "pkg_spreadsheet/base/utf8.h"

namespace duvo::detail {

void checkUtf8(const std::string& member, std::string_view bytes) {
  const char* begin = bytes.data();
  const char* invalid = findInvalidUtf8(begin, begin + bytes.size());
  if (invalid != begin + bytes.size()) {
    throw DecodeError(member + ": invalid UTF-8 at byte " + std::to_string(invalid - begin));
  }
}

std::unique_ptr<pugi::xml_document> parseXml(const std::string& member,
                                             const std::string& written) {
  // A part in UTF-16 (byte-order mark, or "<" in two bytes) is read as such; every other part
  // must be UTF-8.
  std::optional<std::string> converted;
  if (const auto order = xmlInUtf16(written)) {
    converted = utf16ToUtf8(written, *order);
    if (!converted) throw DecodeError(member + ": broken UTF-16");
  }
  // From here on a UTF-16 part is judged by its converted text, so the byte offsets in later
  // messages count in the UTF-8 form, not in the stored bytes.
  const std::string& bytes = converted ? *converted : written;
  checkUtf8(member, bytes);
  auto doc = std::make_unique<pugi::xml_document>();
  // pugixml drops white-space-only text and document types unless asked to keep them; without
  // parse_doctype the loop below would find no node to inspect.
  constexpr unsigned kFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata |
                              pugi::parse_comments | pugi::parse_pi | pugi::parse_eol |
                              pugi::parse_doctype;
  const pugi::xml_parse_result result =
      doc->load_buffer(bytes.data(), bytes.size(), kFlags, pugi::encoding_utf8);
  if (!result) {
    throw DecodeError(member + ": malformed XML at byte " + std::to_string(result.offset) + ": " +
                      result.description());
  }
  // A document type can stand only at the top level, so the root's siblings are enough. The search
  // is plain text, so the word inside a comment of the internal subset refuses the part too.
  for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype && std::strstr(n.value(), "<!ENTITY") != nullptr) {
      throw DecodeError(member + ": " + kEntitiesRefused);
    }
  }
  return doc;
}

std::unique_ptr<pugi::xml_document> readPart(const ZipArchive& archive, const std::string& member) {
  auto bytes = archive.read(member);
  // A null result means absent; a member that is there but too large or malformed throws, so
  // callers can tell an optional part from a broken one.
  if (!bytes) return nullptr;
  // A part held as a document tree costs some twenty times its size: the small parts that
  // are read so (the workbook, its relationships, the styles, the manifest) have a bound of
  // their own, far above any real one.
  if (bytes->size() > kMaxTreePart) {
    throw DecodeError(SpreadsheetError::Kind::overLimit,
                      member + ": " + std::to_string(bytes->size()) + " bytes, more than the limit of " +
                          std::to_string(kMaxTreePart) + " for this part");
  }
  return parseXml(member, *bytes);
}

void readPrefixAsDefault(pugi::xml_document& doc,
                         std::initializer_list<std::string_view> namespaces) {
  const pugi::xml_node root = doc.document_element();
  const std::string_view rootName = root.name();
  const auto colon = rootName.find(':');
  if (colon == std::string_view::npos) return;
  // An owned copy, because the root itself is renamed in the walk below and its old name may go.
  // For a root "x:workbook" this holds "x:" and the declaration looked up is "xmlns:x".
  const std::string prefix(rootName.substr(0, colon + 1));
  const std::string declaration = "xmlns:" + prefix.substr(0, colon);
  const std::string_view bound = root.attribute(declaration.c_str()).value();
  bool known = false;
  for (std::string_view ns : namespaces) known = known || (!bound.empty() && bound == ns);
  if (!known) return;
  pugi::xml_node cur = root;
  while (cur) {
    const std::string_view name = cur.name();
    if (cur.type() == pugi::node_element && name.size() > prefix.size() &&
        name.starts_with(prefix)) {
      // The shortened name is a view into the node's own string, so it is copied before that
      // string is replaced. Attribute names keep their prefix.
      cur.set_name(std::string(name.substr(prefix.size())).c_str());
    }
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && !cur.next_sibling()) cur = cur.parent();
    if (cur) cur = cur.next_sibling();
  }
}

pugi::xml_node firstDescendant(pugi::xml_node node, const char* name) {
  pugi::xml_node found;
  forEachDescendant(node, name, [&](pugi::xml_node n) {
    found = n;
    return false;
  });
  return found;
}

std::string normalizeNewLine(std::string text) {
  std::size_t pos = text.find("\r\n");
  if (pos == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (pos != std::string::npos) {
    out.append(text, start, pos - start);
    out += '\n';
    // Skips both bytes of the pair; a lone CR is copied as it stands. "a\r\nb\r\n" has pairs at 1
    // and 4, so start goes 0, 3, 6 and the last append adds nothing.
    start = pos + 2;
    pos = text.find("\r\n", start);
  }
  out.append(text, start, std::string::npos);
  return out;
}

void appendNormalizingNewLines(std::string& out, std::string_view text) {
  if (text.find("\r\n") == std::string_view::npos) {
    out.append(text);
  } else {
    out += normalizeNewLine(std::string(text));
  }
}

}  // namespace duvo::detail
