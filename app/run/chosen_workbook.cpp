/*
 * Judges a path once and keeps the verdict, so later questions need no second look at the file.
 * The factory asks the file system and the spreadsheet library; the two predicates work from the
 * stored fields alone. The path helpers only join or split strings with the platform's separator
 * and do not check that anything exists.
 */
#include "app/run/chosen_workbook.h"

#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/extensions/string_extension.h"

namespace duvo {

ChosenWorkbook ChosenWorkbook::at(std::string path, const Files& files) {
  // Only a regular file's bytes are read: opening a fifo or a device waits for a writer. The
  // run refuses one by what it is.
  const auto stamp = files.fileStamp(path);
  // A path without a stamp, or a folder, still goes on to detection.
  if (stamp && !stamp->regularFile && !files.isDirectory(path))
    return ChosenWorkbook{std::move(path), SpreadsheetFormat::unknown, "", ""};
  FileType type = Spreadsheet::detect(path, files);
  // Copied here, because the same string is moved into the type field below.
  std::string office = type.format == SpreadsheetFormat::needsOfficeSuite ? type.type : "";
  return ChosenWorkbook{std::move(path), type.format, std::move(office), std::move(type.type)};
}

std::string ChosenWorkbook::defaultFolder(const Files& files) {
  const std::string sep = files.pathSeparator();
  return sep + "Users" + sep + "wirtelom" + sep + "Desktop" + sep + "DUVO_SHEETS";
}

std::string ChosenWorkbook::defaultPath(const Files& files) {
  return defaultFolder(files) + files.pathSeparator() + kDefaultName;
}

std::string ChosenWorkbook::folderOf(const std::string& path, const Files& files) {
  return FileExtension::parentOf(path, files.pathSeparator());
}

bool ChosenWorkbook::readable(bool withOfficeSuite) const {
  switch (format) {
    case SpreadsheetFormat::direct:
    case SpreadsheetFormat::encrypted:
      return true;
    case SpreadsheetFormat::needsOfficeSuite:
      return withOfficeSuite;
    case SpreadsheetFormat::unknown:
      break;
  }
  return false;
}

// The format must match too: a csv or tsv type alone is not enough.
bool ChosenWorkbook::delimited() const {
  return format == SpreadsheetFormat::direct && (type == "csv" || type == "tsv");
}

}  // namespace duvo
