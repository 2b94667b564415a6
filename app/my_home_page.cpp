#include "app/my_home_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <iostream>
#include <utility>

#include "pkg_core/extensions/file_extension.h"

namespace duvo {

namespace {

constexpr int kButtonSize = 56;
constexpr int kButtonMargin = 16;
const QString kIdleText = QStringLiteral("Klik op de plus button en ga.");

QIcon plusIcon() {
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(24, 12, 24, 36);
  painter.drawLine(12, 24, 36, 24);
  return QIcon(pixmap);
}

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Paths are UTF-8 text on our side; Qt's are QStrings.
std::string toUtf8(const QString& text) { return text.toStdString(); }

QString plural(std::size_t n, const char* one, const char* many) {
  return QString::number(n) + " " + QString::fromUtf8(n == 1 ? one : many);
}

// The formats a run reads, for the file dialog and the refusal.
QStringList readableExtensions(bool withOffice) {
  QStringList extensions;
  for (const auto& e : Spreadsheet::getSupportedFileExtensions()) extensions << fromUtf8(e);
  if (withOffice) {
    for (const auto& e : Spreadsheet::getOfficeSuiteExtensions()) extensions << fromUtf8(e);
  }
  return extensions;
}

// The state for the workbook chosen last time, when it is still one a run reads; else the
// state for the fixed workbook.
std::unique_ptr<MyHomePageState> rememberedState() {
  const QString remembered = QSettings().value(MyHomePage::kWorkbookSetting).toString();
  SpreadsheetService* converter = MyHomePageState::defaultConverter();
  if (!remembered.isEmpty() && MyHomePageState::canRead(toUtf8(remembered), converter != nullptr)) {
    try {
      auto state = std::make_unique<MyHomePageState>();
      state->setWorkbook(toUtf8(remembered));
      return state;
    } catch (const std::exception&) {
      // the fixed workbook, as if nothing had been chosen
    }
  }
  return std::make_unique<MyHomePageState>();
}

}  // namespace

QString MyHomePage::stepText(RunStep step) {
  switch (step) {
    case RunStep::waitForFolder:
      return QStringLiteral("wacht op een andere run in deze map");
    case RunStep::importWorkbook:
      return QStringLiteral("werkmap openen met LibreOffice");
    case RunStep::read:
      return QStringLiteral("werkmap lezen");
    case RunStep::header:
      return QStringLiteral("kopregel zoeken");
    case RunStep::group:
      return QStringLiteral("pakketten groeperen");
    case RunStep::write:
      return QStringLiteral("vorn.html schrijven");
    case RunStep::convertToOds:
      return QStringLiteral("omzetten naar ods en xlsx (LibreOffice)");
    case RunStep::convertToXlsx:
      return QStringLiteral("omzetten naar xlsx (LibreOffice)");
    case RunStep::done:
      break;
  }
  return QStringLiteral("klaar");
}

MyHomePage::MyHomePage(const QString& title, std::unique_ptr<MyHomePageState> state,
                       QWidget* parent)
    : QMainWindow(parent), _state(state ? std::move(state) : rememberedState()) {
  _withOffice = _state->converter() != nullptr;
  setWindowTitle(title);
  resize(560, 680);
  setAcceptDrops(true);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _title = new QLabel(title, central);
  _title->setObjectName("topBar");
  _title->setStyleSheet(
      "QLabel#topBar { background: #2196F3; color: white; font-size: 20px; padding: 16px; }");
  layout->addWidget(_title);

  auto* content = new QVBoxLayout();
  // The bottom margin keeps the list clear of the round button.
  content->setContentsMargins(16, 12, 16, kButtonSize + kButtonMargin + 8);
  content->setSpacing(10);
  layout->addLayout(content, 1);

  // The workbook of the next run, and the way to choose another.
  auto* workbookRow = new QHBoxLayout();
  _workbook = new QLabel(central);
  _workbook->setObjectName("workbook");
  _workbook->setWordWrap(true);
  _workbook->setTextFormat(Qt::RichText);
  _workbook->setTextInteractionFlags(Qt::TextSelectableByMouse);
  workbookRow->addWidget(_workbook, 1);
  _choose = new QPushButton(QStringLiteral("Kies een werkmap…"), central);
  _choose->setObjectName("choose");
  _choose->setStyleSheet(
      "QPushButton#choose { background: white; color: #1565C0; border: 1px solid #2196F3; "
      "border-radius: 4px; padding: 6px 12px; }"
      "QPushButton#choose:hover, QPushButton#choose:focus { background: #E3F2FD; }"
      "QPushButton#choose:disabled { color: #90A4AE; border-color: #CFD8DC; }");
  connect(_choose, &QPushButton::clicked, this, &MyHomePage::_chooseWorkbook);
  workbookRow->addWidget(_choose, 0, Qt::AlignTop);
  content->addLayout(workbookRow);

  _body = new QLabel(kIdleText, central);
  _body->setObjectName("status");
  _body->setAlignment(Qt::AlignCenter);
  _body->setWordWrap(true);
  _body->setTextFormat(Qt::PlainText);
  _body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  content->addWidget(_body, 1);

  _progress = new QProgressBar(central);
  _progress->setTextVisible(false);
  _progress->hide();
  content->addWidget(_progress);

  _files = new QLabel(central);
  _files->setObjectName("files");
  _files->setWordWrap(true);
  _files->setTextFormat(Qt::RichText);
  _files->setTextInteractionFlags(Qt::TextBrowserInteraction);
  _files->setOpenExternalLinks(false);
  connect(_files, &QLabel::linkActivated, this,
          [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  _files->hide();
  content->addWidget(_files);

  _list = new QTextBrowser(central);
  _list->setObjectName("packingList");
  _list->setOpenLinks(false);
  _list->hide();
  content->addWidget(_list, 4);
  setCentralWidget(central);

  _button = new QToolButton(central);
  _button->setObjectName("increment");
  _button->setToolTip(QStringLiteral("Increment"));
  _button->setIcon(plusIcon());
  _button->setIconSize(QSize(28, 28));
  _button->setFixedSize(kButtonSize, kButtonSize);
  _button->setCursor(Qt::PointingHandCursor);
  _button->setStyleSheet(QString("QToolButton#increment { background: #2196F3; border: none; "
                                 "border-radius: %1px; }"
                                 "QToolButton#increment:hover { background: #1E88E5; }"
                                 "QToolButton#increment:pressed { background: #1565C0; }"
                                 "QToolButton#increment:disabled { background: #90CAF9; }")
                             .arg(kButtonSize / 2));
  connect(_button, &QToolButton::clicked, this, &MyHomePage::_onPressed);
  connect(&_watcher, &QFutureWatcher<RunOutcome>::finished, this, &MyHomePage::_onFinished);
  _placeButton();
  _showWorkbook();
  qApp->installEventFilter(this);
}

MyHomePage::~MyHomePage() {
  qApp->removeEventFilter(this);
  // The run holds the state: it must be over before the state goes.
  _watcher.waitForFinished();
}

void MyHomePage::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  _placeButton();
}

void MyHomePage::_placeButton() {
  QWidget* area = centralWidget();
  _button->move(area->width() - kButtonSize - kButtonMargin,
                area->height() - kButtonSize - kButtonMargin);
  _button->raise();
}

void MyHomePage::_showWorkbook() {
  const std::string& workbook = _state->paths().workbook;
  const QString name = fromUtf8(FileExtension::getName(workbook));
  const QString folder = fromUtf8(FileExtension::parentOf(workbook));
  _workbook->setText(QStringLiteral("<b>%1</b><br><span style=\"color:#616161\">in %2</span>")
                         .arg(name.toHtmlEscaped(), folder.toHtmlEscaped()));
  _workbook->setToolTip(fromUtf8(workbook));
}

void MyHomePage::_showIdle() {
  _body->setStyleSheet(QString());
  _body->setText(kIdleText);
  _files->clear();
  _files->hide();
  _list->clear();
  _list->hide();
}

bool MyHomePage::openWorkbook(const QString& path) {
  const QString local = QFileInfo(path).absoluteFilePath();
  if (!MyHomePageState::canRead(toUtf8(local), _withOffice)) {
    _body->setStyleSheet("QLabel#status { color: #C62828; }");
    _body->setText(QStringLiteral("Dit bestand is geen werkmap die gelezen kan worden: %1\n"
                                  "Kies een werkmap (%2).")
                       .arg(QFileInfo(local).fileName(),
                            readableExtensions(_withOffice).join(QStringLiteral(", "))));
    return false;
  }
  if (isRunning()) {
    _pendingWorkbook = local;
    return true;
  }
  try {
    _state->setWorkbook(toUtf8(local));
  } catch (const std::exception& e) {
    _body->setText(QStringLiteral("Mislukt: ") + fromUtf8(e.what()));
    return false;
  }
  QSettings().setValue(kWorkbookSetting, local);
  _showWorkbook();
  _showIdle();
  return true;
}

void MyHomePage::_chooseWorkbook() {
  QStringList patterns;
  for (const QString& e : readableExtensions(_withOffice)) patterns << "*." + e;
  QFileDialog dialog(this, QStringLiteral("Kies een werkmap"),
                     fromUtf8(FileExtension::parentOf(_state->paths().workbook)),
                     QStringLiteral("Werkmappen (%1);;Alle bestanden (*)").arg(patterns.join(' ')));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    openWorkbook(dialog.selectedFiles().constFirst());
  }
}

void MyHomePage::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.constFirst().isLocalFile()) event->acceptProposedAction();
}

