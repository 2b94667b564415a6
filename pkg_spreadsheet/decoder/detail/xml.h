#pragma once

#include <pugixml.hpp>

#include <cstring>
#include <memory>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "pkg_spreadsheet/decoder/detail/zip_archive.h"

namespace duvo::detail {

/// Parses a member's bytes: strict UTF-8 first, then XML. White-space-only text stays a child
/// node, CDATA sections stay as CDATA nodes (text to whoever reads text; the parts read as
/// trees are read for their attributes), comments stay apart from text, and no DTD or entity is ever expanded: a
/// part whose document type declares entities is refused, any other document type is skipped,
/// and unknown entity references stay as written. Line ends are handled
/// as XML 1.0 requires: a raw CR LF or lone CR reads as LF; a CR written as a character
/// reference stays. Throws DecodeError naming the member.
std::unique_ptr<pugi::xml_document> parseXml(const std::string& member, const std::string& bytes);

/// Reads and parses a member; nothing when the archive has no such member.
std::unique_ptr<pugi::xml_document> readPart(const ZipArchive& archive, const std::string& member);

/// Throws DecodeError naming the member when the bytes are not valid UTF-8.
void checkUtf8(const std::string& member, std::string_view bytes);

/// Calls `fn` for every element below `node` (at any depth, depth first, document order) whose
/// name as written equals `name`; `fn` returns false to stop. Iterative: nesting depth costs
/// no stack.
template <typename Fn>
void forEachDescendant(pugi::xml_node node, const char* name, Fn&& fn) {
  pugi::xml_node cur = node.first_child();
  while (cur && cur != node) {
    if (cur.type() == pugi::node_element && std::strcmp(cur.name(), name) == 0) {
      if (!fn(cur)) return;
    }
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur != node && !cur.next_sibling()) cur = cur.parent();
    if (cur == node) return;
    cur = cur.next_sibling();
  }
}

/// First element below `node` at any depth named `name`, or an empty node.
pugi::xml_node firstDescendant(pugi::xml_node node, const char* name);

/// When the root element's name has a prefix that a declaration on the root binds to one of
/// `namespaces`, every element name with that prefix loses it ("x:sheet" becomes "sheet"), so
/// that names match as in the default namespace.
void readPrefixAsDefault(pugi::xml_document& doc,
                         std::initializer_list<std::string_view> namespaces);

/// Replaces every "\r\n" by "\n".
std::string normalizeNewLine(std::string text);

/// Appends a text node with every "\r\n" made "\n" (no copy when it holds none).
void appendNormalizingNewLines(std::string& out, std::string_view text);

}  // namespace duvo::detail
