// sheetcat: prints what the spreadsheet library reads from a file.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <iostream>
#include <string>
#include <vector>

#include "pkg_core/platform/utf8_paths.h"
#include "pkg_spreadsheet/row_reader.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace {

using duvo::Sheet;
using duvo::Spreadsheet;

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a"b becomes "a""b".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Collects the whole output before one write with an explicit length. Cells in tsv go out without
// escapes, unlike in tsvRaw().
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

// Output in pieces of a megabyte, so that no output is held whole.
class Out {
 public:
  // Writes what is left below the threshold. This also happens when an exception unwinds, so rows
  // read before a failure still reach the output.
  ~Out() { flush(); }
  // The size is checked after appending, so one long text can take the buffer past 1048576 bytes
  // before it is written.
  Out& operator<<(std::string_view text) {
    _buffer.append(text);
    if (_buffer.size() >= (1 << 20)) flush();
    return *this;
  }
  // Does not check the size; the buffer grows until the next string_view arrives. In raw tsv
  // output that is at the latest the line end of the row.
  Out& operator<<(char c) {
    _buffer += c;
    return *this;
  }
  void flush() {
    std::fwrite(_buffer.data(), 1, _buffer.size(), stdout);
    _buffer.clear();
  }

 private:
  std::string _buffer;
};

// A JSON string as nlohmann::json's dump() writes it: UTF-8 as it is, the control characters
// escaped, in short form where there is one.
void jsonString(Out& out, std::string_view text) {
  static const char* const hex = "0123456789abcdef";
  out << '"';
  // Start of the run not yet written. For a"b the loop stops at index 1, writes a and the escaped
  // quote and sets this to 2; the b goes out after the loop.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, the bytes of multi-byte UTF-8 characters would be negative where char is
    // signed, and would be taken for control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out << text.substr(plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      case '\b': out << "\\b"; break;
      case '\f': out << "\\f"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '\t': out << "\\t"; break;
      default: {
        const char escape[7] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], '\0'};
        out << std::string_view(escape, 6);
      }
    }
  }
  out << text.substr(plain);
  out << '"';
}

// {"name":…,"data":[[…]],"style":[[{…}]]}, written as it goes.
void sheetJson(Out& out, const std::string& name, const Sheet& sheet) {
  out << "{\"name\":";
  jsonString(out, name);
  out << ",\"data\":[";
  for (std::size_t r = 0; r < sheet.data.size(); ++r) {
    if (r > 0) out << ',';
    out << '[';
    const auto& row = sheet.data[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out << ',';
      jsonString(out, row[c]);
    }
    out << ']';
  }
  out << "],\"style\":[";
  // Styles are walked by their own sizes, not those of data, so the two grids need not have the
  // same shape.
  for (std::size_t r = 0; r < sheet.style.size(); ++r) {
    if (r > 0) out << ',';
    out << '[';
    const auto& row = sheet.style[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      const auto& s = row[c];
      out << (c > 0 ? ",{\"fontColor\":" : "{\"fontColor\":");
      jsonString(out, s.fontColor);
      out << ",\"backgroundColor\":";
      jsonString(out, s.backgroundColor);
      out << (s.bold ? ",\"bold\":true" : ",\"bold\":false")
          << (s.italic ? ",\"italic\":true}" : ",\"italic\":false}");
    }
    out << ']';
  }
  out << "]}";
}

// A raw value for tab-separated text: tab, line breaks and backslash escaped, so that each
// row is one line.
void tsvRaw(Out& out, const std::string& text) {
  // The backslash is escaped too, so that a real tab, written \t, stays distinct from a cell
  // holding a backslash and a t, written \\t.
  for (char c : text) {
    switch (c) {
      case '\t': out << "\\t"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '\\': out << "\\\\"; break;
      default: out << c;
    }
  }
}

