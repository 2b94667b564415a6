#pragma once

// Template part of the ods decoder: a cell's typed value from its attributes.

#include <cstring>
#include <string>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/base/number_text.h"

namespace duvo {

template <typename Lookup>
std::optional<CellValue> OdsDecoder::_readCell(Lookup&& attribute) {
  const std::optional<std::string_view> typeAttr = attribute("office:value-type");
  const std::string_view type = typeAttr ? *typeAttr : std::string_view{};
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
    return CellValue(std::in_place_type<bool>,
                     StringExtension::toLower(require("office:boolean-value")) == "true");
  }
  if (type == "date") {
    return CellValue(std::in_place_type<std::string>,
                     formatDateValue(require("office:date-value")));
  }
  if (type == "time") {
    const std::string text = require("office:time-value");
    if (text.size() < 2) {
      throw DecodeError("content.xml: office:time-value \"" + text + "\" is too short");
    }
    std::string out = text.substr(1, text.size() - 2);
    for (char& c : out) {
      if (c == 'H' || c == 'M' || c == '|') c = ':';
    }
    return CellValue(std::in_place_type<std::string>, std::move(out));
  }
  return std::nullopt;
}

}  // namespace duvo
