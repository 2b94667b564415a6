/*
 * Turns sheet rows into packages with their content pairs, writes those as an HTML table, and
 * reads such a table back into the same structure. Grouping and parsing both leave one inner list
 * per package in `inhoud`, and rendering relies on that list being there. Writing and reading are
 * coupled by exact text: the parser searches for the very tags, spaces and orange colour that the
 * renderer emits, so a change to one side needs the same change to the other. Nothing is kept
 * between calls.
 */
#include "app/run/packing_list.h"

#include <optional>
#include <stdexcept>

namespace duvo::packing_list {

namespace {

constexpr std::size_t kPackageRowCells = 20;  // cells I (name) up to T must exist
constexpr std::size_t kContentRowCells = 16;  // cells K and P are read

[[noreturn]] void tooShort(std::size_t row, const char* what, std::size_t cells,
                           std::size_t needed) {
  // `row` is a zero-based index, so index 4 is reported as row 5.
  throw std::out_of_range("row " + std::to_string(row + 1) + ": " + what + " row has " +
                          std::to_string(cells) + " cells, needs " + std::to_string(needed));
}

}  // namespace

void group(const Sheet::Rows& rows, std::vector<RowData>& packages) {
  std::optional<RowData> current;
  std::vector<ContentPair> contents;
  // Content rows collect in `contents` until the package ends; a package without any still gets
  // one empty inner list, which `render` needs for `front()`.
  auto close = [&] {
    if (!current) return;
    current->inhoud.push_back(std::move(contents));
    packages.push_back(std::move(*current));
    current.reset();
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.empty()) continue;
    const std::string& marker = row[0];
    if (marker == "pakket") {
      // Closing comes before the length check, so the finished package is already in `packages` if
      // this row throws. A short content row throws with its package still open, and that package
      // is not appended.
      close();
      if (row.size() < kPackageRowCells) tooShort(r, "package", row.size(), kPackageRowCells);
      current = RowData{row[8], {}};
      // Drops pairs gathered before the first package and gives the moved-from vector a defined,
      // empty state.
      contents = {};
    } else if (marker == "inhoud") {
      if (row.size() < kContentRowCells) tooShort(r, "content", row.size(), kContentRowCells);
      contents.push_back({row[10], row[15]});
    }
    // An empty first cell, "skip" and anything else: the row is ignored.
  }
  // No marker row follows the last package, so it is closed here.
  close();
}

std::string escapeHtml(const std::string& text) {
  if (text.find_first_of("&<>") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string wrapTR(const std::string& content, const std::string& attributes) {
  // Empty attributes give "<tr >"; `parse` finds rows by "<tr " and depends on that space.
  return "<tr " + attributes + ">\n" + content + "</tr>\n";
}

std::string wrapTD(const std::string& first, const std::string& second) {
  return "<td>" + first + "</td><td>" + second + "</td>\n";
}

std::string firstHeading(const std::string& header) { return "Duvo Pakket Inhoud " + header; }

std::string render(const std::vector<RowData>& packages, const std::string& header) {
  std::string body;
  for (const RowData& package : packages) {
    body += wrapTR(wrapTD(escapeHtml(package.pakketnaam), ""), "bgcolor=\"orange\"");
    for (const ContentPair& pair : package.inhoud.front()) {
      body += wrapTR(wrapTD(escapeHtml(pair[0]), escapeHtml(pair[1])), "");
    }
  }
  return "<table border=1>\n"
         "<thead>\n"
         "<tr><th  bgcolor=\"yellow\">" +
         escapeHtml(firstHeading(header)) + "</th><th bgcolor=\"yellow\">" + kSecondHeading +
         "</th></tr>\n"
         "</thead>\n"
         "<tbody>\n" +
         body +
         "\n"
         "</tbody>\n"
         "</table>\n";
}

namespace {

// A single pass, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;", not "<". Each
// skip is one less than the entity's length because the loop adds the last step.
std::string unescapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (text.substr(i, 5) == "&amp;") {
        out += '&';
        i += 4;
        continue;
      }
      if (text.substr(i, 4) == "&lt;") {
        out += '<';
        i += 3;
        continue;
      }
      if (text.substr(i, 4) == "&gt;") {
        out += '>';
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The text between `open` and `close` from `at` on, `at` moved past it; nothing when either
// is missing.
std::optional<std::string_view> between(std::string_view html, std::size_t& at, std::string_view open,
                                        std::string_view close) {
  // `at` moves only on success, so two calls in a row yield a row's first and second cell.
  const std::size_t start = html.find(open, at);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = html.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  at = end + close.size();
  return html.substr(start + open.size(), end - start - open.size());
}

}  // namespace

std::optional<ReadList> parse(std::string_view html) {
  // Texts have "<" escaped: every tag below is one the list's own.
  ReadList list;
  std::size_t at = 0;
  // The two spaces after "<th" match the first heading as `render` writes it; the second heading
  // has one.
  const auto heading = between(html, at, "<th  bgcolor=\"yellow\">", "</th>");
  const std::string prefix = firstHeading("");
  if (!heading || !heading->starts_with(prefix)) return std::nullopt;
  list.header = unescapeHtml(heading->substr(prefix.size()));
  const std::size_t body = html.find("<tbody>", at);
  if (body == std::string_view::npos) return std::nullopt;
  at = body;
  for (;;) {
    const std::size_t row = html.find("<tr ", at);
    if (row == std::string_view::npos) break;
    const std::size_t tagEnd = html.find('>', row);
    if (tagEnd == std::string_view::npos) return std::nullopt;
    // Only the tag itself is searched, so a cell text that mentions the colour cannot turn a
    // content row into a package.
    const bool package = html.substr(row, tagEnd - row).find("bgcolor=\"orange\"") != std::string_view::npos;
    at = tagEnd + 1;
    const auto first = between(html, at, "<td>", "</td>");
    const auto second = between(html, at, "<td>", "</td>");
    if (!first || !second) return std::nullopt;
    if (package) {
      list.packages.push_back(RowData{unescapeHtml(*first), {{}}});
    } else {
      if (list.packages.empty()) return std::nullopt;  // content before any package: not ours
      list.packages.back().inhoud.front().push_back({unescapeHtml(*first), unescapeHtml(*second)});
    }
  }
  return list;
}

std::size_t contentCount(const std::vector<RowData>& packages) {
  std::size_t count = 0;
  for (const RowData& package : packages) {
    // Counts pairs in every inner list; packages with 3 and 0 pairs give 3, as package rows
    // themselves are not counted.
    for (const auto& pairs : package.inhoud) count += pairs.size();
  }
  return count;
}

}  // namespace duvo::packing_list
