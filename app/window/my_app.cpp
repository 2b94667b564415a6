#include "app/window/my_app.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QTranslator>

#include "app/window/home_page_look.h"

namespace duvo {

namespace {

QString installedLanguage;

// Qt's translations of its own texts: the user's language where Qt has one, else the
// window's own language, Dutch. Debian keeps them in the Qt translations package; a Mac or
// Windows bundle beside the program.
void installQtTranslations(QApplication& app) {
  const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                               QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/translations")};
  auto* translator = new QTranslator(&app);
  for (const QLocale& locale : {QLocale::system(), QLocale(QLocale::Dutch, QLocale::Netherlands)}) {
    for (const QString& folder : folders) {
      if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        app.installTranslator(translator);
        installedLanguage = translator->language().section(QLatin1Char('_'), 0, 0);
        return;
      }
    }
  }
  delete translator;
}

}  // namespace

QString MyApp::qtLanguage() { return installedLanguage; }

void MyApp::apply(QApplication& app) {
  QApplication::setApplicationName(kTitle);
  // Where QSettings keeps the chosen workbook.
  QApplication::setOrganizationName(QStringLiteral("DUVO"));
  QApplication::setOrganizationDomain(QStringLiteral("duvo.nl"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  app.setStyle("Fusion");
  installQtTranslations(app);

  // The blue theme, light or dark as the system is (a Mac in dark mode hands over a dark
  // palette before ours replaces it).
  const QPalette system = app.palette();
  const bool dark = system.color(QPalette::Window).lightness() <
                    system.color(QPalette::WindowText).lightness();
  const QPalette palette = HomePageLook::palette(dark);
  app.setPalette(palette);
}

}  // namespace duvo
