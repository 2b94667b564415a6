#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/rowdata.h"
#include "pkg_spreadsheet/sheet.h"

namespace duvo::packing_list {

/// Walks the rows and appends every package to `packages`. Only the first cell decides:
/// "pakket" starts a package named by cell I (the row needs 20 cells), "inhoud" adds (cell K,
/// cell P) to it (16 cells), anything else is ignored; content before the first package is
/// dropped. Throws std::out_of_range naming the row when a row is too short; packages closed
/// before stay in `packages`.
void group(const Sheet::Rows& rows, std::vector<RowData>& packages);

/// The heads of the list's two columns: "Duvo Pakket Inhoud " + header, and "Verdeling".
std::string firstHeading(const std::string& header);
inline constexpr const char* kSecondHeading = "Verdeling";

/// The packing list as an HTML table, headed "Duvo Pakket Inhoud " + header, every text
/// escaped.
std::string render(const std::vector<RowData>& packages, const std::string& header);

/// "<tr " + attributes + ">\n" + content + "</tr>\n".
std::string wrapTR(const std::string& content, const std::string& attributes);
/// "<td>" + first + "</td><td>" + second + "</td>\n".
std::string wrapTD(const std::string& first, const std::string& second);

/// Text with "&", "<" and ">" written as HTML entities.
std::string escapeHtml(const std::string& text);

/// A list read back from the HTML that `render` wrote: its packages and its header, or
/// nothing when the text is not such a list.
struct ReadList {
  std::vector<RowData> packages;
  std::string header;
};
std::optional<ReadList> parse(std::string_view html);

/// The content lines of all packages.
std::size_t contentCount(const std::vector<RowData>& packages);

}  // namespace duvo::packing_list
