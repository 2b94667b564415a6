#include "app/window/packing_list_print.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace duvo {

namespace {

// One printed row: a package's own (shaded, bold; again on the next page with "(vervolg)"
// when its lines run on) or a content line with its distribution.
struct PrintRow {
  QString name;
  QString distribution;
  bool package = false;
  std::size_t owner = 0;  // the package it belongs to
  double height = 0;
};

// The colours of the list on screen; yellow and orange print as light and middle grey, under
// black bold text, on a printer without colour.
const QColor kHeading(0xFF, 0xFF, 0x00);
const QColor kPackage(0xFF, 0xA5, 0x00);
const QColor kGrid(0xA0, 0xA0, 0xA0);

// Lines break where words do (at spaces, after a hyphen or a slash); a word longer than its
// column alone is broken inside.
QTextOption wrapping() {
  QTextOption option(Qt::AlignLeft | Qt::AlignTop);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// A line break in a cell's text is one on paper too.
QString printable(QString text) { return text.replace(QLatin1Char('\n'), QChar::LineSeparator); }

double textHeight(const QFont& font, QPaintDevice& device, const QString& text, double width) {
  if (text.isEmpty()) return QFontMetricsF(font, &device).height();
  QTextLayout layout(text, font, &device);
  layout.setTextOption(wrapping());
  layout.beginLayout();
  double height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

}  // namespace

struct PackingListPrint::Layout {
  QFont plain, bold, small;
  double width = 0, height = 0, pad = 0, footerHeight = 0, headingHeight = 0;
  double columns[2] = {0, 0};
  QString heads[2];
  std::vector<std::vector<PrintRow>> pages;
};

PackingListPrint::PackingListPrint(std::shared_ptr<const std::vector<RowData>> packages,
                                   QString header, QString sheet, QDateTime made)
    : _packages(std::move(packages)), _header(std::move(header)), _sheet(std::move(sheet)),
      _made(std::move(made)) {}

PackingListPrint::Layout PackingListPrint::_layout(QPaintDevice& device) const {
  Layout l;
  l.plain = QGuiApplication::font();
  l.plain.setPointSizeF(10);
  l.bold = l.plain;
  l.bold.setBold(true);
  l.small = l.plain;
  l.small.setPointSizeF(8);
  const QFontMetricsF plainMetrics(l.plain, &device), smallMetrics(l.small, &device);
  l.width = device.width();
  l.height = device.height();
  l.pad = plainMetrics.height() * 0.25;
  const double nameWidth = std::round(l.width * 0.66);
  l.columns[0] = nameWidth;
  l.columns[1] = l.width - nameWidth;
  auto heightOf = [&](const QFont& font, const QString& text, double column) {
    return textHeight(font, device, text, column - 2 * l.pad);
  };
  l.heads[0] = QStringLiteral("Duvo Pakket Inhoud ") + _header;
  l.heads[1] = QStringLiteral("Verdeling");
  l.headingHeight = std::max(heightOf(l.bold, l.heads[0], l.columns[0]), heightOf(l.bold, l.heads[1], l.columns[1])) + 2 * l.pad;
  l.footerHeight = smallMetrics.height() * 2;
  const double body = l.height - l.footerHeight - l.headingHeight;

  // The rows, each as high as its wrapped texts.
  std::vector<PrintRow> rows;
  std::vector<QString> names;
  if (_packages) {
    for (std::size_t p = 0; p < _packages->size(); ++p) {
      const RowData& package = (*_packages)[p];
      PrintRow own{printable(QString::fromStdString(package.pakketnaam)), QString(), true, p, 0};
      own.height = heightOf(l.bold, own.name, l.columns[0]) + 2 * l.pad;
      names.push_back(own.name);
      rows.push_back(std::move(own));
      if (package.inhoud.empty()) continue;
      for (const ContentPair& pair : package.inhoud.front()) {
        PrintRow line{printable(QString::fromStdString(pair[0])), printable(QString::fromStdString(pair[1])), false, p, 0};
        line.height = std::max(heightOf(l.plain, line.name, l.columns[0]),
                               heightOf(l.plain, line.distribution, l.columns[1])) + 2 * l.pad;
        rows.push_back(std::move(line));
      }
    }
  }

  // Pages: a package starts on a new page when it would stand there without its first two
  // content lines (unless it is as long as a page anyway); one whose lines run on to the next
  // page begins that page with its name again.
  l.pages.emplace_back();
  double used = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double needed = rows[i].height;
    if (rows[i].package) {
      for (std::size_t j = i + 1; j < rows.size() && j <= i + 2 && !rows[j].package; ++j) needed += rows[j].height;
    }
    if (used > 0 && used + std::min(needed, body) > body) {
      l.pages.emplace_back();
      used = 0;
      if (!rows[i].package) {
        PrintRow again{names[rows[i].owner] + QStringLiteral(" (vervolg)"), QString(), true, rows[i].owner, 0};
        again.height = heightOf(l.bold, again.name, l.columns[0]) + 2 * l.pad;
        used += again.height;
        l.pages.back().push_back(std::move(again));
      }
    }
    used += rows[i].height;
    l.pages.back().push_back(rows[i]);
  }
  return l;
}

int PackingListPrint::pageCount(QPagedPaintDevice& device) const {
  return static_cast<int>(_layout(device).pages.size());
}

int PackingListPrint::pageOfPackage(QPagedPaintDevice& device, std::size_t index) const {
  const Layout l = _layout(device);
  for (std::size_t n = 0; n < l.pages.size(); ++n) {
    for (const PrintRow& row : l.pages[n]) {
      if (row.package && row.owner == index) return static_cast<int>(n + 1);
    }
  }
  return 0;
}

int PackingListPrint::print(QPagedPaintDevice& device, const Progress& progress, int from, int to) const {
  const Layout l = _layout(device);
  const int total = static_cast<int>(l.pages.size());
  const int first = std::clamp(from <= 0 ? 1 : from, 1, total);
  const int last = std::clamp(to <= 0 ? total : to, first, total);
  QPainter painter;
  if (!painter.begin(&device)) return 0;
  const QString made = QLocale(QLocale::Dutch, QLocale::Netherlands).toString(_made, QStringLiteral("d-M-yyyy HH:mm"));
  const QTextOption option = wrapping();
  auto cell = [&](double x, double y, double w, double h, const QString& text, const QFont& font, const QColor* fill) {
    const QRectF box(x, y, w, h);
    if (fill != nullptr) painter.fillRect(box, *fill);
    painter.setPen(QPen(kGrid, 0));
    painter.drawRect(box);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(box.adjusted(l.pad, l.pad, -l.pad, -l.pad), text, option);
  };
  for (int n = first; n <= last; ++n) {
    if (n > first) device.newPage();
    double y = 0;
    cell(0, y, l.columns[0], l.headingHeight, l.heads[0], l.bold, &kHeading);
    cell(l.columns[0], y, l.columns[1], l.headingHeight, l.heads[1], l.bold, &kHeading);
    y += l.headingHeight;
    for (const PrintRow& row : l.pages[static_cast<std::size_t>(n - 1)]) {
      const double h = std::min(row.height, l.height - l.footerHeight - y);
      cell(0, y, l.columns[0], h, row.name, row.package ? l.bold : l.plain, row.package ? &kPackage : nullptr);
      cell(l.columns[0], y, l.columns[1], h, row.distribution, l.plain, row.package ? &kPackage : nullptr);
      y += h;
    }
    // The footer: what was read, when the list was made, which page.
    painter.setFont(l.small);
    painter.setPen(Qt::black);
    const QRectF footer(0, l.height - l.footerHeight * 0.75, l.width, QFontMetricsF(l.small, &device).height());
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, _sheet);
    painter.drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter, made);
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Pagina %1 van %2").arg(n).arg(total));
    if (progress && !progress(n - first + 1, last - first + 1)) {
      painter.end();
      return -1;
    }
  }
  painter.end();
  return last - first + 1;
}

}  // namespace duvo
