#include "pkg_spreadsheet/decoder/impl/xlsx_decoder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <concepts>
#include <cstring>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/decoder/detail/limits.h"
#include "pkg_spreadsheet/base/number_format.h"
#include "pkg_spreadsheet/base/number_text.h"
#include "pkg_spreadsheet/base/utf8.h"
#include "pkg_spreadsheet/decoder/detail/xml.h"
#include "pkg_spreadsheet/decoder/detail/xml_pull_reader.h"
#include "pkg_spreadsheet/decoder/detail/decoding.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"
#include "pkg_spreadsheet/decoder/import/shown_value.h"

namespace duvo {

namespace {

constexpr const char* kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// SpreadsheetML's own namespace, transitional and strict, and that of package relationships:
// elements in them may be written with a prefix ("x:row").
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kStrictMainNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kPackageRelationshipsNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Strict Office Open XML names the same relationships in its own namespace.
constexpr const char* kStrictRelationshipsNs =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The kind of a relationship type ("worksheet", "styles", ...) in either namespace, or "".
std::string_view relationshipKind(std::string_view type) {
  for (std::string_view ns : {std::string_view(kRelationshipsNs),
                              std::string_view(kStrictRelationshipsNs)}) {
    if (type.size() > ns.size() && type.starts_with(ns) && type[ns.size()] == '/') {
      return type.substr(ns.size() + 1);
    }
  }
  return {};
}

// Sheets of the workbook that hold no cells: chart sheets, dialog sheets and the macro sheets
// of Excel 4 (whose relationships live in Microsoft's own namespace).
bool isOtherSheetKind(std::string_view kind) {
  for (std::string_view other :
       {"chartsheet", "dialogsheet", "macrosheet",
        "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet",
        "http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet"}) {
    if (kind == other) return true;
  }
  return false;
}

// A part named by a relationship: package-absolute ("/xl/styles.xml") or relative to the
// folder of the part that holds the relationship ("xl/").
std::string partOf(const std::string& folder, const std::string& target) {
  return target.starts_with('/') ? target.substr(1) : folder + target;
}

std::string folderOf(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Entries 0 to 63 of the default indexed colour table of SpreadsheetML.
constexpr const char* kDefaultPalette[64] = {
    "FF000000", "FFFFFFFF", "FFFF0000", "FF00FF00", "FF0000FF", "FFFFFF00", "FFFF00FF", "FF00FFFF",
    "FF000000", "FFFFFFFF", "FFFF0000", "FF00FF00", "FF0000FF", "FFFFFF00", "FFFF00FF", "FF00FFFF",
    "FF800000", "FF008000", "FF000080", "FF808000", "FF800080", "FF008080", "FFC0C0C0", "FF808080",
    "FF9999FF", "FF993366", "FFFFFFCC", "FFCCFFFF", "FF660066", "FFFF8080", "FF0066CC", "FFCCCCFF",
    "FF000080", "FFFF00FF", "FFFFFF00", "FF00FFFF", "FF800080", "FF800000", "FF008080", "FF0000FF",
    "FF00CCFF", "FFCCFFFF", "FFCCFFCC", "FFFFFF99", "FF99CCFF", "FFFF99CC", "FFCC99FF", "FFFFCC99",
    "FF3366FF", "FF33CCCC", "FF99CC00", "FFFFCC00", "FFFF9900", "FFFF6600", "FF666699", "FF969696",
    "FF003366", "FF339966", "FF003300", "FF333300", "FF993300", "FF993366", "FF333399", "FF333333",
};

std::optional<std::string> attr(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return std::nullopt;
  return std::string(a.value());
}

std::string trim(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

template <std::invocable What>
std::int64_t requireInteger(const std::string& text, What&& what) {
  const auto v = detail::parseInteger(text);
  if (!v) throw DecodeError(what() + ": \"" + text + "\" is not an integer");
  return *v;
}

std::int64_t requireInteger(const std::string& text, const std::string& what) {
  return requireInteger(text, [&] { return what; });
}

detail::ImportValue numberValue(const std::string& x, const detail::CellWhere& where) {
  const auto n = detail::parseNumber(x);
  if (!n) throw DecodeError(where.str() + ": \"" + x + "\" is not a number");
  if (std::holds_alternative<std::int64_t>(*n)) {
    return detail::ImportValue(std::in_place_type<std::int64_t>, std::get<std::int64_t>(*n));
  }
  return detail::ImportValue(std::in_place_type<double>, std::get<double>(*n));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of an escape "_xHHHH_" at `at`, or -1 when none stands there.
long escapedUnit(std::string_view text, std::size_t at) {
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
    return -1;
  }
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hexDigit(text[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// Excel writes characters that XML cannot hold as "_xHHHH_" (a CR as "_x000D_"), and a
// literal "_x" that would read as an escape as "_x005F_x". Those escapes become their
// characters (a pair of escaped surrogates one character); anything else stays as written.
// The text's own CR LF pairs are LF already: an escaped CR stays a CR wherever it stands, as
// Excel reads "A_x000D_\nB" as "A\r\nB".
void decodeEscapedCharacters(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = text.find("_x", i);
    if (at == std::string::npos) break;
    out.append(text, i, at - i);
    const long unit = escapedUnit(text, at);
    if (unit < 0) {
      out += '_';
      i = at + 1;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escapedUnit(text, at + 7);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        detail::appendUtf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) +
                                                      (low - 0xDC00)));
        i = at + 14;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.append(text, at, 7);  // half a character: kept as written
    } else {
      detail::appendUtf8(out, static_cast<char32_t>(unit));
    }
    i = at + 7;
  }
  out.append(text, i, std::string::npos);
  text = std::move(out);
}

// The serial `x` as a number; throws DecodeError when it is none or beyond a date-time.
detail::Number serialNumber(const std::string& x) {
  const auto n = detail::parseNumber(x);
  if (!n) throw DecodeError("\"" + x + "\" is not a number");
  if (!detail::serialMillis(*n, false)) throw DecodeError("date serial " + x + " is out of range");
  return *n;
}

// Whether a cleaned sheet shows numbers of the format as a date or time.
bool shownAsDateOrTime(const detail::NumberFormatKind& kind) {
  return kind.shownAs == detail::ShownAs::date || kind.shownAs == detail::ShownAs::time ||
         kind.shownAs == detail::ShownAs::elapsed;
}

}  // namespace

std::string xlsxDateText(const std::string& x, bool date1904) {
  return detail::serialDateText(serialNumber(x), date1904);
}

std::string xlsxIsoDateText(const std::string& x) { return detail::isoDateShownText(x); }

std::string xlsxTimeText(const std::string& x) { return detail::serialTimeText(serialNumber(x)); }

std::string xlsxElapsedText(const std::string& x) {
  return detail::serialElapsedText(serialNumber(x));
}

XlsxDecoder::XlsxDecoder(std::unique_ptr<detail::ZipArchive> archive, detail::TableSink* sink,
                         std::string workbookPart)
    : SpreadsheetDecoder(std::make_unique<Decoding>(std::move(archive), sink)),
      _workbookPart(std::move(workbookPart)),
      _folder(folderOf(_workbookPart)) {
  try {
    _decode();
  } catch (const DecodeError&) {
    decoding->archive->throwIfDamaged();  // a damaged member says so before what it may have caused
    throw;
  }
}

void XlsxDecoder::_decode() {
  if (decoding->sink->wantsCells()) {
    if (auto kept = decoding->archive->kept()) {
      // Another reading of this package worked it out; kept, it is only read.
      _p = std::const_pointer_cast<Prelude>(std::static_pointer_cast<const Prelude>(std::move(kept)));
      decoding->sink->sharedStrings(_p->sharedStrings);
      _parseContent();
      decoding->sink->finish();
      return;
    }
  }
  _parseRelations();
  if (!decoding->sink->wantsCells()) {
    // The sheets and their visibility: the workbook part alone.
    decoding->sink->sharedStrings(_p->sharedStrings);
    _parseContent();
    decoding->sink->finish();
    return;
  }
  if (_p->stylesTarget) {
    _p->stylesMember = partOf(_folder, *_p->stylesTarget);
    _styles = detail::readPart(*decoding->archive, _p->stylesMember);
    if (_styles) detail::readPrefixAsDefault(*_styles, {kMainNs, kStrictMainNs});
  }
  _parseFormattingIndexes();
  _parseNumberFormatting();
  _parseColors();
  _parsePatternFills();
  _parseCellStyleDefinitions();
  _workOutNumberKinds();
  _styles.reset();
  _parseSharedStrings();
  decoding->sink->sharedStrings(_p->sharedStrings);
  _parseContent();
  decoding->sink->finish();
}

XlsxDecoder::~XlsxDecoder() = default;

void XlsxDecoder::_parseRelations() {
  const std::string member =
      _folder + "_rels/" + _workbookPart.substr(_folder.size()) + ".rels";
  const auto doc = detail::readPart(*decoding->archive, member);
  if (!doc) return;
  detail::readPrefixAsDefault(*doc, {kPackageRelationshipsNs});
  detail::forEachDescendant(*doc, "Relationship", [&](pugi::xml_node rel) {
    const auto type = attr(rel, "Type");
    if (!type) return true;
    const std::string kind(relationshipKind(*type));
    if (isOtherSheetKind(kind.empty() ? std::string_view(*type) : std::string_view(kind))) {
      if (const auto id = attr(rel, "Id")) _p->otherSheetIds.insert(*id);
      return true;
    }
    if (kind != "styles" && kind != "worksheet" && kind != "sharedStrings") return true;
    const auto target = attr(rel, "Target");
    if (!target) throw DecodeError(member + ": " + kind + " relationship without \"Target\"");
    if (kind == "styles") {
      _p->stylesTarget = *target;
    } else if (kind == "sharedStrings") {
      _p->sharedStringsTarget = *target;
    } else {
      const auto id = attr(rel, "Id");
      if (!id) throw DecodeError(member + ": worksheet relationship without \"Id\"");
      _p->worksheetTargets[*id] = *target;
    }
    return true;
  });
}

void XlsxDecoder::_parseFormattingIndexes() {
  if (!_styles) return;
  const pugi::xml_node cellXfs = detail::firstDescendant(*_styles, "cellXfs");
  if (!cellXfs) {
    _p->noCellFormats = true;  // every cell in the default format, whatever its "s" says
    return;
  }
  const std::int64_t bound = decoding->budget.limits.cellFormats;
  for (pugi::xml_node xf : cellXfs.children("xf")) {
    if (static_cast<std::int64_t>(_p->numFormatIds.size()) >= bound) {
      throw DecodeError(SpreadsheetError::Kind::overLimit,
                        _p->stylesMember + ": more than " + std::to_string(bound) + " cell formats");
    }
    const auto id = attr(xf, "numFmtId");
    _p->numFormatIds.push_back(id ? requireInteger(*id, _p->stylesMember + ": numFmtId") : 0);
  }
}

void XlsxDecoder::_parseNumberFormatting() {
  if (!_styles) return;
  const pugi::xml_node numFmts = detail::firstDescendant(*_styles, "numFmts");
  if (!numFmts) return;
  for (pugi::xml_node numFmt : numFmts.children("numFmt")) {
    const auto id = attr(numFmt, "numFmtId");
    if (!id) continue;
    _p->numFormats[requireInteger(*id, _p->stylesMember + ": numFmtId")] =
        attr(numFmt, "formatCode").value_or("null");
  }
}

void XlsxDecoder::_parseColors() {
  if (_styles) {
    const pugi::xml_node indexed = detail::firstDescendant(*_styles, "indexedColors");
    if (indexed) {
      for (pugi::xml_node rgb : indexed.children("rgbColor")) {
        _p->colors.push_back(attr(rgb, "rgb").value_or("null"));
      }
    }
  }
  if (_p->colors.size() < 64)
    _p->colors.insert(_p->colors.begin(), std::begin(kDefaultPalette), std::end(kDefaultPalette));
}

std::string XlsxDecoder::_colorText(const pugi::xml_node& color) const {
  const std::string rgb = attr(color, "rgb").value_or("null");
  const std::string indexed = attr(color, "indexed").value_or("null");
  if (rgb != "null") return rgb;
  if (indexed == "null") return "null";
  const auto n = detail::parseInteger(indexed);
  if (n && *n >= 0 && static_cast<std::size_t>(*n) < _p->colors.size()) {
    return _p->colors[static_cast<std::size_t>(*n)];
  }
  return indexed;
}

// One colour text per fill of the fills list, so that positions equal fill indexes. A solid
// fill shows its foreground colour (fgColor); other patterns are described by their bgColor.
void XlsxDecoder::_parsePatternFills() {
  if (!_styles) return;
  const pugi::xml_node fills = detail::firstDescendant(*_styles, "fills");
  if (!fills) return;
  for (pugi::xml_node fill : fills.children("fill")) {
    const pugi::xml_node pattern = fill.child("patternFill");
    if (!pattern) {
      _p->bgColors.push_back("null");
      continue;
    }
    const auto type = attr(pattern, "patternType");
    if (!type) {
      _p->bgColors.push_back("none");
    } else if (*type == "solid") {
      const pugi::xml_node fg = pattern.child("fgColor");
      const pugi::xml_node bg = pattern.child("bgColor");
      _p->bgColors.push_back(fg ? _colorText(fg) : bg ? _colorText(bg) : "null");
    } else {
      const pugi::xml_node bg = pattern.child("bgColor");
      _p->bgColors.push_back(bg ? _colorText(bg) : *type);
    }
  }
}

void XlsxDecoder::_parseCellStyleDefinitions() {
  if (!_styles) return;
  if (!detail::firstDescendant(*_styles, "cellStyleXfs")) return;
  const pugi::xml_node cellXfs = detail::firstDescendant(*_styles, "cellXfs");
  for (pugi::xml_node xf : cellXfs.children("xf")) {
    // Fill index of the cell format: "fillId", trimmed; not a number reads as a flag.
    std::int64_t f = 0;
    if (const auto fillId = attr(xf, "fillId")) {
      const std::string t = trim(*fillId);
      if (const auto v = detail::parseInteger(t)) {
        f = *v;
      } else {
        f = StringExtension::equalsIgnoreCase(t, "true") ? 1 : 0;
      }
    }
    if (f < 0) throw DecodeError(_p->stylesMember + ": negative fillId " + std::to_string(f));
    std::string c;
    const auto index = static_cast<std::size_t>(f);
    if (index < _p->bgColors.size()) {
      c = _p->bgColors[index];
      if (c == "none" || c.empty()) c = "FFFFFFFF";
    } else if (index < _p->colors.size()) {
      c = _p->colors[index];
      if (c == "none" || c.empty()) c = "FFFFFFFF";
    } else {
      c = "FFFFFFFF";
    }
    if (StringExtension::isInteger(c)) c = "FFFFFFFF";  // an unresolved palette index
    _p->cellStyleDefinitions.push_back(CellStyle{"FF000000", std::move(c)});
  }
}

// Every "si" element, at any depth, in the order they start; its text is the direct text of
// every "t" element inside it, in the order the "t" elements start (CR LF made LF per text
// node), leaving out the phonetic readings ("rPh") that office programs do not show. The part streams past: it can hold hundreds of thousands of strings.
void XlsxDecoder::_parseSharedStrings() {
  if (!_p->sharedStringsTarget) return;
  const std::string member = partOf(_folder, *_p->sharedStringsTarget);
  auto stream = decoding->archive->open(member);
  if (!stream) return;
  detail::XmlPullReader reader(std::move(*stream));
  using Event = detail::XmlPullReader::Event;
  struct OpenSi {
    std::size_t slot;   // its place among the shared strings
    std::size_t depth;
    std::vector<std::string> segments;  // one per "t" inside, in start order
  };
  struct OpenT {
    std::size_t depth;
    // Its segment in each "si" open when it started (by place in `sis`: those outlive it).
    std::vector<std::pair<std::size_t, std::size_t>> places;
    std::string text;
  };
  std::vector<OpenSi> sis;
  std::vector<OpenT> ts;
  std::size_t phoneticDepth = 0;  // of the open "rPh" element, 0 outside one
  for (Event e = reader.next(); e != Event::end; e = reader.next()) {
    if (e == Event::startElement) {
      if (reader.depth() == 1) reader.readPrefixAsDefault({kMainNs, kStrictMainNs});
      const std::string_view name = reader.name();
      if (phoneticDepth != 0) continue;  // phonetic readings are not part of the text shown
      if (detail::is(name, "si")) {
        if (static_cast<std::int64_t>(_p->sharedStrings.size()) >= decoding->budget.limits.sharedStrings) {
          throw DecodeError(SpreadsheetError::Kind::overLimit,
                            member + ": more than " +
                                std::to_string(decoding->budget.limits.sharedStrings) + " shared strings");
        }
        sis.push_back({_p->sharedStrings.add(), reader.depth(), {}});
      } else if (detail::is(name, "rPh") && !sis.empty()) {
        phoneticDepth = reader.depth();
      } else if (detail::is(name, "t") && !sis.empty()) {
        OpenT& t = ts.emplace_back();
        t.depth = reader.depth();
        for (std::size_t i = 0; i < sis.size(); ++i) {
          t.places.emplace_back(i, sis[i].segments.size());
          sis[i].segments.emplace_back();
        }
      }
    } else if (e == Event::text) {
      // Only text whose parent is the innermost open "t" counts.
      if (!ts.empty() && reader.depth() == ts.back().depth) {
        detail::appendNormalizingNewLines(ts.back().text, reader.text());
      }
    } else if (e == Event::endElement) {
      const std::size_t depth = reader.depth() + 1;  // of the element that closed
      if (phoneticDepth != 0) {
        if (depth == phoneticDepth) phoneticDepth = 0;
      } else if (!ts.empty() && ts.back().depth == depth) {
        OpenT& t = ts.back();
        decodeEscapedCharacters(t.text);
        for (auto& [si, segment] : t.places) sis[si].segments[segment] = t.text;
        ts.pop_back();
      } else if (!sis.empty() && sis.back().depth == depth) {
        OpenSi& si = sis.back();
        if (si.segments.size() == 1) {
          _p->sharedStrings.set(si.slot, si.segments.front(), member);
        } else {
          std::string out;
          for (const std::string& segment : si.segments) out += segment;
          _p->sharedStrings.set(si.slot, out, member);
        }
        sis.pop_back();
      }
    }
  }
  _p->sharedStrings.shrink();
}


namespace {

// The sheet's relationship id: the attribute with local name "id" whose prefix is bound to
// the relationships namespace by a declaration in scope.
std::optional<std::string> relationshipId(const pugi::xml_node& sheet) {
  for (pugi::xml_attribute a : sheet.attributes()) {
    const std::string_view name = a.name();
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
    const std::string declaration = "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node n = sheet; n; n = n.parent()) {
      const pugi::xml_attribute ns = n.attribute(declaration.c_str());
      if (ns) {
        if (std::strcmp(ns.value(), kRelationshipsNs) == 0 ||
            std::strcmp(ns.value(), kStrictRelationshipsNs) == 0) {
          return std::string(a.value());
        }
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

void XlsxDecoder::_parseContent() {
  if (!_p->sheetsRead) {
    if (const auto doc = detail::readPart(*decoding->archive, _workbookPart)) {
      detail::readPrefixAsDefault(*doc, {kMainNs, kStrictMainNs});
      // Serials count from 1904-01-01 in workbooks saved with the 1904 date system (Excel for
      // Mac's default for years), from 1899-12-30 in all others.
      if (const pugi::xml_node pr = detail::firstDescendant(*doc, "workbookPr")) {
        const std::string_view flag = pr.attribute("date1904").value();
        _p->date1904 = flag == "1" || flag == "true";
      }
      detail::forEachDescendant(*doc, "sheet", [&](pugi::xml_node sheet) {
        _p->sheets.push_back({attr(sheet, "name"), relationshipId(sheet), sheet.attribute("state").value()});
        return true;
      });
    }
    _p->sheetsRead = true;
    _noteTables();
    // With the styles and shared strings read too, the other readings of the package need
    // read none of it again.
    if (decoding->sink->wantsCells()) decoding->archive->keep(_p);
  }
  // The tables before the one the sink takes need not be told one by one, when every sheet
  // before it is known to be one (or none, as a chart sheet is).
  std::size_t from = 0;
  if (const std::size_t passed = detail::TableBuilder::passed(
          *decoding->sink, _p->tableSheets.size(),
          [this](std::size_t i) -> const std::string& { return *_p->sheets[_p->tableSheets[i]].name; },
          decoding->budget);
      passed > 0) {
    from = _p->tableSheets[passed - 1] + 1;
  }
  for (std::size_t i = from; i < _p->sheets.size(); ++i) _parseTable(_p->sheets[i]);
}

void XlsxDecoder::_noteTables() {
  for (std::size_t i = 0; i < _p->sheets.size(); ++i) {
    const SheetEntry& sheet = _p->sheets[i];
    if (!sheet.name) return;  // a reading fails here: the sheets up to it are tables
    if (sheet.rid && (sheet.rid->empty() || _p->otherSheetIds.contains(*sheet.rid))) continue;
    if (!sheet.rid || !_p->worksheetTargets.contains(*sheet.rid)) return;
    _p->tableSheets.push_back(i);
  }
}

void XlsxDecoder::_parseTable(const SheetEntry& sheet) {
  const auto& name = sheet.name;
  if (!name) throw DecodeError(_workbookPart + ": sheet without \"name\"");
  const auto& rid = sheet.rid;
  // Chart sheets, dialog sheets and macro sheets hold no cells to read: office programs show
  // the worksheets beside them. Any other sheet without its worksheet is a damaged package.
  if (rid && (rid->empty() || _p->otherSheetIds.contains(*rid))) return;
  const auto target = rid ? _p->worksheetTargets.find(*rid) : _p->worksheetTargets.end();
  if (target == _p->worksheetTargets.end()) {
    throw DecodeError(_workbookPart + ": sheet \"" + *name + "\" has " +
                      (rid ? "no worksheet relationship \"" + *rid + "\"" :
                             std::string("no relationship id")));
  }
  detail::TableBuilder table(*decoding->sink, *name, decoding->budget);
  const std::string& state = sheet.state;
  if (state == "hidden" || state == "veryHidden") table.hide(state == "veryHidden");
  _lastRowNumber = 0;
  if (!table.wanted()) {
    table.finish();
    return;
  }

  const std::string member = partOf(_folder, target->second);
  auto stream = decoding->archive->open(member);
  if (!stream) throw DecodeError(member + ": worksheet of sheet \"" + *name + "\" is missing");
  // The worksheet streams past while it is inflated: it can be hundreds of megabytes.
  detail::XmlPullReader reader(std::move(*stream));
  try {
    _parseWorksheet(reader, table, member);
  } catch (const detail::MalformedPartError&) {
    throw;
  } catch (const DecodeError&) {
    reader.drain();  // a part that is not UTF-8 or not well-formed says so first
    throw;
  }
  try {
    table.finish();
  } catch (const DecodeError& e) {
    throw DecodeError(member + ": " + e.what());
  }
  // Merged ranges are not spread over their cells: the value stays in the top-left cell.
}

namespace {

using Event = detail::XmlPullReader::Event;

// Reads past the element that just started, to its end.
void skipElement(detail::XmlPullReader& reader) {
  const std::size_t depth = reader.depth();
  while (true) {
    const Event e = reader.next();
    if (e == Event::endElement && reader.depth() == depth - 1) return;
    if (e == Event::end) return;
  }
}

}  // namespace

// The first root element named "worksheet", its first "sheetData" child, and that element's
// "row" children; everything else is only checked to be well-formed.
void XlsxDecoder::_parseWorksheet(detail::XmlPullReader& reader, detail::TableBuilder& table,
                                  const std::string& member) {
  bool sawWorksheet = false;
  bool sawSheetData = false;
  for (Event e = reader.next(); e != Event::end; e = reader.next()) {
    if (e != Event::startElement) continue;
    if (reader.depth() == 1) {
      if (!sawWorksheet) reader.readPrefixAsDefault({kMainNs, kStrictMainNs});
      if (sawWorksheet || !detail::is(reader.name(), "worksheet")) {
        skipElement(reader);
        continue;
      }
      sawWorksheet = true;
      // Children of the worksheet.
      for (e = reader.next(); !(e == Event::endElement && reader.depth() == 0); e = reader.next()) {
        if (e != Event::startElement) continue;
        if (sawSheetData || !detail::is(reader.name(), "sheetData")) {
          skipElement(reader);
          continue;
        }
        sawSheetData = true;
        for (e = reader.next(); !(e == Event::endElement && reader.depth() == 1);
             e = reader.next()) {
          if (e != Event::startElement) continue;
          if (detail::is(reader.name(), "row")) {
            _parseRow(reader, table, member);
          } else {
            skipElement(reader);
          }
        }
      }
    }
  }
  if (!sawWorksheet) throw DecodeError(member + ": no \"worksheet\" root element");
  if (!sawSheetData) throw DecodeError(member + ": no \"sheetData\" element");
}

// Gathers what the cell's value needs while the "c" element streams past.
void XlsxDecoder::_readCell(detail::XmlPullReader& reader, CellXml& cell) {
  const std::size_t depth = reader.depth();  // the "c" element
  std::size_t vDepth = 0;                    // depth of the first "v" child while inside it
  std::size_t tDepth = 0;                    // depth of a "t" element while inside it
  std::size_t phoneticDepth = 0;             // of an open "rPh" element
  while (true) {
    const Event e = reader.next();
    if (e == Event::endElement) {
      if (reader.depth() == depth - 1) return;
      if (reader.depth() + 1 == vDepth) vDepth = 0;
      if (reader.depth() + 1 == tDepth) tDepth = 0;
      if (reader.depth() + 1 == phoneticDepth) phoneticDepth = 0;
      continue;
    }
    if (e == Event::end) return;
    cell.hasChildNodes = true;
    if (e == Event::startElement) {
      if (reader.depth() == depth + 1 && !cell.hasV && detail::is(reader.name(), "v")) {
        cell.hasV = true;
        vDepth = reader.depth();
      }
      if (phoneticDepth == 0 && detail::is(reader.name(), "rPh")) phoneticDepth = reader.depth();
      if (tDepth == 0 && phoneticDepth == 0 && detail::is(reader.name(), "t")) {
        cell.hasT = true;
        tDepth = reader.depth();
      }
    } else if (e == Event::text) {
      // Text of the first "v" child and of every "t" element (the runs of an inline string),
      // CR LF made LF per node.
      if (vDepth != 0 && reader.depth() == vDepth) {
        detail::appendNormalizingNewLines(cell.v, reader.text());
      }
      if (tDepth != 0 && reader.depth() == tDepth) {
        detail::appendNormalizingNewLines(cell.inlineText, reader.text());
      }
    }
  }
}

void XlsxDecoder::_parseRow(detail::XmlPullReader& reader, detail::TableBuilder& table,
                            const std::string& member) {
  std::vector<detail::ImportValue>& values = _rowValues;
  std::vector<StyleRef>& styles = _rowStyles;
  values.clear();
  styles.clear();
  values.reserve(_lastRowLength);
  styles.reserve(_lastRowLength);
  const auto r = reader.attribute("r");
  if (r) _rowR.assign(*r);
  const detail::CellWhere where{member, r ? &_rowR : nullptr, nullptr};
  const std::size_t depth = reader.depth();
  _lastColumn = 0;
  _unreadable.clear();
  CellXml& cell = _cell;
  for (Event e = reader.next(); !(e == Event::endElement && reader.depth() == depth - 1);
       e = reader.next()) {
    if (e == Event::end) break;
    if (e != Event::startElement) continue;
    if (reader.depth() != depth + 1 || !detail::is(reader.name(), "c")) {
      skipElement(reader);
      continue;
    }
    auto take = [&](const char* name, bool& has, std::string& text) {
      const auto a = reader.attribute(name);
      has = a.has_value();
      if (has) text.assign(*a);
    };
    take("r", cell.hasR, cell.r);
    take("t", cell.hasType, cell.t);
    take("s", cell.hasS, cell.s);
    if (cell.hasS && cell.s.empty()) cell.hasS = false;  // s="": no cell format given
    cell.hasChildNodes = cell.hasV = cell.hasT = false;
    cell.v.clear();
    cell.inlineText.clear();
    _readCell(reader, cell);
    _parseCell(cell, table, values, styles, where);
  }

  // A row without a number is the row after the previous one.
  const std::int64_t rowNumber =
      r ? requireInteger(_rowR, [&] { return where.str() + ": \"r\""; }) : _lastRowNumber + 1;
  _lastRowNumber = rowNumber;
  if (rowNumber > decoding->budget.limits.rows) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, where.str() + ": row number beyond the limit of " +
                      std::to_string(decoding->budget.limits.rows));
  }
  _lastRowLength = values.size();
  const auto whereRow = [&] { return where.str(); };
  if (std::any_of(values.begin(), values.end(), detail::isPresent)) {
    // Rows between the previous row and this one's number stand empty.
    table.appendEmptyRows(std::max<std::int64_t>(rowNumber - 1, 0) - table.rowCount(), whereRow);
    for (const Unreadable& u : _unreadable) table.unreadableCell(u.column, u.why, u.located);
    table.appendRow(values, styles, 1, whereRow);
  } else {
    table.appendEmptyRows(1, whereRow);  // a row without values keeps its place, not its number
  }
}

void XlsxDecoder::_parseCell(const CellXml& cell, detail::TableBuilder& table,
                             std::vector<detail::ImportValue>& values,
                             std::vector<StyleRef>& styles, const detail::CellWhere& rowWhere) {
  const detail::CellWhere where{rowWhere.member, rowWhere.row, cell.hasR ? &cell.r : nullptr};
  std::int64_t col;
  if (!cell.hasR) {
    col = _lastColumn + 1;  // a cell without a reference stands after the previous one
  } else {
    try {
      col = cellCoordsFromCellId(cell.r).first;
    } catch (const DecodeError& e) {
      throw DecodeError(rowWhere.str() + ": " + e.what());
    }
  }
  _lastColumn = col;
  if (col > decoding->budget.limits.columns) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, where.str() + ": column beyond the limit of " +
                      std::to_string(decoding->budget.limits.columns));
  }
  const auto whereCell = [&] { return where.str(); };
  // Cells skipped before this one stand absent, without a style.
  const std::int64_t gap = col - 1 - static_cast<std::int64_t>(values.size());
  if (gap > 0) {
    table.countCells(gap, whereCell);
    values.resize(static_cast<std::size_t>(col - 1));
    styles.resize(styles.size() + static_cast<std::size_t>(gap), nullptr);
  }
  table.countCells(1, whereCell);
  // An empty, merely styled cell leaves neither value nor style.
  if (!cell.hasChildNodes) return;