// The typed rows of one sheet, streamed: tsv and csv with a line for every row (empty rows
// too, so that line n is row n), json as one object a line: {"row":n,"cells":[…]}.
void printRaw(const std::function<void(const duvo::RowReader::OnRow&)>& read,
              const std::string& format) {
  Out out;
  // Number of the last row written. Rows count from 1, so 0 means none yet.
  std::int64_t printed = 0;
  read([&](std::int64_t row, const std::vector<duvo::Cell>& cells) {
    if (format == "json") {
      out << "{\"row\":" << std::to_string(row) << ",\"cells\":[";
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out << ',';
        const duvo::Cell& cell = cells[i];
        switch (cell.type) {
          case duvo::CellType::empty: out << "null"; break;
          case duvo::CellType::integer:
          case duvo::CellType::boolean: out << cell.toString(); break;
          case duvo::CellType::real:
            // JSON has no infinity or NaN, so such values become null.
            out << (std::isfinite(cell.real) ? cell.toString() : std::string("null"));
            break;
          // Dates, and errors below, are wrapped in an object so that a reader can tell them from
          // text cells with the same characters.
          case duvo::CellType::dateTime:
            out << "{\"dateTime\":";
            jsonString(out, cell.toString());
            out << '}';
            break;
          case duvo::CellType::error:
            out << "{\"error\":";
            jsonString(out, cell.text);
            out << '}';
            break;
          case duvo::CellType::text: jsonString(out, cell.text); break;
        }
      }
      out << "]}\n";
      return true;
    }
    // Writes blank lines for rows the reader skipped: after row 1, row 4 first gets two, for rows
    // 2 and 3. JSON needs no filling because each object carries its row number.
    for (; printed < row - 1; ++printed) out << (format == "csv" ? "\r\n" : "\n");
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out << (format == "csv" ? ',' : '\t');
      if (format == "csv") {
        out << csvField(cells[i].toString());
      } else {
        tsvRaw(out, cells[i].toString());
      }
    }
    out << (format == "csv" ? "\r\n" : "\n");
    printed = row;
    return true;
  });
}

std::string readStandardInput() {
  std::string bytes;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, n);
  return bytes;
}

// Standard input kept in a private temporary file for the cleaned sheets' route, which reads
// files; removed when done.
struct InputFile {
  std::string path;  ///< UTF-8
  // The extension matters because Spreadsheet accepts or refuses a path by it. Two random numbers
  // keep runs at the same time from sharing a name.
  InputFile(const std::string& bytes, const std::string& extension) {
    std::random_device random;
    path = duvo::utf8FromPath(std::filesystem::temp_directory_path() /
                              duvo::pathFromUtf8("sheetcat-" + std::to_string(random()) +
                                                 std::to_string(random()) + "." + extension));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the book opens the file.
    std::ofstream(duvo::pathFromUtf8(path), std::ios::binary) << bytes;
  }
  ~InputFile() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(duvo::pathFromUtf8(path), ignored);
  }
};

}  // namespace

