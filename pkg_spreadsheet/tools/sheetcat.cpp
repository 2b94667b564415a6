// sheetcat: prints what the spreadsheet library reads from a file.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "pkg_core/platform/utf8_paths.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace {

using duvo::Sheet;
using duvo::Spreadsheet;

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void printRows(const Sheet& sheet, const std::string& format) {
  std::string out;
  for (const auto& row : sheet.data) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += format == "csv" ? "," : "\t";
      out += format == "csv" ? csvField(row[i]) : row[i];
    }
    out += format == "csv" ? "\r\n" : "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

nlohmann::ordered_json sheetJson(const std::string& name, const Sheet& sheet) {
  nlohmann::ordered_json styles = nlohmann::ordered_json::array();
  for (const auto& row : sheet.style) {
    nlohmann::ordered_json r = nlohmann::ordered_json::array();
    for (const auto& s : row) {
      r.push_back({{"fontColor", s.fontColor},
                   {"backgroundColor", s.backgroundColor},
                   {"bold", s.bold},
                   {"italic", s.italic}});
    }
    styles.push_back(std::move(r));
  }
  return {{"name", name}, {"data", sheet.data}, {"style", std::move(styles)}};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Prints the cleaned sheets that the DUVO spreadsheet library reads from an xlsx, xlsm,\n"
      "ods, csv or tsv file. By default the first sheet, as tab-separated text."};
  app.set_version_flag("--version", std::string("sheetcat ") + DUVO_VERSION);
  std::string file;
  std::string sheetName;
  std::string format = "tsv";
  bool list = false, stats = false, headers = false;
  app.add_option("FILE", file, "Spreadsheet file to read")->required();
  app.add_option("--sheet", sheetName, "Sheet to print (default: the first)");
  app.add_option("--format", format, "Output: tsv (default), csv (RFC 4180) or json (all sheets)")
      ->check(CLI::IsMember({"tsv", "csv", "json"}));
  app.add_flag("--list", list, "Print the sheet names, one a line");
  app.add_flag("--stats", stats, "Print name, rows, columns and non-empty cells of every sheet");
  app.add_flag("--headers", headers,
               "Print the most likely header row and its column names as JSON");
  app.footer(
      "On failure sheetcat prints one line, 'sheetcat: ' and the reason, and exits with 1;\n"
      "usage errors exit with 2.");
  duvo::binaryStandardStreams();
  const std::vector<std::string> args = duvo::utf8Arguments(argc, argv);
  std::vector<const char*> utf8Argv;
  for (const auto& a : args) utf8Argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  try {
    Spreadsheet book{file};
    book.read().get();
    if (!sheetName.empty()) {
      const auto names = book.getSheets();
      if (std::find(names.begin(), names.end(), sheetName) == names.end()) {
        throw std::runtime_error("no sheet named '" + sheetName + "'");
      }
    }
    auto chosen = sheetName.empty() ? book.getFirstSheet() : book.getSheet(sheetName);
    const std::string chosenName =
        sheetName.empty() ? (book.isEmpty() ? std::string() : book.getSheets().front()) : sheetName;

    if (list) {
      for (const auto& name : book.getSheets()) std::cout << name << '\n';
    } else if (stats) {
      for (const auto& name : book.getSheets()) {
        if (!sheetName.empty() && name != sheetName) continue;
        const auto sheet = book.getSheet(name);
        std::size_t filled = 0;
        for (const auto& row : sheet->data) {
          for (const auto& cell : row) filled += cell.empty() ? 0 : 1;
        }
        std::cout << name << '\t' << sheet->data.size() << " rows\t"
                  << (sheet->data.empty() ? 0 : sheet->data[0].size()) << " columns\t" << filled
                  << " cells\n";
      }
    } else if (headers) {
      const std::size_t row = chosen->getMostLikelyHeaderRow();
      nlohmann::ordered_json out = {
          {"sheet", chosenName}, {"headerRow", row}, {"headers", chosen->getHeaders(row)}};
      std::cout << out.dump() << '\n';
    } else if (format == "json") {
      nlohmann::ordered_json sheets = nlohmann::ordered_json::array();
      for (const auto& name : book.getSheets()) {
        if (!sheetName.empty() && name != sheetName) continue;
        sheets.push_back(sheetJson(name, *book.getSheet(name)));
      }
      std::cout << nlohmann::ordered_json{{"sheets", std::move(sheets)}}.dump() << '\n';
    } else {
      printRows(*chosen, format);
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "sheetcat: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