  // A cell without the value its type needs (a formula without a cached result, white space,
  // "<v/>") is an empty cell that keeps its style, as office programs show it.
  detail::ImportValue value;
  const std::string* type = cell.hasType ? &cell.t : nullptr;
  // A number that cannot be read comes as its text, the sink told: a cleaned sheet fails at
  // it, typed rows take the text, as office programs show it.
  auto numeric = [&]() -> detail::ImportValue {
    try {
      return _numericValue(cell, where);
    } catch (const DecodeError& e) {
      if (e.kind() != SpreadsheetError::Kind::damaged) throw;
      std::string why = e.what();
      if (const std::string at = where.str() + ": "; why.starts_with(at)) why.erase(0, at.size());
      _unreadable.push_back({static_cast<std::size_t>(col - 1), std::move(why), e.what()});
      return detail::ImportValue(std::in_place_type<std::string>, cell.v);
    }
  };
  const bool noValue = !cell.hasV;
  const bool emptyValue = noValue || cell.v.empty();
  if (type && detail::is(*type, "s")) {
    if (emptyValue) return _pushStyle(cell, values, styles, where, detail::ImportValue());
    const std::int64_t index =
        requireInteger(cell.v, [&] { return where.str() + ": shared string index"; });
    if (index < 0 || static_cast<std::size_t>(index) >= _p->sharedStrings.size()) {
      throw DecodeError(where.str() + ": shared string " + std::to_string(index) +
                        " does not exist (" + std::to_string(_p->sharedStrings.size()) +
                        " shared strings)");
    }
    value.emplace<detail::SharedText>(detail::SharedText{static_cast<std::uint32_t>(index)});
    table.countText(
        static_cast<std::int64_t>(_p->sharedStrings[static_cast<std::size_t>(index)].size()),
        whereCell);
  } else if (type && detail::is(*type, "b")) {
    if (noValue) return _pushStyle(cell, values, styles, where, detail::ImportValue());
    value.emplace<bool>(detail::is(cell.v, "1"));
  } else if (type && detail::is(*type, "e")) {
    if (noValue) return _pushStyle(cell, values, styles, where, detail::ImportValue());
    value.emplace<detail::ErrorValue>().code = cell.v;
  } else if (type && detail::is(*type, "str")) {
    if (noValue) return _pushStyle(cell, values, styles, where, detail::ImportValue());
    decodeEscapedCharacters(value.emplace<std::string>(cell.v));  // a formula's text result
  } else if (type && detail::is(*type, "inlineStr")) {
    if (!cell.hasT) return _pushStyle(cell, values, styles, where, detail::ImportValue());
    decodeEscapedCharacters(value.emplace<std::string>(cell.inlineText));
  } else if (type && detail::is(*type, "d")) {
    // An ISO 8601 date, written as the ods decoder writes its dates.
    if (emptyValue) return _pushStyle(cell, values, styles, where, detail::ImportValue());
    if (detail::parseNumber(cell.v)) {
      value = numeric();  // a serial number after all
    } else {
      value.emplace<detail::IsoDate>().text = cell.v;
    }
  } else {
    if (emptyValue) return _pushStyle(cell, values, styles, where, detail::ImportValue());
    value = numeric();
  }
  if (const std::size_t bytes = detail::ownTextBytes(value); bytes > 0) {
    table.countText(static_cast<std::int64_t>(bytes), whereCell);
  }
  _pushStyle(cell, values, styles, where, std::move(value));
}

void XlsxDecoder::_pushStyle(const CellXml& cell, std::vector<detail::ImportValue>& values,
                             std::vector<StyleRef>& styles, const detail::CellWhere& where,
                             detail::ImportValue value) {
  values.push_back(std::move(value));
  if (_p->noCellFormats) {
    styles.push_back(&CellStyle::defaultStyle());
    return;
  }
  const std::int64_t styleIndex =
      cell.hasS ? requireInteger(cell.s, [&] { return where.str() + ": \"s\""; }) : -1;
  if (styleIndex < 0) {
    styles.push_back(&CellStyle::defaultStyle());
  } else if (static_cast<std::size_t>(styleIndex) < _p->cellStyleDefinitions.size()) {
    styles.push_back(&_p->cellStyleDefinitions[static_cast<std::size_t>(styleIndex)]);
  }
  // Otherwise no style entry: later styles of the row shift left, as the format's readers did.
}

void XlsxDecoder::_workOutNumberKinds() {
  _p->numberKinds.reserve(_p->numFormatIds.size());
  for (const std::int64_t id : _p->numFormatIds) {
    const auto format = _p->numFormats.find(id);
    _p->numberKinds.push_back(detail::classifyNumberFormat(id, format != _p->numFormats.end() ? &format->second : nullptr));
  }
}

detail::ImportValue XlsxDecoder::_numericValue(const CellXml& cell,
                                               const detail::CellWhere& where) const {
  if (!cell.hasV) throw DecodeError(where.str() + ": cell without \"v\" element");
  const std::string& x = cell.v;
  if (!cell.hasS || _p->noCellFormats) return numberValue(x, where);

  const std::int64_t styleIndex = requireInteger(cell.s, [&] { return where.str() + ": \"s\""; });
  if (styleIndex < 0 || static_cast<std::size_t>(styleIndex) >= _p->numFormatIds.size()) {
    throw DecodeError(where.str() + ": cell format " + std::to_string(styleIndex) +
                      " does not exist (" + std::to_string(_p->numFormatIds.size()) +
                      " cell formats)");
  }
  const detail::NumberFormatKind& kind = _p->numberKinds[static_cast<std::size_t>(styleIndex)];
  if (kind.temporal == detail::TemporalKind::none && kind.shownAs == detail::ShownAs::number) {
    return numberValue(x, where);
  }
  detail::ImportValue value(std::in_place_type<detail::FormattedNumber>);
  auto& number = std::get<detail::FormattedNumber>(value);
  if (shownAsDateOrTime(kind)) {
    try {
      number.number = serialNumber(x);
    } catch (const DecodeError& e) {
      throw DecodeError(where.str() + ": " + e.what());
    }
  } else if (const auto n = detail::parseNumber(x)) {
    number.number = *n;
  } else if (kind.shownAs == detail::ShownAs::text) {
    return detail::ImportValue(std::in_place_type<std::string>, x);  // the text format shows it
  } else {
    throw DecodeError(where.str() + ": \"" + x + "\" is not a number");
  }
  number.kind = kind;
  number.date1904 = _p->date1904;
  // Its text when the format shows it so, or when typed rows cannot take it as the date or
  // time the format makes it and take its text instead.
  if (kind.shownAs == detail::ShownAs::text ||
      (kind.temporal != detail::TemporalKind::none && !detail::serialMillis(number.number, true))) {
    number.written = std::make_shared<const std::string>(x);
  }
  return value;
}

}  // namespace duvo
