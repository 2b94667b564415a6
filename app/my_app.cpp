#include "app/my_app.h"

#include <QLocale>
#include <QPalette>

namespace duvo {

void MyApp::apply(QApplication& app) {
  QApplication::setApplicationName(kTitle);
  // Where QSettings keeps the chosen workbook.
  QApplication::setOrganizationName(QStringLiteral("DUVO"));
  QApplication::setOrganizationDomain(QStringLiteral("duvo.nl"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  app.setStyle("Fusion");

  // A blue theme in the spirit of Material's blue swatch.
  QPalette palette;
  palette.setColor(QPalette::Window, QColor("#FAFAFA"));
  palette.setColor(QPalette::WindowText, QColor("#212121"));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, QColor("#212121"));
  palette.setColor(QPalette::Button, QColor("#2196F3"));
  palette.setColor(QPalette::ButtonText, Qt::white);
  palette.setColor(QPalette::Highlight, QColor("#1E88E5"));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, QColor("#616161"));
  palette.setColor(QPalette::ToolTipText, Qt::white);
  app.setPalette(palette);
}

}  // namespace duvo
