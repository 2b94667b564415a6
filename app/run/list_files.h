#pragma once

#include <string>
#include <vector>

namespace duvo::list_files {

/// The files a run puts in place in its output folder: the list, and its two copies.
inline constexpr const char* kPackingList = "vorn.html";
inline constexpr const char* kOds = "vorn.ods";
inline constexpr const char* kXlsx = "vorn.xlsx";

/// The names of the files a run puts in place: vorn.html, and with copies vorn.ods, vorn.xlsx.
inline std::vector<std::string> names(bool withCopies) {
  if (!withCopies) return {kPackingList};
  return {kPackingList, kOds, kXlsx};
}

}  // namespace duvo::list_files