void MyHomePage::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return;
  event->acceptProposedAction();
  openWorkbook(urls.constFirst().toLocalFile());
}

bool MyHomePage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FileOpen) {
    const auto* open = static_cast<QFileOpenEvent*>(event);
    if (!open->file().isEmpty()) {
      openWorkbook(open->file());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MyHomePage::closeEvent(QCloseEvent* event) {
  // A run is never cut off halfway (no half-written copy): the window closes when it is over.
  if (isRunning()) {
    _closeWhenDone = true;
    _body->setText(_body->text() + QStringLiteral("\nHet venster sluit zodra dit klaar is."));
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MyHomePage::_onPressed() {
  if (isRunning()) return;  // one run at a time
  const bool imports =
      _withOffice && Spreadsheet::formatOf(_state->paths().workbook) == SpreadsheetFormat::needsOfficeSuite;
  _firstStep = static_cast<int>(imports ? RunStep::importWorkbook : RunStep::read);
  _steps = static_cast<int>(RunStep::done) - _firstStep;
  if (!_withOffice) _steps -= 2;
  _running = true;
  _button->setEnabled(false);
  _choose->setEnabled(false);
  _body->setStyleSheet(QString());
  _files->clear();
  _files->hide();
  _progress->setRange(0, _steps);
  _progress->setValue(0);
  _progress->show();
  _onStep(imports ? RunStep::importWorkbook : RunStep::read);
  QApplication::setOverrideCursor(Qt::BusyCursor);

  MyHomePageState* state = _state.get();
  state->setStepObserver([this](RunStep step) {
    QMetaObject::invokeMethod(this, [this, step] { _onStep(step); }, Qt::QueuedConnection);
  });
  _watcher.setFuture(QtConcurrent::run([state] {
    RunOutcome outcome = state->run();
    if (!outcome.ok) std::cerr << "Unhandled exception:\n" << outcome.message << std::endl;
    return outcome;
  }));
}

void MyHomePage::_onStep(RunStep step) {
  if (!_running || step == RunStep::done) return;
  _progress->setValue(std::clamp(static_cast<int>(step) - _firstStep, 0, _steps));
  _body->setText(QStringLiteral("Bezig: ") + stepText(step) + QStringLiteral("…"));
}

QString MyHomePage::_linksTo(const QStringList& files, bool withFolder) const {
  QStringList links;
  for (const QString& file : files) {
    links << QStringLiteral("<a href=\"%1\">%2</a>")
                 .arg(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                      QFileInfo(file).fileName().toHtmlEscaped());
  }
  QString text = links.join(QStringLiteral(" · "));
  if (withFolder && !files.isEmpty()) {
    const QString folder = QFileInfo(files.constFirst()).absolutePath();
    text += QStringLiteral(" · <a href=\"%1\">Toon map</a>")
                .arg(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toHtmlEscaped());
  }
  return text;
}

void MyHomePage::_onFinished() {
  const RunOutcome outcome = _watcher.result();
  QStringList written;
  for (const auto& file : outcome.written) written << fromUtf8(file);
  _running = false;
  _state->setStepObserver(nullptr);
  QApplication::restoreOverrideCursor();
  _progress->hide();
  _button->setEnabled(true);
  _choose->setEnabled(true);
  _body->setStyleSheet(outcome.ok ? "QLabel#status { color: #2E7D32; font-weight: bold; }"
                                   : "QLabel#status { color: #C62828; font-weight: bold; }");
  if (outcome.ok) {
    _body->setText(QStringLiteral("Klaar: de lijst telt %1 met %2.")
                       .arg(plural(outcome.packageCount, "pakket", "pakketten"),
                            plural(outcome.contentCount, "inhoudsregel", "inhoudsregels")));
    _files->setText(QStringLiteral("Geschreven: ") + _linksTo(written, true));
    _files->show();
    QFile html(written.constFirst());
    if (html.open(QIODevice::ReadOnly)) {
      _list->setHtml(QString::fromUtf8(html.readAll()));
      _list->show();
    }
  } else {
    _body->setText(QStringLiteral("Mislukt: ") + stepText(outcome.step) + QStringLiteral(": ") +
                   fromUtf8(outcome.message));
    _list->clear();
    _list->hide();
    if (!written.isEmpty()) {
      _files->setText(QStringLiteral("Wel geschreven: ") + _linksTo(written, true));
      _files->show();
    }
    // The workbook is at fault: choosing another is the next thing to do.
    if (outcome.step <= RunStep::read) _choose->setFocus();
  }
  emit runFinished(outcome.ok);
  // A workbook handed over during the run is taken now (the outcome above was of the old one).
  if (!_pendingWorkbook.isEmpty()) openWorkbook(std::exchange(_pendingWorkbook, QString()));
  if (_closeWhenDone) close();
}

}  // namespace duvo
