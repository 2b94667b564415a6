/*
 * Flattens the shared list of packages into a row index and serves it to Qt views, searches and
 * colour changes. setList builds _lines, where each entry holds a package number and either -1 for
 * the package's own row or the number of a content pair. The other methods look a row up there and
 * read its texts from _packages on request, so no cell text is copied ahead. _lines and _packages
 * must therefore always change together, inside one model reset.
 */
#include "app/window/packing_list_model.h"

#include "app/run/packing_list.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace duvo {

namespace {


}  // namespace

// Replaces the whole list. Two packages with 3 and 0 pairs give the lines {0,-1}, {0,0}, {0,1},
// {0,2}, {1,-1}, so five rows. A null pointer leaves _lines empty. The vector must not change
// while it is shown, because the lines hold positions in it.
void PackingListModel::setList(std::shared_ptr<const std::vector<RowData>> packages,
                               const QString& header) {
  beginResetModel();
  _packages = std::move(packages);
  _firstHeading = QString::fromStdString(packing_list::firstHeading(header.toStdString()));
  _lines.clear();
  if (_packages) {
    // Starts at one row for each package and adds the pairs of every inhoud entry. Rows come from
    // the first entry alone, so this is an upper bound for the reserve, not the row count.
    std::size_t count = _packages->size();
    for (const RowData& package : *_packages) {
      for (const auto& pairs : package.inhoud) count += pairs.size();
    }
    _lines.reserve(count);
    for (std::uint32_t p = 0; p < _packages->size(); ++p) {
      _lines.push_back({p, -1});
      const auto& inhoud = (*_packages)[p].inhoud;
      // A package with an empty inhoud gets only its name row. As content numbers arise only here,
      // a line with content >= 0 guarantees that front() and that pair exist, which data and find
      // rely on.
      const std::size_t pairs = inhoud.empty() ? 0 : inhoud.front().size();
      for (std::size_t c = 0; c < pairs; ++c) _lines.push_back({p, static_cast<std::int32_t>(c)});
    }
  }
  endResetModel();
}

int PackingListModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent must report 0.
  return parent.isValid() ? 0 : static_cast<int>(_lines.size());
}

int PackingListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

bool PackingListModel::isPackageRow(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < _lines.size() && _lines[row].content < 0;
}

int PackingListModel::packageOf(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= _lines.size()) return -1;
  return static_cast<int>(_lines[static_cast<std::size_t>(row)].package);
}

QVariant PackingListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !_packages || static_cast<std::size_t>(index.row()) >= _lines.size())
    return {};
  const Line line = _lines[static_cast<std::size_t>(index.row())];
  const RowData& package = (*_packages)[line.package];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
      // The name stands in column 0 only; column 1 of a package row is an empty text.
      if (line.content < 0) return index.column() == 0 ? QString::fromStdString(package.pakketnaam) : QString();
      const ContentPair& pair = package.inhoud.front()[static_cast<std::size_t>(line.content)];
      return QString::fromStdString(pair[static_cast<std::size_t>(index.column())]);
    }
    case Qt::BackgroundRole:
      // An invalid QVariant leaves content rows to the view's own colours.
      return line.content < 0 ? QVariant(QBrush(_package)) : QVariant();
    case Qt::ForegroundRole:
      return line.content < 0 ? QVariant(QBrush(_packageText)) : QVariant();
    case Qt::FontRole:
      if (line.content < 0) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    default:
      return {};
  }
}

namespace {

// A text as compared when finding: lower case, without accents, and the quotes a keyboard
// types the same as those a word processor's autocorrect makes (’ ‘ ` ´ as ', “ ” „ as ").
QString folded(const QString& text) {
  // Form D splits an accented letter into its base and combining marks: "É" becomes "E" plus
  // U+0301. The loop then drops the mark and folds the case, leaving "e".
  const QString decomposed = text.normalized(QString::NormalizationForm_D);
  QString plain;
  plain.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    if (c.category() == QChar::Mark_NonSpacing) continue;
    switch (c.unicode()) {
      case 0x2019: case 0x2018: case 0x201B: case 0x0060: case 0x00B4: case 0x2032:
        plain += QLatin1Char('\'');
        break;
      case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033:
        plain += QLatin1Char('"');
        break;
      default:
        plain += c.toCaseFolded();
    }
  }
  return plain;
}

}  // namespace

// Folds both the wanted text and each cell, then looks for a substring. The result holds row
// numbers of the current _lines, ascending and each at most once even if both texts of a pair
// match; they lose their meaning at the next setList.
std::vector<int> PackingListModel::find(const QString& text) const {
  std::vector<int> rows;
  if (!_packages || text.isEmpty()) return rows;
  const QString wanted = folded(text);
  auto holds = [&](const std::string& cell) {
    return !cell.empty() && folded(QString::fromStdString(cell)).contains(wanted);
  };
  for (std::size_t row = 0; row < _lines.size(); ++row) {
    const Line line = _lines[row];
    const RowData& package = (*_packages)[line.package];
    bool hit = false;
    if (line.content < 0) {
      hit = holds(package.pakketnaam);
    } else {
      const ContentPair& pair = package.inhoud.front()[static_cast<std::size_t>(line.content)];
      hit = holds(pair[0]) || holds(pair[1]);
    }
    if (hit) rows.push_back(static_cast<int>(row));
  }
  return rows;
}

void PackingListModel::setColours(QColor heading, QColor headingText, QColor package,
                                  QColor packageText) {
  _heading = heading;
  _headingText = headingText;
  _package = package;
  _packageText = packageText;
  // Without rows there is no valid index to report. The headings do not depend on the rows, so
  // their change is announced regardless.
  if (!_lines.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QVariant PackingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    return section == 0 ? _firstHeading : QString::fromUtf8(packing_list::kSecondHeading);
  }
  if (role == Qt::BackgroundRole) return QBrush(_heading);
  if (role == Qt::ForegroundRole) return QBrush(_headingText);
  return {};
}

}  // namespace duvo
