#include "app/my_app.h"

#include <QLocale>
#include <QPalette>

#include "app/home_page_look.h"

namespace duvo {

void MyApp::apply(QApplication& app) {
  QApplication::setApplicationName(kTitle);
  // Where QSettings keeps the chosen workbook.
  QApplication::setOrganizationName(QStringLiteral("DUVO"));
  QApplication::setOrganizationDomain(QStringLiteral("duvo.nl"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  app.setStyle("Fusion");

  // The blue theme, light or dark as the system is (a Mac in dark mode hands over a dark
  // palette before ours replaces it).
  const QPalette system = app.palette();
  const bool dark = system.color(QPalette::Window).lightness() <
                    system.color(QPalette::WindowText).lightness();
  const QPalette palette = HomePageLook::palette(dark);
  app.setPalette(palette);
}

}  // namespace duvo
