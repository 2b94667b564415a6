/*
 * Turns the attributes of one ODS cell into a typed value, then adjusts that value by the cell's
 * style. _readCell works from the attributes alone and touches no decoder state, while _refine
 * consults the style names that _noteDataStyle has gathered. A data style therefore has to be
 * noted before the cells that use it are refined, or they keep their plain reading.
 */
#pragma once

// Template part of the ods decoder: a cell's typed value from its attributes.

#include <cstring>
#include <string>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/base/number_text.h"
#include "pkg_spreadsheet/decoder/import/shown_value.h"

namespace duvo {

template <typename Lookup>
std::optional<detail::ImportValue> OdsDecoder::_readCell(Lookup&& attribute) {
  const std::optional<std::string_view> typeAttr = attribute("office:value-type");
  const std::string_view type = typeAttr ? *typeAttr : std::string_view{};
  // Returns an owned copy, so the text can be quoted in an error or moved into the value.
  auto require = [&](const char* name) -> std::string {
    const auto value = attribute(name);
    if (!value) {
      throw DecodeError("content.xml: " + std::string(type) + " cell without \"" + name + "\"");
    }
    return std::string(*value);
  };
  if (type == "float" || type == "percentage" || type == "currency") {
    const std::string text = require("office:value");
    const auto n = detail::parseNumber(text);
    if (!n) throw DecodeError("content.xml: office:value \"" + text + "\" is not a number");
    const auto formula = attribute("table:formula");
    if (formula && *formula == "of:=TRUE()") {
      // The parsed number is either an integer or a double, so 1 is tested in whichever form it
      // came; any other number makes the cell false.
      const bool one = std::holds_alternative<std::int64_t>(*n) ? std::get<std::int64_t>(*n) == 1
                                                                : std::get<double>(*n) == 1.0;
      return detail::ImportValue(std::in_place_type<bool>, one);
    }
    // A boolean LibreOffice keeps as a number (its data style may say so too: see _refine).
    if (formula && *formula == "of:=FALSE()") return detail::ImportValue(detail::NumberAsBoolean{*n});
    if (std::holds_alternative<std::int64_t>(*n)) {
      return detail::ImportValue(std::in_place_type<std::int64_t>, std::get<std::int64_t>(*n));
    }
    return detail::ImportValue(std::in_place_type<double>, std::get<double>(*n));
  }
  if (type == "boolean") {
    // Only "true", in any letter case, gives true; other text reads as false rather than failing.
    return detail::ImportValue(std::in_place_type<bool>,
                               StringExtension::toLower(require("office:boolean-value")) == "true");
  }
  if (type == "date") {
    std::string text = require("office:date-value");
    if (!detail::isIsoDate(text)) {
      throw DecodeError("content.xml: office:date-value \"" + text + "\" is not a date");
    }
    return detail::ImportValue(detail::IsoDate{std::move(text)});
  }
  if (type == "time") {
    std::string text = require("office:time-value");
    // Only the length is checked here: "P" is rejected, while "PT" passes.
    if (text.size() < 2) {
      throw DecodeError("content.xml: office:time-value \"" + text + "\" is too short");
    }
    // The false is provisional: _refine sets the flag once the cell's data style is known.
    return detail::ImportValue(detail::IsoDuration{std::move(text), false});
  }
  // An absent type, or one not handled above such as "string", leaves the value to the cell's
  // paragraphs.
  return std::nullopt;
}

template <typename Reader>
void OdsDecoder::_noteDataStyle(std::string_view element, Reader& reader) {
  const auto name = reader.attribute("style:name");
  if (!name) return;
  if (element == "number:time-style") {
    const auto truncate = reader.attribute("number:truncate-on-overflow");
    // A time style without this attribute is not noted, so its cells stay times of day.
    // changedStyles() is called only when there is a name to add, because it may first copy the
    // styles handed over.
    if (truncate && *truncate == "false") changedStyles().durationStyles.emplace(*name);
  } else if (element == "number:boolean-style") {
    changedStyles().booleanStyles.emplace(*name);
  }
}

template <typename Lookup>
void OdsDecoder::_refine(Lookup&& attribute, std::optional<std::string_view> styleName,
                         detail::ImportValue& value) const {
  const auto own = attribute("calcext:value-type");
  if (own && *own == "error") {
    // Its code comes from its paragraph; a cleaned sheet shows what is stored beside it.
    detail::ErrorValue error;
    // The stored value is moved out before the error replaces it below; an empty cell leaves
    // `stored` unset.
    if (detail::isPresent(value)) {
      error.stored = std::make_shared<const CellValue>(detail::shownCellValue(std::move(value)));
    }
    value = std::move(error);
    return;
  }
  // Looked up only for the cells that need it: most cells are neither.
  const Styles& known = styles();
  // Two steps: cell style to data style, then data style to the given set. A cell without a style,
  // or an empty set, skips both lookups.
  auto hasDataStyle = [&](const std::unordered_set<std::string>& among) {
    if (!styleName || among.empty()) return false;
    const auto it = known.dataStyleOf.find(*styleName);
    return it != known.dataStyleOf.end() && among.count(it->second) != 0;
  };
  if (auto* duration = std::get_if<detail::IsoDuration>(&value)) {
    duration->durationStyle = hasDataStyle(known.durationStyles);
    return;
  }
  if (!std::holds_alternative<std::int64_t>(value) && !std::holds_alternative<double>(value)) return;
  // A boolean LibreOffice keeps as a number by its data style (=FALSE() is one already).
  if (!hasDataStyle(known.booleanStyles)) return;
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    // The number is copied into the new object before the assignment ends the life of the
    // alternative that `i` points into.
    value = detail::NumberAsBoolean{*i};
  } else if (const auto* d = std::get_if<double>(&value)) {
    value = detail::NumberAsBoolean{*d};
  }
}

}  // namespace duvo
