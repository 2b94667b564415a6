#include "app/startup.h"

#include <QMessageBox>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "app/my_app.h"
#include "app/my_home_page.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"

namespace duvo {

namespace {

// Whether a window can be shown at all: always on macOS and Windows; elsewhere only with an X
// or Wayland display, or a Qt platform chosen on purpose (such as offscreen).
bool displayAvailable() {
#if defined(__APPLE__) || defined(_WIN32)
  return true;
#else
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
#endif
}

// A refused start is seen: started from the Finder or the Dock, nobody reads standard error.
void showRefusal(int& argc, char** argv, const std::string& hint) {
  if (!displayAvailable()) return;
  std::optional<QApplication> own;
  if (QApplication::instance() == nullptr) {
    own.emplace(argc, argv);
    MyApp::apply(*own);
  }
  QMessageBox box(QMessageBox::Critical, MyApp::kTitle,
                  QStringLiteral("DUVO - pakkettenlijst kan niet starten: LibreOffice is niet "
                                 "gevonden. Het maakt de ods- en xlsx-kopie van de lijst."));
  box.setObjectName("refusal");
  box.setInformativeText(QString::fromStdString(hint).trimmed());
  box.exec();
}

}  // namespace

namespace {

// The window of this process, for a stop signal that comes from another thread.
std::atomic<MyHomePage*> theWindow{nullptr};
std::atomic<int> endingSignal{0};

}  // namespace

void endDesktopApp(int signal) {
  int none = 0;
  endingSignal.compare_exchange_strong(none, signal);
  if (MyHomePage* home = theWindow.load()) {
    home->state().stop();  // at once, from here: its LibreOffice is ended
    QMetaObject::invokeMethod(home, [home] { home->endForSignal(); }, Qt::QueuedConnection);
  }
}

int runDesktopApp(int& argc, char** argv,
                  const std::function<AbstractService&(LocalService)>& services) {
  try {
    LocalServices::require({LocalService::spreadsheet}, services);
  } catch (const LocalServiceNotPresentException& e) {
    std::cerr << "Unhandled exception:\n" << e.message << std::endl;
    showRefusal(argc, argv, e.message);
    return 1;
  }
  QApplication app(argc, argv);
  MyApp::apply(app);
  MyHomePage home(MyApp::kTitle);
  // Qt has taken its own options out; its arguments are Unicode on every system.
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (!args[i].startsWith('-')) {
      home.openWorkbook(args[i]);
      break;
    }
  }
  home.show();
  theWindow = &home;
  if (endingSignal.load() != 0) endDesktopApp(endingSignal.load());  // came before the window
  const int status = QApplication::exec();
  theWindow = nullptr;
  return endingSignal.load() != 0 ? 128 + endingSignal.load() : status;
}

}  // namespace duvo