// Parses the options, then takes one of two routes. With --raw alone, rows are streamed through
// printRaw() and the function returns at once. Otherwise the whole book is read, the sheet choice
// is checked, and one output is printed; list goes before stats, stats before headers, and these
// three before --format.
int main(int argc, char** argv) {
  CLI::App app{
      "Prints the cleaned sheets that the DUVO spreadsheet library reads from an xlsx, xlsm,\n"
      "ods, csv or tsv file. By default the first sheet, as tab-separated text."};
  app.set_version_flag("--version", std::string("sheetcat ") + DUVO_VERSION);
  std::string file;
  std::string sheetName;
  // 0 means not given; the PositiveNumber check keeps a user from entering it.
  std::size_t sheetIndex = 0;
  std::string format = "tsv";
  std::string inputFormat;
  bool list = false, stats = false, headers = false, raw = false, lenient = false;
  std::string separator, encoding, passwordFile;
  app.add_option("FILE", file, "Spreadsheet file to read; - reads standard input")->required();
  auto* byName = app.add_option("--sheet", sheetName, "Sheet to print (default: the first)");
  app.add_option("--sheet-index", sheetIndex, "Sheet to print by its position, from 1")
      ->check(CLI::PositiveNumber)
      ->excludes(byName);
  app.add_option("--format", format,
                 "Output: tsv (default), csv (RFC 4180) or json (all sheets; with --raw one "
                 "object a row)")
      ->check(CLI::IsMember({"tsv", "csv", "json"}));
  app.add_option("--input-format", inputFormat,
                 "What standard input holds: csv or tsv (a workbook is told by its bytes)")
      ->check(CLI::IsMember({"csv", "tsv"}));
  app.add_flag("--raw", raw,
               "Print the cells as the file types them, uncleaned and streamed: numbers in "
               "their shortest form, dates and times in ISO 8601 (the first sheet, or the one "
               "chosen)");
  app.add_option("--separator", separator,
                 "With --raw, how a csv file is split: auto (as spreadsheet programs decide), "
                 "comma, semicolon or tab (default: comma, or semicolon when that gives no rows)")
      ->check(CLI::IsMember({"auto", "comma", "semicolon", "tab"}));
  app.add_option("--encoding", encoding,
                 "With --raw, the encoding of a csv or tsv file: auto (default), utf-8 or "
                 "windows-1252")
      ->check(CLI::IsMember({"auto", "utf-8", "windows-1252"}));
  app.add_flag("--lenient", lenient,
               "With --raw, keep a quote inside an unquoted csv field as text instead of failing");
  app.add_option("--password-file", passwordFile,
                 "Read an encrypted workbook with the password on the first line of this file");
  app.add_flag("--list", list, "Print the sheet names, one a line");
  app.add_flag("--stats", stats, "Print name, rows, columns and non-empty cells of every sheet");
  app.add_flag("--headers", headers,
               "Print the most likely header row and its column names as JSON");
  app.footer(
      "On failure sheetcat prints one line, 'sheetcat: ' and the reason, and exits with 1;\n"
      "usage errors exit with 2.");
  // Comes before parsing because help and version text already go to standard output.
  duvo::binaryStandardStreams();
  const std::vector<std::string> args = duvo::utf8Arguments(argc, argv);
  // Holds pointers into args, so args must stay alive and unchanged until parsing is done.
  std::vector<const char*> utf8Argv;
  for (const auto& a : args) utf8Argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
  } catch (const CLI::ParseError& e) {
    // exit() prints the message or the help text and returns 0 for help and version; every other
    // code is turned into 2, which leaves 1 for read failures.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  try {
    const duvo::Password password = passwordFile.empty() ? duvo::Password() : duvo::Password::fromFile(passwordFile);
    std::string stdinBytes;
    std::unique_ptr<InputFile> input;
    if (file == "-") {
      stdinBytes = readStandardInput();
      // Both xlsx and ods are zip archives, which begin with PK. Other bytes could be csv or tsv,
      // and nothing in them says which, so the user has to.
      if (inputFormat.empty() && !std::string_view(stdinBytes).starts_with("PK")) {
        throw duvo::SpreadsheetError(duvo::SpreadsheetError::Kind::unsupportedFormat,
                                     "standard input is no xlsx or ods workbook: name its "
                                     "format with --input-format csv or tsv");
      }
    }
    // --list, --stats and --headers need a whole book, so --raw gives way to them.
    if (raw && !list && !stats && !headers) {
      const duvo::SheetChoice choice = !sheetName.empty() ? duvo::SheetChoice::named(sheetName)
                                       : sheetIndex > 0   ? duvo::SheetChoice::at(sheetIndex)
                                                          : duvo::SheetChoice{};
      // csv options only when asked for: without them the long-standing rule holds.
      duvo::CsvOptions csv{duvo::CsvSeparator::classic, duvo::CsvEncoding::detect, lenient, {}, {}};
      if (separator == "auto") csv.separator = duvo::CsvSeparator::detect;
      if (separator == "comma") csv.separator = duvo::CsvSeparator::comma;
      if (separator == "semicolon") csv.separator = duvo::CsvSeparator::semicolon;
      if (separator == "tab") csv.separator = duvo::CsvSeparator::tab;
      if (encoding == "utf-8") csv.encoding = duvo::CsvEncoding::utf8;
      if (encoding == "windows-1252") csv.encoding = duvo::CsvEncoding::windows1252;
      // Warnings go to standard error, so the rows on standard output can be piped on unchanged.
      csv.onWarning = [](const std::string& what) { std::cerr << "sheetcat: warning: " << what << '\n'; };
      printRaw(
          [&](const duvo::RowReader::OnRow& onRow) {
            if (file == "-") {
              // Moves the input out of stdinBytes, so printRaw() may call this function only once.
              duvo::RowReader::readBytes(std::move(stdinBytes), inputFormat, choice, csv, onRow, password);
            } else {
              duvo::RowReader::read(file, choice, csv, onRow, duvo::realFiles(), password);
            }
          },
          format);
      return 0;
    }
    if (file == "-") {
      // Without --input-format the bytes are known to begin with PK, so the file gets a workbook
      // extension. input is declared before the book and therefore outlives it.
      input = std::make_unique<InputFile>(stdinBytes, inputFormat.empty() ? "xlsx" : inputFormat);
      // Swapping with an empty string releases the memory, which clear() need not do; the bytes
      // are on disk now.
      std::string().swap(stdinBytes);
    }
    Spreadsheet book{input ? input->path : file};
    // Has to be set before read(), which may already need it.
    book.setPassword(password);
    book.read().get();
    // A position is turned into a name here so that the code below handles one kind of choice.
    // Position 3 is names[2]; a position beyond the last sheet is refused first.
    if (sheetIndex > 0) {
      const auto names = book.getSheets();
      if (sheetIndex > names.size()) {
        throw duvo::SpreadsheetError(duvo::SpreadsheetError::Kind::noSuchSheet,
                                     "no sheet at position " + std::to_string(sheetIndex) +
                                         " (there " +
                                         (names.size() == 1 ? std::string("is 1 sheet")
                                                            : "are " + std::to_string(names.size()) + " sheets") +
                                         ")");
      }
      sheetName = names[sheetIndex - 1];
    }
    if (!sheetName.empty()) {
      const auto names = book.getSheets();
      // getSheet() answers an unknown name with an empty sheet, so without this check a misspelt
      // name would print nothing and exit with 0.
      if (std::find(names.begin(), names.end(), sheetName) == names.end()) {
        throw duvo::SpreadsheetError(duvo::SpreadsheetError::Kind::noSuchSheet,
                                     "no sheet named '" + sheetName + "'");
      }
    }
    auto chosen = sheetName.empty() ? book.getFirstSheet() : book.getSheet(sheetName);
    // A book without sheets gets an empty name, since front() on an empty list is undefined.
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
        // Columns are counted on the first row; a sheet without rows reports 0 instead of reaching
        // for data[0].
        std::cout << name << '\t' << sheet->data.size() << " rows\t"
                  << (sheet->data.empty() ? 0 : sheet->data[0].size()) << " columns\t" << filled
                  << " cells\n";
      }
    } else if (headers) {
      const std::size_t row = chosen->getMostLikelyHeaderRow();
      // The ordered type keeps the keys in the order given here. headerRow counts from 0, unlike
      // --sheet-index.
      nlohmann::ordered_json out = {
          {"sheet", chosenName}, {"headerRow", row}, {"headers", chosen->getHeaders(row)}};
      std::cout << out.dump() << '\n';
    } else if (format == "json") {
      // Out writes to stdout directly, past std::cout, so anything std::cout still holds must go
      // first.
      std::cout.flush();
      Out out;
      out << "{\"sheets\":[";
      // A loop index could not place the commas, because sheets not chosen are skipped.
      bool first = true;
      for (const auto& name : book.getSheets()) {
        if (!sheetName.empty() && name != sheetName) continue;
        if (!first) out << ',';
        first = false;
        sheetJson(out, name, *book.getSheet(name));
      }
      out << "]}\n";
    } else {
      printRows(*chosen, format);
    }
  } catch (const std::exception& e) {
    // By now the objects of the try block are gone: buffered output is written and the temporary
    // input file removed before the message appears.
    std::cout.flush();
    std::cerr << "sheetcat: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
