#pragma once

#include <QDateTime>
#include <QPagedPaintDevice>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/rowdata.h"

namespace duvo {

/// The packing list on paper, as the warehouse packs from it: on every page the heading row
/// ("Duvo Pakket Inhoud …", "Verdeling"), package rows shaded (grey, bold: readable in black
/// and white), a package kept together with its first content lines where they fit, names
/// wrapped and never cut, and a footer with the sheet, the date and time of the list and
/// "Pagina N van M".
class PackingListPrint {
 public:
  PackingListPrint(std::shared_ptr<const std::vector<RowData>> packages, QString header,
                   QString sheet, QDateTime made);

  /// Told after each page with the pages done and the pages in all; returns false to stop.
  using Progress = std::function<bool(int done, int total)>;

  /// Prints on `device` (a QPrinter, or a QPdfWriter) with its page size and margins.
  /// Returns the number of pages printed, or -1 when `progress` stopped it (the pages begun
  /// are then left to the device: a printer's job is aborted by the caller).
  int print(QPagedPaintDevice& device, const Progress& progress = {}) const;

 private:
  std::shared_ptr<const std::vector<RowData>> _packages;
  QString _header;
  QString _sheet;
  QDateTime _made;
};

}  // namespace duvo
