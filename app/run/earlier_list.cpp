/*
 * Rebuilds the previous run's result from its output folder. Checks on the file's stamp come
 * first, then the read and the parse, and a failed check at any step gives nothing. A list that
 * parses but holds no packages counts as none.
 */
#include "app/run/earlier_list.h"

#include "app/run/list_files.h"
#include "app/run/packing_list.h"

namespace duvo {

std::optional<EarlierList> earlierList(const std::string& folder, const Files& files) {
  // Far more than a list of many thousand packages: anything larger is not read.
  constexpr std::size_t kLargest = 64u << 20;
  const std::string sep = files.pathSeparator();
  const std::string path = folder + sep + list_files::kPackingList;
  const auto stamp = files.fileStamp(path);
  if (!stamp || !stamp->regularFile || stamp->size > kLargest) return std::nullopt;
  // Asks for one byte over the limit, so a file that grew after its stamp was taken still shows as
  // too large.
  const auto text = files.readFileStart(path, kLargest + 1);
  if (!text || text->size() > kLargest) return std::nullopt;
  auto read = packing_list::parse(*text);
  if (!read || read->packages.empty()) return std::nullopt;
  EarlierList list;
  list.packages = std::make_shared<const std::vector<RowData>>(std::move(read->packages));
  list.header = std::move(read->header);
  list.writtenNs = stamp->modifiedNs;
  for (const std::string& name : list_files::names(true)) {
    if (files.isFile(folder + sep + name)) list.written.push_back(folder + sep + name);
  }
  return list;
}

}  // namespace duvo
