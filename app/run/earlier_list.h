#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rowdata.h"
#include "pkg_core/platform/files.h"

namespace duvo {

/// The list a run left in its output folder, as a front end shows it before the next run:
/// read back from vorn.html, with when it was written and which of the list's files are there.
struct EarlierList {
  std::shared_ptr<const std::vector<RowData>> packages;
  std::string header;
  std::int64_t writtenNs = 0;        ///< vorn.html's modification time, nanoseconds since 1970
  std::vector<std::string> written;  ///< the paths of vorn.html and of the copies beside it
};

/// The list in `folder`, or nothing when there is none there that reads as one (missing,
/// another file under the name, larger than a list gets).
std::optional<EarlierList> earlierList(const std::string& folder, const Files& files);

}  // namespace duvo
