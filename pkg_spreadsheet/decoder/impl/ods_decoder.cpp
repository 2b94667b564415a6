#include "pkg_spreadsheet/decoder/impl/ods_decoder.h"

#include <pugixml.hpp>

#include <cstring>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/decoder/detail/limits.h"
#include "pkg_spreadsheet/decoder/detail/number_text.h"
#include "pkg_spreadsheet/decoder/detail/xml.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"

namespace duvo {

namespace {

const std::string kContent = "content.xml";

bool isCell(const pugi::xml_node& n) {
  return n.type() == pugi::node_element && (std::strcmp(n.name(), "table:table-cell") == 0 ||
                                            std::strcmp(n.name(), "table:covered-table-cell") == 0);
}

std::vector<pugi::xml_node> findCells(const pugi::xml_node& row) {
  std::vector<pugi::xml_node> cells;
  for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
    if (isCell(c)) cells.push_back(c);
  }
  return cells;
}

std::int64_t repeated(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return 1;
  const auto v = detail::parseInteger(a.value());
  if (!v) {
    throw DecodeError(kContent + ": " + name + " \"" + a.value() + "\" is not an integer");
  }
  return *v;
}

const char* requireAttr(const pugi::xml_node& cell, const char* name, const char* type) {
  const pugi::xml_attribute a = cell.attribute(name);
  if (!a) {
    throw DecodeError(kContent + ": " + type + " cell without \"" + name + "\"");
  }
  return a.value();
}

bool isDigits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return false;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

int digitsAt(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

OdsDecoder::OdsDecoder(std::unique_ptr<detail::ZipArchive> archive)
    : SpreadsheetDecoder(std::move(archive)) {
  _parseContent();
}

void OdsDecoder::_parseContent() {
  const auto doc = detail::readPart(*_archive, kContent);
  if (!doc) throw DecodeError("no \"content.xml\" in the package");
  _parseStyles(*doc);
  detail::forEachDescendant(*doc, "table:table", [&](pugi::xml_node table) {
    const pugi::xml_attribute name = table.attribute("table:name");
    if (!name) throw DecodeError(kContent + ": table without \"table:name\"");
    _parseTable(table, name.value());
    return true;
  });
}

void OdsDecoder::_parseStyles(const pugi::xml_node& root) {
  _cellStyles.clear();
  detail::forEachDescendant(root, "style:style", [&](pugi::xml_node style) {
    const pugi::xml_attribute name = style.attribute("style:name");
    if (!name || !style.attribute("style:family")) {
      throw DecodeError(kContent + ": style without \"style:name\" or \"style:family\"");
    }
    const pugi::xml_node props = detail::firstDescendant(style, "style:table-cell-properties");
    if (!props) return true;
    const pugi::xml_attribute color = props.attribute("fo:background-color");
    CellStyle entry;
    // "transparent" means the cell has no fill of its own.
    if (color && !StringExtension::equalsIgnoreCase(color.value(), "transparent")) {
      std::string text = color.value();
      const auto hash = text.find('#');
      if (hash != std::string::npos) text.erase(hash, 1);
      for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      entry = CellStyle{"FF000000", "FF" + text};
    }
    _cellStyles[name.value()] = std::move(entry);
    return true;
  });
}

void OdsDecoder::_parseTable(const pugi::xml_node& element, const std::string& name) {
  SpreadsheetTable& table = _tables.set(name);
  _cellCount = 0;
  std::vector<pugi::xml_node> rows;
  detail::forEachDescendant(element, "table:table-row", [&](pugi::xml_node row) {
    rows.push_back(row);
    return true;
  });
  // Trailing rows without values go before any repeat count is looked at.
  while (!rows.empty()) {
    bool empty = true;
    for (const auto& cell : findCells(rows.back())) {
      if (!std::holds_alternative<std::monostate>(_readCell(cell))) {
        empty = false;
        break;
      }
    }
    if (!empty) break;
    rows.pop_back();
  }
  for (const auto& row : rows) _parseRow(row, table);
  try {
    _normalizeTable(table);
  } catch (const DecodeError& e) {
    throw DecodeError(kContent + ": table \"" + name + "\": " + e.what());
  }
}

void OdsDecoder::_parseRow(const pugi::xml_node& row, SpreadsheetTable& table) {
  std::vector<CellValue> values;
  std::vector<std::optional<CellStyle>> styles;
  std::vector<pugi::xml_node> cells = findCells(row);
  std::vector<CellValue> read;
  read.reserve(cells.size());
  for (const auto& cell : cells) read.push_back(_readCell(cell));
  while (!read.empty() && std::holds_alternative<std::monostate>(read.back())) {
    read.pop_back();
    cells.pop_back();
  }

  const std::string where = kContent + ": row " + std::to_string(table.rows.size() + 1);
  std::int64_t rowText = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::int64_t repeat = repeated(cells[i], "table:number-columns-repeated");
    if (repeat <= 0) continue;
    if (static_cast<std::int64_t>(values.size()) + repeat > detail::kMaxColumns) {
      throw DecodeError(where + ": more than " + std::to_string(detail::kMaxColumns) + " columns");
    }
    CellStyle style = CellStyle::defaultStyle();
    const pugi::xml_attribute styleName = cells[i].attribute("table:style-name");
    if (styleName) {
      const auto it = _cellStyles.find(styleName.value());
      if (it != _cellStyles.end()) style = it->second;
    }
    if (const auto* text = std::get_if<std::string>(&read[i])) {
      rowText += repeat * static_cast<std::int64_t>(text->size());
      if (rowText > detail::kMaxTextBytes) {
        throw DecodeError(where + ": the cells hold more than " +
                          std::to_string(detail::kMaxTextBytes >> 20) + " MiB of text");
      }
    }
    for (std::int64_t k = 0; k < repeat; ++k) {
      values.push_back(read[i]);
      styles.emplace_back(style);
    }
    _countFilledColumn(table, values, read[i]);
  }

  const std::int64_t rowRepeat = repeated(row, "table:number-rows-repeated");
  const bool filled = _isNotEmptyRow(values);
  if (rowRepeat > 0) {
    if (static_cast<std::int64_t>(table.rows.size()) + rowRepeat > detail::kMaxRows) {
      throw DecodeError(where + ": more than " + std::to_string(detail::kMaxRows) + " rows");
    }
    _textBytes += rowRepeat * rowText;
    if (_textBytes > detail::kMaxTextBytes) {
      throw DecodeError(where + ": the cells hold more than " +
                        std::to_string(detail::kMaxTextBytes >> 20) + " MiB of text");
    }
    _cellCount += rowRepeat * static_cast<std::int64_t>(values.size());
    if (_cellCount > detail::kMaxCells) {
      throw DecodeError(where + ": more than " + std::to_string(detail::kMaxCells) + " cells");
    }
    for (std::int64_t k = 1; k < rowRepeat; ++k) {
      table.rows.push_back(values);
      table.styles.push_back(styles);
    }
    table.rows.push_back(std::move(values));
    table.styles.push_back(std::move(styles));
  }
  // Counted once, after all copies are in.
  const auto count = static_cast<std::int64_t>(table.rows.size());
  if (filled && table.maxRows < count) table.maxRows = count;
}

CellValue OdsDecoder::_readCell(const pugi::xml_node& cell) {
  const pugi::xml_attribute typeAttr = cell.attribute("office:value-type");
  const std::string_view type = typeAttr ? typeAttr.value() : "";
  if (type == "float" || type == "percentage" || type == "currency") {
    const char* text = requireAttr(cell, "office:value", typeAttr.value());
    const auto n = detail::parseNumber(text);
    if (!n) throw DecodeError(kContent + ": office:value \"" + text + "\" is not a number");
    if (std::strcmp(cell.attribute("table:formula").value(), "of:=TRUE()") == 0) {
      const bool one = std::holds_alternative<std::int64_t>(*n) ? std::get<std::int64_t>(*n) == 1
                                                                : std::get<double>(*n) == 1.0;
      return CellValue(std::in_place_type<bool>, one);
    }
    if (std::holds_alternative<std::int64_t>(*n)) {
      return CellValue(std::in_place_type<std::int64_t>, std::get<std::int64_t>(*n));
    }
    return CellValue(std::in_place_type<double>, std::get<double>(*n));
  }
  if (type == "boolean") {
    const char* text = requireAttr(cell, "office:boolean-value", "boolean");
    return CellValue(std::in_place_type<bool>, StringExtension::toLower(text) == "true");
  }
  if (type == "date") {
    return CellValue(std::in_place_type<std::string>,
                     formatDateValue(requireAttr(cell, "office:date-value", "date")));
  }
  if (type == "time") {
    const std::string text = requireAttr(cell, "office:time-value", "time");
    if (text.size() < 2) {
      throw DecodeError(kContent + ": office:time-value \"" + text + "\" is too short");
    }
    std::string out = text.substr(1, text.size() - 2);
    for (char& c : out) {
      if (c == 'H' || c == 'M' || c == '|') c = ':';
    }
    return CellValue(std::in_place_type<std::string>, std::move(out));
  }
  bool any = false;
  std::string joined;
  for (pugi::xml_node p = cell.child("text:p"); p; p = p.next_sibling("text:p")) {
    if (any) joined += '\n';
    joined += _readString(p);
    any = true;
  }
  if (!any) return CellValue{};
  return CellValue(std::in_place_type<std::string>, std::move(joined));
}

std::string OdsDecoder::_readString(const pugi::xml_node& element) {
  // Each element's text is its children's texts, each with CR LF made LF; done with an
  // explicit stack so that deep nesting in a hostile file costs no call stack.
  struct Frame {
    pugi::xml_node node;
    pugi::xml_node next;
    std::string text;
  };
  std::vector<Frame> stack;
  stack.push_back({element, element.first_child(), {}});
  while (true) {
    Frame& top = stack.back();
    if (!top.next) {
      std::string done = detail::normalizeNewLine(std::move(top.text));
      stack.pop_back();
      if (stack.empty()) return done;
      stack.back().text += done;
      continue;
    }
    pugi::xml_node child = top.next;
    top.next = child.next_sibling();
    if (child.type() == pugi::node_pcdata) {
      top.text += detail::normalizeNewLine(child.value());
    } else if (child.type() == pugi::node_element) {
      stack.push_back({child, child.first_child(), {}});
    }
  }
}

std::string OdsDecoder::formatDateValue(const std::string& text) {
  // Forms: [+-]YYYY-MM-DD, then optionally "T" or " " and HH:MM[:SS[.f...]], then an
  // optional "Z" or +-HH[:MM]. Out-of-range fields roll over as a calendar would.
  const std::string_view s = text;
  auto fail = [&]() -> std::string {
    throw DecodeError(kContent + ": office:date-value \"" + text + "\" is not a date");
  };
  std::size_t i = 0;
  int yearSign = 1;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    yearSign = s[i] == '-' ? -1 : 1;
    ++i;
  }
  std::size_t yearDigits = 0;
  while (i + yearDigits < s.size() && s[i + yearDigits] >= '0' && s[i + yearDigits] <= '9') {
    ++yearDigits;
  }
  if (yearDigits < 4 || yearDigits > 6) return fail();
  const std::int64_t year = yearSign * static_cast<std::int64_t>(digitsAt(s, i, yearDigits));
  i += yearDigits;
  if (i >= s.size() || s[i] != '-' || !isDigits(s, i + 1, 2)) return fail();
  const int month = digitsAt(s, i + 1, 2);
  i += 3;
  if (i >= s.size() || s[i] != '-' || !isDigits(s, i + 1, 2)) return fail();
  const int day = digitsAt(s, i + 1, 2);
  i += 3;

