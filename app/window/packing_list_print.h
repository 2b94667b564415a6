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
/// and white), a package kept together with its first content lines where they fit, and one
/// that runs on to the next page named again there ("… (vervolg)"); texts wrapped at spaces
/// (and after a hyphen or a slash), a word broken only when it is longer than its column; and
/// a footer with the sheet, the date and time of the list and "Pagina N van M".
class PackingListPrint {
 public:
  PackingListPrint(std::shared_ptr<const std::vector<RowData>> packages, QString header,
                   QString sheet, QDateTime made);

  /// Told after each page with the pages done and the pages in all; returns false to stop.
  using Progress = std::function<bool(int done, int total)>;

  /// Prints pages `from` to `to` (from 1; 0 for the first or the last) on `device` (a
  /// QPrinter, or a QPdfWriter) with its page size and margins; each keeps its number of the
  /// whole list. Returns the number of pages printed, or -1 when `progress` stopped it (the
  /// pages begun are then left to the device: a printer's job is aborted by the caller).
  int print(QPagedPaintDevice& device, const Progress& progress = {}, int from = 0, int to = 0) const;

  /// The number of pages the whole list takes on `device`.
  int pageCount(QPagedPaintDevice& device) const;
  /// The page (from 1) on which package `index` begins on `device`; 0 when there is none.
  int pageOfPackage(QPagedPaintDevice& device, std::size_t index) const;

 private:
  struct Layout;
  Layout _layout(QPaintDevice& device) const;

  std::shared_ptr<const std::vector<RowData>> _packages;
  QString _header;
  QString _sheet;
  QDateTime _made;
};

}  // namespace duvo
