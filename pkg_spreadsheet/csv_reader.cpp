#include "pkg_spreadsheet/csv_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pkg_spreadsheet/base/utf8.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {

namespace {

enum class Outcome { complete, open, dead };

// Parses fields of `text` from `pos`; `quoteScan` is where the scan of an open quoted field
// resumes (npos when no quoted field is open). Returns `open` when a quoted field is not
// closed yet (more text may close it) and `dead` when it can never close.
Outcome parseFields(const std::string& text, std::size_t& pos, std::size_t& quoteScan, char sep,
                    std::vector<std::string>& fields) {
  const std::size_t n = text.size();
  while (pos < n || quoteScan != std::string::npos) {
    if (quoteScan != std::string::npos) {
      // Inside a quoted field that opened at `pos`.
      std::size_t q = quoteScan;
      while (true) {
        q = text.find('"', q);
        if (q == std::string::npos) {
          quoteScan = n;
          return Outcome::open;
        }
        if (q + 1 < n && text[q + 1] == '"') {
          q += 2;
          continue;
        }
        break;
      }
      if (q + 1 < n && text[q + 1] != sep) return Outcome::dead;
      fields.push_back(text.substr(pos + 1, q - pos - 1));
      pos = q + 1 < n ? q + 2 : q + 1;
      quoteScan = std::string::npos;
      continue;
    }
    const char c = text[pos];
    if (c == sep) {
      fields.emplace_back();
      ++pos;
    } else if (c == '"') {
      quoteScan = pos + 1;
    } else {
      std::size_t e = pos;
      while (e < n && text[e] != sep && text[e] != '"') ++e;
      if (e < n && text[e] == '"') throw SpreadsheetError("Invalid row!");
      fields.push_back(text.substr(pos, e - pos));
      pos = e < n ? e + 1 : e;
    }
  }
  return Outcome::complete;
}

}  // namespace

std::vector<std::vector<std::string>> parseCsvText(std::string_view text, char sep) {
  std::vector<std::vector<std::string>> rows;
  std::string pending;  // the row being parsed: one line, or lines joined with "\r\n"
  std::vector<std::string> fields;
  std::size_t pos = 0;
  std::size_t quoteScan = std::string::npos;
  bool open = false;

  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    std::size_t next;
    if (end == std::string_view::npos) {
      end = text.size();
      next = end;
    } else {
      next = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    const std::string_view line = text.substr(start, end - start);
    start = next;

    if (open) {
      pending += "\r\n";
      pending += line;
    } else {
      pending.assign(line);
      fields.clear();
      pos = 0;
      quoteScan = std::string::npos;
    }
    switch (parseFields(pending, pos, quoteScan, sep, fields)) {
      case Outcome::complete:
        rows.push_back(std::move(fields));
        fields.clear();
        open = false;
        break;
      case Outcome::open:
        open = true;
        break;
      case Outcome::dead:
        // Every later line joins this row, which never parses: the rest yields no row.
        return rows;
    }
  }
  return rows;
}

std::string readFileBytes(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec))
    throw std::runtime_error("cannot read '" + path + "': Is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read '" + path + "': " + std::strerror(errno));
  // One read of the whole file; then on in pieces, for files whose size was not known.
  std::string bytes;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  in.clear();
  in.seekg(0, std::ios::beg);
  in.clear();
  std::size_t filled = 0;
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    filled = static_cast<std::size_t>(in.gcount());
  }
  while (in && in.peek() != std::char_traits<char>::eof()) {
    bytes.resize(filled + (1 << 16));
    in.read(bytes.data() + filled, 1 << 16);
    filled += static_cast<std::size_t>(in.gcount());
  }
  bytes.resize(filled);
  if (in.bad()) throw std::runtime_error("cannot read '" + path + "': " + std::strerror(errno));
  return bytes;
}

std::vector<std::vector<std::string>> readCsvFile(const std::string& path, char separator) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw SpreadsheetError("File not found!");
  std::string text = readFileBytes(path);
  const char* invalid = detail::findInvalidUtf8(text.data(), text.data() + text.size());
  if (invalid != text.data() + text.size()) {
    throw std::runtime_error("cannot decode '" + path + "' as UTF-8: invalid byte at offset " +
                             std::to_string(invalid - text.data()));
  }
  std::string_view view = text;
  // Spreadsheet programs save "CSV UTF-8" with a byte-order mark; it is no part of the data.
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  return parseCsvText(view, separator);
}

}  // namespace duvo