  int hour = 0, minute = 0, second = 0;
  std::int64_t micros = 0;
  bool utc = false;
  std::int64_t offsetMinutes = 0;
  if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
    ++i;
    if (!isDigits(s, i, 2)) return fail();
    hour = digitsAt(s, i, 2);
    i += 2;
    if (i < s.size() && s[i] == ':') {
      if (!isDigits(s, i + 1, 2)) return fail();
      minute = digitsAt(s, i + 1, 2);
      i += 3;
      if (i < s.size() && s[i] == ':') {
        if (!isDigits(s, i + 1, 2)) return fail();
        second = digitsAt(s, i + 1, 2);
        i += 3;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
          ++i;
          std::size_t n = 0;
          while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (n < 6) micros = micros * 10 + (s[i] - '0');
            ++n;
            ++i;
          }
          if (n == 0) return fail();
          for (std::size_t k = n; k < 6; ++k) micros *= 10;
        }
      }
    }
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
      utc = true;
      ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      const int sign = s[i] == '-' ? -1 : 1;
      ++i;
      if (!isDigits(s, i, 2)) return fail();
      int oh = digitsAt(s, i, 2), om = 0;
      i += 2;
      if (i < s.size() && s[i] == ':') ++i;
      if (isDigits(s, i, 2)) {
        om = digitsAt(s, i, 2);
        i += 2;
      }
      utc = true;
      offsetMinutes = sign * (oh * 60 + om);
    }
  }
  if (i != s.size()) return fail();

  // Normalise month overflow, then count days from the first of that month.
  std::int64_t y = year + (month - 1) / 12;
  int m = (month - 1) % 12 + 1;
  if (month == 0) {
    y = year - 1;
    m = 12;
  }
  const std::int64_t days = detail::daysFromCivil(y, static_cast<unsigned>(m), 1) + (day - 1);
  std::int64_t micro =
      (((days * 24 + hour) * 60 + minute - offsetMinutes) * 60 + second) * 1'000'000 + micros;
  std::int64_t millis = micro / 1000;
  std::int64_t rest = micro % 1000;
  if (rest < 0) {
    rest += 1000;
    --millis;
  }
  std::string out = detail::formatDateTime(millis);
  if (rest != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(rest));
    out += buf;
  }
  if (utc) out += 'Z';
  return out;
}

}  // namespace duvo
