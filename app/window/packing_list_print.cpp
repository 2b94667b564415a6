#include "app/window/packing_list_print.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <algorithm>

namespace duvo {

namespace {

// One printed row: a package's own (shaded, bold) or a content line with its distribution.
struct PrintRow {
  QString name;
  QString distribution;
  bool package = false;
  double height = 0;
};

// The colours of the list on screen; yellow and orange print as light and middle grey, under
// black bold text, on a printer without colour.
const QColor kHeading(0xFF, 0xFF, 0x00);
const QColor kPackage(0xFF, 0xA5, 0x00);
const QColor kGrid(0xA0, 0xA0, 0xA0);

}  // namespace

PackingListPrint::PackingListPrint(std::shared_ptr<const std::vector<RowData>> packages,
                                   QString header, QString sheet, QDateTime made)
    : _packages(std::move(packages)), _header(std::move(header)), _sheet(std::move(sheet)),
      _made(std::move(made)) {}

int PackingListPrint::print(QPagedPaintDevice& device, const Progress& progress) const {
  QPainter painter;
  if (!painter.begin(&device)) return 0;
  QFont plain = painter.font();
  plain.setPointSizeF(10);
  QFont bold = plain;
  bold.setBold(true);
  QFont small = plain;
  small.setPointSizeF(8);
  const QFontMetricsF plainMetrics(plain, &device), boldMetrics(bold, &device), smallMetrics(small, &device);

  const double width = device.width(), height = device.height();
  const double pad = plainMetrics.height() * 0.25;
  const double nameWidth = std::round(width * 0.66);
  const double columns[2] = {nameWidth, width - nameWidth};
  const int wrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;
  auto heightOf = [&](const QFontMetricsF& metrics, const QString& text, double column) {
    if (text.isEmpty()) return metrics.height();
    return metrics.boundingRect(QRectF(0, 0, column - 2 * pad, 1e9), wrap, text).height();
  };

  const QString heads[2] = {QStringLiteral("Duvo Pakket Inhoud ") + _header, QStringLiteral("Verdeling")};
  const double headingHeight =
      std::max(heightOf(boldMetrics, heads[0], columns[0]), heightOf(boldMetrics, heads[1], columns[1])) + 2 * pad;
  const double footerHeight = smallMetrics.height() * 2;
  const double body = height - footerHeight - headingHeight;

  // The rows, each as high as its wrapped texts.
  std::vector<PrintRow> rows;
  if (_packages) {
    for (const RowData& package : *_packages) {
      PrintRow own{QString::fromStdString(package.pakketnaam), QString(), true, 0};
      own.height = heightOf(boldMetrics, own.name, columns[0]) + 2 * pad;
      rows.push_back(std::move(own));
      if (package.inhoud.empty()) continue;
      for (const ContentPair& pair : package.inhoud.front()) {
        PrintRow line{QString::fromStdString(pair[0]), QString::fromStdString(pair[1]), false, 0};
        line.height = std::max(heightOf(plainMetrics, line.name, columns[0]),
                               heightOf(plainMetrics, line.distribution, columns[1])) + 2 * pad;
        rows.push_back(std::move(line));
      }
    }
  }

  // Pages: a package starts on a new page when it would stand there without its first two
  // content lines (unless it is as long as a page anyway).
  std::vector<std::pair<std::size_t, std::size_t>> pages;
  std::size_t begin = 0;
  double used = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double needed = rows[i].height;
    if (rows[i].package) {
      for (std::size_t j = i + 1; j < rows.size() && j <= i + 2 && !rows[j].package; ++j) needed += rows[j].height;
    }
    if (used > 0 && used + std::min(needed, body) > body) {
      pages.emplace_back(begin, i);
      begin = i;
      used = 0;
    }
    used += rows[i].height;
  }
  pages.emplace_back(begin, rows.size());

  const QString made = QLocale(QLocale::Dutch, QLocale::Netherlands).toString(_made, QStringLiteral("d-M-yyyy HH:mm"));
  const int total = static_cast<int>(pages.size());
  auto cell = [&](double x, double y, double w, double h, const QString& text, const QFont& font, const QColor* fill) {
    const QRectF box(x, y, w, h);
    if (fill != nullptr) painter.fillRect(box, *fill);
    painter.setPen(QPen(kGrid, 0));
    painter.drawRect(box);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(box.adjusted(pad, pad, -pad, -pad), wrap | Qt::AlignLeft | Qt::AlignTop, text);
  };
  for (int n = 0; n < total; ++n) {
    if (n > 0) device.newPage();
    double y = 0;
    cell(0, y, columns[0], headingHeight, heads[0], bold, &kHeading);
    cell(columns[0], y, columns[1], headingHeight, heads[1], bold, &kHeading);
    y += headingHeight;
    for (std::size_t i = pages[static_cast<std::size_t>(n)].first; i < pages[static_cast<std::size_t>(n)].second; ++i) {
      const PrintRow& row = rows[i];
      const double h = std::min(row.height, height - footerHeight - y);
      cell(0, y, columns[0], h, row.name, row.package ? bold : plain, row.package ? &kPackage : nullptr);
      cell(columns[0], y, columns[1], h, row.distribution, plain, row.package ? &kPackage : nullptr);
      y += h;
    }
    // The footer: what was read, when the list was made, which page.
    painter.setFont(small);
    painter.setPen(Qt::black);
    const QRectF footer(0, height - footerHeight * 0.75, width, smallMetrics.height());
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, _sheet);
    painter.drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter, made);
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Pagina %1 van %2").arg(n + 1).arg(total));
    if (progress && !progress(n + 1, total)) {
      painter.end();
      return -1;
    }
  }
  painter.end();
  return total;
}

}  // namespace duvo
