#include "app/window/startup.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/window/home_page_texts.h"
#include "app/window/my_app.h"
#include "app/window/my_home_page.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"

namespace duvo {

namespace {

#ifndef _WIN32
// A folder only this user can enter: theirs, and closed to everyone else.
bool privateFolder(const QString& folder) {
  struct stat info {};
  return !folder.isEmpty() && ::lstat(QFile::encodeName(folder).constData(), &info) == 0 &&
         S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}
#endif

#ifdef _WIN32
// The user a token runs as, as its TOKEN_USER bytes (empty where it cannot be told).
std::vector<char> tokenUser(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  return user;
}

// Whether the window at the other end of the pipe runs as this user: a pipe of another login
// that took the name first is never handed a workbook's path.
bool serverIsThisUser(const QLocalSocket& socket) {
  ULONG id = 0;
  if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(socket.socketDescriptor()), &id)) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return false;
  HANDLE theirs = nullptr;
  HANDLE mine = nullptr;
  bool same = false;
  if (OpenProcessToken(process, TOKEN_QUERY, &theirs) && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &mine)) {
    const std::vector<char> a = tokenUser(theirs);
    const std::vector<char> b = tokenUser(mine);
    same = !a.empty() && !b.empty() &&
           EqualSid(reinterpret_cast<const TOKEN_USER*>(a.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(b.data())->User.Sid);
  }
  if (theirs != nullptr) CloseHandle(theirs);
  if (mine != nullptr) CloseHandle(mine);
  CloseHandle(process);
  return same;
}
#endif

}  // namespace

// The name by which a second start finds the window of this user's first, one per user and
// display. On Linux and macOS a socket in a folder only this user can reach (the session's
// runtime folder, else a folder of the user's own made so), so that no other account can take
// the name first or be handed a workbook's path; on Windows a pipe of this login, which only
// it may open.
QString windowInstanceName() {
#ifdef _WIN32
  // One per login and session (a user signed in twice, by remote desktop, has two).
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return QStringLiteral("duvo-pakkettenlijst-") + qEnvironmentVariable("USERNAME") +
         QLatin1Char('-') + QString::number(session);
#else
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!privateFolder(folder)) {
    folder = QDir::homePath() + QStringLiteral("/.cache/duvo-pakkettenlijst");
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
  }
  if (!privateFolder(folder)) return QString();
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
  for (QChar& c : display) {
    if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-')) c = QLatin1Char('_');
  }
  return folder + QStringLiteral("/duvo-pakkettenlijst") + (display.isEmpty() ? QString() : QLatin1Char('-') + display);
#endif
}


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
                  home_page_texts::refusal());
  box.setObjectName("refusal");
  box.setInformativeText(QString::fromStdString(hint).trimmed());
  box.exec();
}

// A second start hands its workbook (or nothing) to the window that is open already, which
// comes to the front; true when there was one to take it.
bool handedToTheOpenWindow(const QString& workbook) {
  const QString name = windowInstanceName();
  if (name.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(1000)) return false;
#ifdef _WIN32
  if (!serverIsThisUser(socket)) return false;  // not ours: this start opens its own window
#endif
  socket.write((QStringLiteral("open ") + workbook + QLatin1Char('\n')).toUtf8());
  socket.waitForBytesWritten(1000);
  // The window answers once it has taken it.
  socket.waitForReadyRead(3000);
  return true;
}

// Listens for later starts of this user: each brings the window to the front, with the
// workbook it was given.
void listenForLaterStarts(QLocalServer& server, MyHomePage& home) {
  const QString name = windowInstanceName();
  if (name.isEmpty()) return;  // no private place for it: each start opens a window of its own
  server.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server.listen(name)) {
    // A socket left by a window that died: gone, then ours.
    QLocalServer::removeServer(name);
    if (!server.listen(name)) return;
  }
  QObject::connect(&server, &QLocalServer::newConnection, &home, [&server, &home] {
    while (QLocalSocket* peer = server.nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, &home, [peer, &home] {
        if (!peer->canReadLine()) return;
        const QString line = QString::fromUtf8(peer->readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("open"))) return;
        const QString workbook = line.mid(4).trimmed();
        home.showNormal();
        home.raise();
        home.activateWindow();
        if (!workbook.isEmpty()) home.openWorkbook(workbook);
        peer->write("ok\n");
        peer->flush();
      });
    }
  });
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
  // Qt has taken its own options out; its arguments are Unicode on every system.
  QString workbook;
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (!args[i].startsWith('-')) {
      workbook = QFileInfo(args[i]).absoluteFilePath();
      break;
    }
  }
  // One window per user: a second start brings the first to the front.
  if (handedToTheOpenWindow(workbook)) return 0;
  MyHomePage home(MyApp::kTitle);
  if (!workbook.isEmpty()) home.openWorkbook(workbook);
  QLocalServer server;
  listenForLaterStarts(server, home);
  home.show();
  // The LibreOffice that makes the copies starts once the window is on screen, never delaying
  // it, and waits for the presses.
  QTimer::singleShot(500, &home, [&home] { home.keepOfficeRunning(); });
  theWindow = &home;
  if (endingSignal.load() != 0) endDesktopApp(endingSignal.load());  // came before the window
  const int status = QApplication::exec();
  theWindow = nullptr;
  return endingSignal.load() != 0 ? 128 + endingSignal.load() : status;
}

}  // namespace duvo
