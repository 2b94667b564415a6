#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <memory>
#include <vector>

#include "app/rowdata.h"

namespace duvo {

/// The packing list as a table for Qt's views, straight from the run's packages: each
/// package an orange row with its name, then its content lines (text, distribution), under the
/// yellow heads "Duvo Pakket Inhoud <header>" and "Verdeling", as in vorn.html. Nothing is
/// laid out ahead: a view asks only for the rows it shows, so a list of any length is on
/// screen at once.
class PackingListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  /// Shows these packages (none: an empty list).
  void setList(std::shared_ptr<const std::vector<RowData>> packages, const QString& header);
  void clear() { setList(nullptr, QString()); }
  /// The colours of the heading and the package rows (yellow and orange, black text, unless
  /// told otherwise).
  void setColours(QColor heading, QColor headingText, QColor package, QColor packageText);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  /// Whether the row is a package's own (orange) row.
  bool isPackageRow(int row) const;
  /// The package (its index in the list) a row belongs to, or -1 for none.
  int packageOf(int row) const;
  /// The rows whose texts hold `text` (case and accents as typed aside: "een" finds "Één"),
  /// in order.
  std::vector<int> find(const QString& text) const;

 private:
  struct Line {
    std::uint32_t package;
    std::int32_t content;  ///< -1 for the package's own row
  };
  std::shared_ptr<const std::vector<RowData>> _packages;
  std::vector<Line> _lines;
  QString _firstHeading;  ///< "Duvo Pakket Inhoud <header>"
  QColor _heading{0xFF, 0xFF, 0x00}, _headingText{Qt::black};
  QColor _package{0xFF, 0xA5, 0x00}, _packageText{Qt::black};
};

}  // namespace duvo
