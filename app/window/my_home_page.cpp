#include "app/window/my_home_page.h"

#include "app/run/earlier_list.h"
#include "app/run/list_files.h"
#include "app/run/list_week.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QDir>
#include <QScrollBar>
#include <QKeyEvent>
#include <QClipboard>
#include <QFileInfo>
#include <QPointer>
#include <QFileOpenEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QStyle>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <iostream>
#include <utility>

#include "app/window/home_page_texts.h"
#include "app/window/my_app.h"
#include "app/window/packing_list_print.h"
#include "pkg_core/extensions/file_extension.h"

namespace duvo {

namespace texts = home_page_texts;

namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Paths are UTF-8 text on our side; Qt's are QStrings.
std::string toUtf8(const QString& text) { return text.toStdString(); }

// The formats a run reads, for the file dialog and the refusal.
QStringList readableExtensions(bool withOffice) {
  QStringList extensions;
  for (const auto& e : Spreadsheet::getSupportedFileExtensions()) extensions << fromUtf8(e);
  if (withOffice) {
    for (const auto& e : Spreadsheet::getOfficeSuiteExtensions()) extensions << fromUtf8(e);
  }
  return extensions;
}

// What the window needs to know of a workbook: on a worker thread, never on the window's.
MyHomePage::Judged judgeWorkbook(const std::string& path, const Platform& platform) {
  MyHomePage::Judged judged;
  judged.workbook.path = path;
  try {
    judged.listFile = packingListFileOf(path, ChosenWorkbook::folderOf(path, platform), platform);
    judged.workbook = ChosenWorkbook::at(path, platform);
    judged.there = platform.isFile(path);
  } catch (const std::exception&) {
    // judged as nothing a run reads
  }
  return judged;
}

// The desktop's way to open a file. On Linux xdg-open is asked directly, so that its exit
// status tells when no program is set for the file; elsewhere Qt's desktop services know.
void openOnDesktop(const QUrl& url, std::function<void(bool)> done) {
#if defined(Q_OS_LINUX)
  if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() &&
      QGuiApplication::platformName() != QLatin1String("offscreen")) {
    auto* process = new QProcess();
    QObject::connect(process, &QProcess::finished, process, [process, done](int status, QProcess::ExitStatus how) {
      done(how == QProcess::NormalExit && status == 0);
      process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
      if (error != QProcess::FailedToStart) return;
      done(false);
      process->deleteLater();
    });
    process->start(QStringLiteral("xdg-open"), {url.toString()});
    return;
  }
#endif
  done(QDesktopServices::openUrl(url));
}

}  // namespace

QString MyHomePage::stepText(RunStep step) { return texts::step(step); }

QString MyHomePage::failureText(const RunOutcome& outcome) { return texts::failure(outcome); }

MyHomePage::MyHomePage(const QString& title, std::unique_ptr<MyHomePageState> state,
                       QWidget* parent)
    : QMainWindow(parent),
      _ownState(!state),
      _state(state ? std::move(state) : std::make_unique<MyHomePageState>()),
      _ui(HomePageWidgets::build(*this, title)) {
  _withOffice = _state->converter() != nullptr;
  // The workbook chosen last time, when it is still one a run reads; else the fixed one.
  const QString remembered = !_ownState ? QString() : QSettings().value(kWorkbookSetting).toString();
  std::vector<std::string> looked{_state->paths().workbook};
  if (!remembered.isEmpty()) looked.push_back(toUtf8(remembered));
  _judge(std::move(looked), [this](const std::vector<Judged>& judged) {
    _workbookThere = judged.front().there;
    if (judged.size() > 1 && !_running && judged.back().workbook.readable(_withOffice)) {
      try {
        _state->setWorkbook(judged.back().workbook);
        _workbookThere = judged.back().there;
        _useRememberedSheet();
      } catch (const std::exception&) {
        // the fixed workbook, as if nothing had been chosen
      }
    }
    if (!_running) {
      _showWorkbook();
      _showIdle();
      _focusDefault();
      // The list the last run left, until the next press.
      if (_ownState) _showEarlierList();
    }
    return true;
  });
  _opener = openOnDesktop;
  setWindowTitle(title);
  setAcceptDrops(true);
  _applyLook();
  _wire();
  _fitToScreen();
  // The size, place and maximised state of the last window, where that screen still is.
  if (_ownState) restoreGeometry(QSettings().value(kGeometrySetting).toByteArray());
  _placeButton();
  _showWorkbook();
  if (!_judgingShown) _showIdle();
  _focusDefault();
  qApp->installEventFilter(this);
}

void MyHomePage::_showEarlierList() {
  // Read on a worker: the folder may be a share that does not answer.
  const std::string folder = _state->paths().outputFolder;
  const Platform& platform = _state->platform();
  QPointer<MyHomePage> page(this);
  std::thread([folder, &platform, page] {
    std::optional<EarlierList> list;
    try {
      list = earlierList(folder, platform);
    } catch (const std::exception&) {
      // none to show
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !list) return;
    QMetaObject::invokeMethod(app, [page, folder, list = std::move(*list)] {
      if (page) page->_takeEarlierList(folder, list);
    }, Qt::QueuedConnection);
  }).detach();
}

void MyHomePage::_takeEarlierList(const std::string& folder, const EarlierList& list) {
  // Only while nothing newer is on screen: no run yet, the same folder.
  if (_running || _listTime.isValid() || _state->paths().outputFolder != folder) return;
  _ui.model->setList(list.packages, fromUtf8(list.header));
  _listPackages = list.packages;
  _listHeader = fromUtf8(list.header);
  _listSource = QString::fromLatin1(list_files::kPackingList);
  _listMade = QDateTime::fromMSecsSinceEpoch(list.writtenNs / 1'000'000);
  _listTime = _listMade.time();
  _listWorkbook.clear();
  _showFiles(list.written);
  _keepEarlierList();
}

void MyHomePage::_offerSheets(const std::vector<SheetPackages>& sheets) {
  for (std::size_t i = 0; i < _ui.sheetChoices.size(); ++i) {
    QPushButton* choice = _ui.sheetChoices[i];
    choice->setVisible(i < sheets.size());
    if (i >= sheets.size()) continue;
    const QString name = fromUtf8(sheets[i].name);
    choice->setText(texts::useSheetLabel(name));
    choice->setAccessibleDescription(texts::useSheetDescription(name, sheets[i].packages));
    choice->setProperty("sheet", name);
  }
}

void MyHomePage::_useRememberedSheet() {
  const QVariantMap sheets = QSettings().value(kSheetSetting).toMap();
  _state->setSheet(toUtf8(sheets.value(fromUtf8(_state->paths().workbook)).toString()));
}

void MyHomePage::_focusDefault() {
  if (chooseIsDefault()) {
    _ui.choose->setFocus();
  } else {
    _ui.button->setFocus();
  }
}

std::optional<bool> MyHomePage::_judge(std::vector<std::string> paths, OnJudged then) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::vector<Judged>> judged;
    bool handled = false;
  };
  auto answer = std::make_shared<Answer>();
  const std::uint64_t judging = ++_judgings;
  const Platform& platform = _state->platform();
  QPointer<MyHomePage> page(this);
  std::thread([answer, paths = std::move(paths), &platform, page, judging, then] {
    std::vector<Judged> judged;
    for (const std::string& path : paths) judged.push_back(judgeWorkbook(path, platform));
    {
      std::lock_guard lock(answer->mutex);
      answer->judged = std::move(judged);
    }
    answer->ready.notify_all();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(app, [answer, page, judging, then] {
      {
        std::lock_guard lock(answer->mutex);
        if (answer->handled) return;
        answer->handled = true;
      }
      if (!page || page->_judgings != judging) return;
      page->_endJudging();
      then(*answer->judged);
    }, Qt::QueuedConnection);
  }).detach();
  // A local disk answers in a few milliseconds; a share that does not is waited for without
  // the window.
  std::unique_lock lock(answer->mutex);
  if (answer->ready.wait_for(lock, std::chrono::seconds(1), [&] { return answer->judged.has_value(); })) {
    answer->handled = true;
    const std::vector<Judged> judged = std::move(*answer->judged);
    lock.unlock();
    return then(judged);
  }
  answer->handled = false;
  lock.unlock();
  _judgingShown = true;
  _setTone("");
  _ui.body->setText(texts::judging());
  if (!_running) _ui.button->setEnabled(false);
  return std::nullopt;
}

void MyHomePage::_endJudging() {
  if (!_judgingShown) return;
  _judgingShown = false;
  if (!_running) {
    _ui.button->setEnabled(true);
    _showIdle();
  }
}

MyHomePage::~MyHomePage() {
  qApp->removeEventFilter(this);
  // The run holds the state: it must be over before the state goes.
  if (_running) _state->stop();
  _watcher.waitForFinished();
}

void MyHomePage::_wire() {
  connect(_ui.choose, &QPushButton::clicked, this, &MyHomePage::_chooseWorkbook);
  connect(_ui.button, &QToolButton::clicked, this, &MyHomePage::_onPressed);
  connect(_ui.stop, &QPushButton::clicked, this, &MyHomePage::_onStop);
  connect(_ui.replace, &QPushButton::clicked, this, [this] {
    _replaceOnce = true;
    _onPressed();
  });
  for (QPushButton* choice : _ui.sheetChoices) {
    connect(choice, &QPushButton::clicked, this, [this, choice] {
      const QString sheet = choice->property("sheet").toString();
      QVariantMap sheets = QSettings().value(kSheetSetting).toMap();
      sheets.insert(fromUtf8(_state->paths().workbook), sheet);
      QSettings().setValue(kSheetSetting, sheets);
      _state->setSheet(toUtf8(sheet));
      _onPressed();
    });
  }
  connect(_ui.detailsButton, &QPushButton::toggled, _ui.details, &QWidget::setVisible);
  for (int i = 0; i < 4; ++i) {
    connect(_ui.links[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
            [this, i] { _openLink(i); });
  }
  connect(_ui.print, &QPushButton::clicked, this, &MyHomePage::_print);
  connect(_ui.preview, &QPushButton::clicked, this, &MyHomePage::_preview);
  connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this, [this] {
    if (!_running && _listTime.isValid()) _print();
  });
  connect(&_watcher, &QFutureWatcher<RunOutcome>::finished, this, &MyHomePage::_onFinished);
  _ticker.setInterval(250);
  connect(&_ticker, &QTimer::timeout, this, &MyHomePage::_onTick);

  // The keyboard: Return presses the focused button, else the default one ("+", or "Kies een
  // werkmap…" while no workbook is there); Escape (and Cmd+. on a Mac) stops; the platform's
  // Quit and Close keys close the window.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, &MyHomePage::_onReturn);
  }
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)}) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
      if (_running) {
        _onStop();
      } else if (_ui.findBar->isVisible() && QApplication::focusWidget() == _ui.findField) {
        _ui.findBar->hide();
        _ui.list->setFocus();
      }
    });
  }
  // Ctrl+F (Cmd+F on a Mac) finds in the list; Return and Shift+Return in the field go to the
  // next and the previous place, Escape there closes the bar (see above).
  connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, &MyHomePage::_showFind);
  connect(_ui.findField, &QLineEdit::textChanged, this, [this] {
    _found = _ui.model->find(_ui.findField->text());
    _foundAt = -1;
    _find(1);
  });
  connect(_ui.findNext, &QPushButton::clicked, this, [this] { _find(1); });
  connect(_ui.findPrevious, &QPushButton::clicked, this, [this] { _find(-1); });
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::FindNext)) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, [this] { _find(1); });
  }
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::FindPrevious)) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, [this] { _find(-1); });
  }
  auto* previousInField = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), _ui.findField);
  previousInField->setContext(Qt::WidgetShortcut);
  connect(previousInField, &QShortcut::activated, this, [this] { _find(-1); });
  // (Some platform themes name no Quit key: Ctrl+Q then, as on every Linux desktop.)
  QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Quit);
  if (closing.isEmpty()) closing << QKeySequence(Qt::CTRL | Qt::Key_Q);
  closing << QKeySequence::keyBindings(QKeySequence::Close);
  for (const QKeySequence& key : closing) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
  }
#ifdef Q_OS_MACOS
  // On a Mac, Quit lives in the application menu.
  QAction* quit = new QAction(texts::quit(), this);
  quit->setMenuRole(QAction::QuitRole);
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);
  menuBar()->addMenu(QStringLiteral("Bestand"))->addAction(quit);
#endif
}

void MyHomePage::_applyLook() {
  _look = HomePageLook::of(palette());
  // The window's own widgets only: dialogs (the close question, the file dialog, message
  // boxes) keep the palette's readable colours, not the list's yellow or a focus rule.
  centralWidget()->setStyleSheet(_look.styleSheet());
  _ui.model->setColours(_look.heading, _look.headingText, _look.package, _look.packageText);
}

void MyHomePage::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The system switched between light and dark.
  if (event->type() == QEvent::PaletteChange && _ui.workbook != nullptr) {
    const bool dark = HomePageLook::of(palette()).dark;
    if (dark != _look.dark) {
      _applyLook();
      _showWorkbook();
    }
  }
}

void MyHomePage::_fitToScreen() {
  // Within the screen at any scale: 560 by 680 where there is room, less where there is not.
  QSize wanted(560, 680);
  QSize least(360, 420);
  if (const QScreen* where = screen()) {
    // Room for the window's frame and title bar.
    const QSize room = where->availableGeometry().size() - QSize(16, 48);
    wanted = wanted.boundedTo(room);
    least = least.boundedTo(room);
  }
  // Never narrower than what the window shows needs in the font in use (a desktop theme's
  // may be larger): the least of the layout, with the files' lines shown.
  const bool filesShown = _ui.files->isVisibleTo(this);
  _ui.files->setVisible(true);
  _ui.fitFiles(0);  // the print buttons on their own line: the narrowest the files get
  // (The messages scroll only up and down: their least width is their content's.)
  ensurePolished();
  QWidget* messages = _ui.messages->widget();
  messages->layout()->invalidate();
  messages->layout()->activate();
  const QMargins around = centralWidget()->layout()->contentsMargins();
  const int needed = std::max(centralWidget()->minimumSizeHint().width(),
                              messages->minimumSizeHint().width() + around.left() + around.right());
  least = least.expandedTo(QSize(needed, least.height()));
  _ui.files->setVisible(filesShown);
  wanted = wanted.expandedTo(least);
  setMinimumSize(least);
  resize(wanted);
}

bool MyHomePage::nothingChosen() const {
  return QSettings().value(kWorkbookSetting).toString().isEmpty() && chooseIsDefault() &&
         _state->paths().workbook == ChosenWorkbook::defaultPath(_state->platform());
}

bool MyHomePage::chooseIsDefault() const { return !_workbookThere; }

void MyHomePage::_showDefault() {
  const bool choose = chooseIsDefault();
  _ui.choose->setProperty("isDefault", choose);
  _ui.choose->style()->unpolish(_ui.choose);
  _ui.choose->style()->polish(_ui.choose);
  _ui.button->setAccessibleDescription(
      choose ? texts::runDescription() : texts::runDescription() + QStringLiteral(" (Enter)"));
}

void MyHomePage::_onReturn() {
  if (QApplication::focusWidget() == _ui.findField) {
    _find(1);
    return;
  }
  if (_running) return;
  // A focused button is pressed, as on every desktop; else the default one.
  if (auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
      focused != nullptr && focused->window() == this && focused->isVisible() &&
      focused->isEnabled()) {
    focused->click();
    return;
  }
  if (chooseIsDefault()) {
    _chooseWorkbook();
  } else if (_ui.button->isEnabled()) {
    _onPressed();
  }
}

void MyHomePage::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  _ui.setCompact(height() < HomePageWidgets::kShortWindow);
  _ui.fitFiles(_ui.messages->viewport()->width());
  _fitMessages();
  _fitColumns();
  _placeButton();
}

void MyHomePage::_placeButton() {
  QWidget* area = centralWidget();
  _ui.button->move(area->width() - HomePageWidgets::kButtonSize - HomePageWidgets::kButtonMargin,
                   area->height() - HomePageWidgets::kButtonSize - _ui.buttonMargin());
  _ui.button->raise();
}

void MyHomePage::_showWorkbook() {
  const std::string& workbook = _state->paths().workbook;
  if (nothingChosen()) {
    // The fixed workbook of another computer is not shown as if it were chosen.
    _ui.workbook->setText(QStringLiteral("<b>%1</b>").arg(texts::noWorkbookChosen()));
    _ui.workbook->setToolTip(QString());
    _showDefault();
    return;
  }
  const QString name = fromUtf8(FileExtension::nameOf(workbook));
  const QString folder = fromUtf8(FileExtension::parentOf(workbook));
  _ui.workbook->setText(QStringLiteral("<b>%1</b><br><span style=\"color:%3\">in %2</span>")
                            .arg(name.toHtmlEscaped(), folder.toHtmlEscaped(), _look.muted.name()));
  _ui.workbook->setToolTip(fromUtf8(workbook));
  _showDefault();
}

void MyHomePage::_setTone(const char* tone) {
  _ui.body->setProperty("tone", QString::fromLatin1(tone));
  _ui.body->style()->unpolish(_ui.body);
  _ui.body->style()->polish(_ui.body);
}

void MyHomePage::_showIdle() {
  _setTone("");
  // At a first start nothing is chosen yet and the fixed workbook is not there: say so.
  const bool firstStart = nothingChosen();
  _ui.body->setText(firstStart ? texts::idle() + "\n" + texts::noWorkbookYet() : texts::idle());
  _ui.files->hide();
  _ui.openFailed->hide();
  _ui.model->clear();
  _listTime = QTime();
  _ui.listCaption->hide();
  _ui.findBar->hide();
  _showList(false);
  _ui.replace->hide();
  _offerSheets({});
  _showDetails(QString());
}

void MyHomePage::_showList(bool shown) {
  // With the list, the messages above it take the height their wrapped texts need (half the
  // window at most; beyond it they scroll) and the list the rest; without it, the window.
  _ui.list->setVisible(shown);
  static_cast<QBoxLayout*>(centralWidget()->layout())->setStretchFactor(_ui.messages, shown ? 0 : 1);
  _fitMessages();
  _fitColumns();
}

void MyHomePage::_fitMessages() {
  if (!_ui.list->isVisibleTo(this)) {
    _ui.messages->setMinimumHeight(0);
    _ui.messages->setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  QWidget* content = _ui.messages->widget();
  content->adjustSize();
  const int width = _ui.messages->width() > 0 ? _ui.messages->width() : this->width();
  const int needed = content->layout()->hasHeightForWidth()
                         ? content->layout()->totalHeightForWidth(width)
                         : content->sizeHint().height();
  _ui.messages->setFixedHeight(std::min(needed, std::max(height() / 2, 80)));
}

void MyHomePage::_fitColumns() {
  // The names as wide as the widest of the first rows (or the heading), so that "Verdeling"
  // stands next to them; never so wide that it leaves the view.
  if (!_ui.list->isVisibleTo(this)) return;
  const QFontMetrics metrics(_ui.list->font());
  QFont bold = _ui.list->horizontalHeader()->font();
  bold.setBold(true);
  // The heading is bold, with its padding and room for the sort of frame a style draws.
  int widest = QFontMetrics(bold).horizontalAdvance(
                   _ui.model->headerData(0, Qt::Horizontal).toString()) + 16;
  const int rows = std::min(_ui.model->rowCount(), 500);
  for (int row = 0; row < rows; ++row) {
    widest = std::max(widest, metrics.horizontalAdvance(_ui.model->data(_ui.model->index(row, 0)).toString()));
  }
  const int room = _ui.list->viewport()->width() - 140;
  _ui.list->horizontalHeader()->resizeSection(0, std::max(120, std::min(widest + 32, room)));
}

void MyHomePage::_showDetails(const QString& text) {
  _ui.details->setPlainText(text);
  _ui.detailsButton->setChecked(false);
  _ui.detailsButton->setVisible(!text.isEmpty());
  _ui.details->hide();
}

bool MyHomePage::openWorkbook(const QString& path) { return _open(path, false); }

bool MyHomePage::_open(const QString& path, bool keepOutcome) {
  const QString local = QFileInfo(path).absoluteFilePath();
  return _judge({toUtf8(local)}, [this, local, keepOutcome](const std::vector<Judged>& judged) {
           return _takeWorkbook(local, judged.front(), keepOutcome);
         }).value_or(true);
}

bool MyHomePage::_takeWorkbook(const QString& local, const Judged& judged, bool keepOutcome) {
  // The list itself first: whatever its bytes, it is no planning.
  if (!judged.listFile.empty()) {
    _setTone("error");
    _ui.body->setText(texts::packingListItself(fromUtf8(judged.listFile)));
    _keepEarlierList();
    return false;
  }
  if (!judged.workbook.readable(_withOffice)) {
    _setTone("error");
    _ui.body->setText(texts::notAWorkbook(QFileInfo(local).fileName(), readableExtensions(_withOffice)));
    _keepEarlierList();
    return false;
  }
  if (isRunning()) {
    _pendingWorkbook = local;
    return true;
  }
  try {
    _state->setWorkbook(judged.workbook);
    _workbookThere = judged.there;
    _useRememberedSheet();
  } catch (const std::exception& e) {
    _setTone("error");
    _ui.body->setText(texts::failed(fromUtf8(e.what())));
    return false;
  }
  QSettings().setValue(kWorkbookSetting, local);
  _showWorkbook();
  // Handed over during a run: that run's outcome stays on screen, the workbook above is the
  // next one.
  if (!keepOutcome) _showIdle();
  // Chosen: Return now runs it.
  if (!chooseIsDefault()) _ui.button->setFocus();
  return true;
}

namespace {

// Qt's own file dialog leaves the list's files out: they are no workbook to choose.
class WithoutTheList : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const QString name = sourceModel()->index(row, 0, parent).data().toString();
    for (const std::string& own : list_files::names(true)) {
      if (name.compare(fromUtf8(own), Qt::CaseInsensitive) == 0) return false;
    }
    return true;
  }
};

}  // namespace

void MyHomePage::_chooseWorkbook() {
  QStringList patterns;
  for (const QString& e : readableExtensions(_withOffice)) patterns << "*." + e;
  // The platform's own dialog where it has one (macOS, Windows: it speaks the user's
  // language); else Qt's, whose texts Qt's translations give (see MyApp).
  QFileDialog dialog(this, texts::chooseTitle(),
                     nothingChosen() ? QString() : fromUtf8(FileExtension::parentOf(_state->paths().workbook)),
                     texts::workbookFilter(patterns));
  dialog.setObjectName("chooseWorkbook");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (MyApp::qtLanguage().isEmpty()) {
    dialog.setLabelText(QFileDialog::LookIn, texts::lookIn());
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Bestandsnaam:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Bestandstype:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Openen"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annuleren"));
  } else {
    // Dates and sizes as the texts: in the language of Qt's translation.
    dialog.setLocale(QLocale(MyApp::qtLanguage()));
  }
  if (dialog.testOption(QFileDialog::DontUseNativeDialog) || !dialog.findChildren<QTreeView*>().isEmpty()) {
    dialog.setProxyModel(new WithoutTheList(&dialog));
    // Wide enough for the weekly names ("DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo
    // 2022.xlsx"), and within the screen at any scale.
    QSize size(880, 520);
    if (const QScreen* where = screen()) size = size.boundedTo(where->availableGeometry().size() - QSize(32, 64));
    dialog.resize(size);
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
      view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
      view->header()->setStretchLastSection(true);
    }
  }
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    openWorkbook(dialog.selectedFiles().constFirst());
  }
}

void MyHomePage::_openLink(int index) {
  if (_written.isEmpty()) return;
  const bool folder = index == 3;
  const QString target = folder ? QFileInfo(_written.constFirst()).absolutePath()
                                : _written.value(index);
  if (target.isEmpty()) return;
  const QString name = folder ? texts::theFolder() : QFileInfo(target).fileName();
  // The desktop may take seconds to start a program: the window says it is on its way.
  _ui.openFailed->setProperty("tone", QStringLiteral("busy"));
  _ui.openFailed->style()->unpolish(_ui.openFailed);
  _ui.openFailed->style()->polish(_ui.openFailed);
  _ui.openFailed->setText(texts::opening(name));
  _ui.openFailed->show();
  _fitMessages();
  QPointer<MyHomePage> self(this);
  _opener(QUrl::fromLocalFile(target), [self, name, folder, target](bool opened) {
    if (!self) return;
    QLabel* label = self->_ui.openFailed;
    if (label->text() != texts::opening(name)) return;  // another link since
    if (opened) {
      // Gone once the program had time to show itself.
      QTimer::singleShot(3000, label, [label, name] {
        if (label->text() == texts::opening(name)) label->hide();
      });
      return;
    }
    label->setProperty("tone", QString());
    label->style()->unpolish(label);
    label->style()->polish(label);
    label->setText(folder ? texts::cannotOpenFolder(QDir::toNativeSeparators(target)) : texts::cannotOpen(name));
    label->show();
    self->_fitMessages();
  });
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
  // Ctrl+C on the list copies the rows selected, as spreadsheets paste them (tab-separated
  // lines), not the one cell the view would copy.
  if (watched == _ui.list && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    _copyRows();
    return true;
  }
  if (event->type() == QEvent::FileOpen) {
    const auto* open = static_cast<QFileOpenEvent*>(event);
    if (!open->file().isEmpty()) {
      openWorkbook(open->file());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MyHomePage::_copyRows() {
  QItemSelectionModel* selection = _ui.list->selectionModel();
  if (selection == nullptr) return;
  std::vector<int> rows;
  for (const QModelIndex& index : selection->selectedIndexes()) rows.push_back(index.row());
  if (rows.empty() && selection->currentIndex().isValid()) rows.push_back(selection->currentIndex().row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QString text;
  for (const int row : rows) {
    QStringList cells;
    for (int column = 0; column < _ui.model->columnCount(); ++column)
      cells << _ui.model->data(_ui.model->index(row, column)).toString();
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void MyHomePage::closeEvent(QCloseEvent* event) {
  // During a run the user is asked once, with answers that say what they do ("Doorgaan", the
  // safe one, is the default); then the run is stopped (nothing replaced) and the window
  // closes as soon as it is over.
  if (isRunning()) {
    event->ignore();
    if (_closeWhenDone) return;
    QMessageBox question(QMessageBox::Question, windowTitle(), texts::closeQuestion(),
                         QMessageBox::NoButton, this);
    QPushButton* stopAndClose = question.addButton(texts::stopAndClose(), QMessageBox::DestructiveRole);
    QPushButton* goOn = question.addButton(texts::goOn(), QMessageBox::RejectRole);
    stopAndClose->setObjectName("stopAndClose");
    goOn->setObjectName("goOn");
    question.setObjectName("closeQuestion");
    question.setStyleSheet(_look.questionStyleSheet());
    question.setDefaultButton(goOn);
    question.setEscapeButton(goOn);
    _closeQuestion = &question;
    question.exec();
    _closeQuestion = nullptr;
    // The run ended while the question was up: the question is moot, and the window closes as
    // the user asked. "Stoppen en sluiten" always closes. (Closed once this event is over: a
    // close asked for inside one is not taken.)
    const bool stop = question.clickedButton() == stopAndClose || std::exchange(_runEndedDuringQuestion, false);
    if (!stop) return;
    if (!isRunning()) {
      QTimer::singleShot(0, this, [this] { close(); });
      return;
    }
    _closeWhenDone = true;
    _onStop();
    return;
  }
  if (_ownState) QSettings().setValue(kGeometrySetting, saveGeometry());
  QMainWindow::closeEvent(event);
}

void MyHomePage::endForSignal() {
  if (!isRunning()) {
    close();
    return;
  }
  _closeWhenDone = true;  // no question: the window closes once the run has stopped
  _onStop();
}

void MyHomePage::_onPressed() {
  if (isRunning()) return;  // one run at a time
  if (_workbookThere) {
    _press();
    return;
  }
  // Not there when last looked at: perhaps it is now.
  _judge({_state->paths().workbook}, [this](const std::vector<Judged>& judged) {
    _workbookThere = judged.front().there;
    // There now (the fixed workbook put in place): the top names it.
    if (_workbookThere) _showWorkbook();
    if (!isRunning()) _press();
    return true;
  });
}

void MyHomePage::_press() {
  if (nothingChosen()) {
    // Nothing to run yet: the way on is to choose a workbook.
    // Said once and alone: the idle line would stand in the warning colour above it.
    _setTone("warning");
    _ui.body->setText(texts::chooseFirst());
    _ui.choose->setFocus();
    return;
  }
  // The run judges the workbook: one LibreOffice reads for us starts with its import.
  _firstStep = static_cast<int>(RunStep::read);
  _steps = static_cast<int>(RunStep::done) - _firstStep;
  if (!_withOffice) _steps -= 2;
  _running = true;
  _stopping = false;
  _state->forgetStop();
  _state->setReplaceOpenFiles(std::exchange(_replaceOnce, false));
  _ui.button->setEnabled(false);
  _ui.choose->setEnabled(false);
  _ui.replace->hide();
  _offerSheets({});
  _showDetails(QString());
  _setTone("");
  _ui.files->hide();
  _ui.openFailed->hide();
  _ui.progress->setRange(0, _steps);
  _ui.progress->setValue(0);
  _ui.progress->show();
  _ui.stop->setEnabled(true);
  _ui.stop->show();
  _ui.stop->setFocus();
  _elapsed.start();
  _ticker.start();
  _onStep(RunStep::read);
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

void MyHomePage::_onStop() {
  if (!_running || _stopping) return;
  _stopping = true;
  _state->stop();
  _ui.stop->setEnabled(false);
  _ui.body->setText(texts::stopping());
}

void MyHomePage::_onStep(RunStep step) {
  if (!_running || _stopping || step == RunStep::done) return;
  if (step == RunStep::importWorkbook && _firstStep != static_cast<int>(step)) {
    _firstStep = static_cast<int>(step);
    _steps = static_cast<int>(RunStep::done) - _firstStep;
  }
  _step = step;
  // The copies take LibreOffice long, with nothing to count: the bar then moves on its own
  // (busy) and the time goes on beside the step.
  if (step == RunStep::convertToOds ||
      step == RunStep::importWorkbook || step == RunStep::waitForFolder) {
    _ui.progress->setRange(0, 0);
  } else {
    _ui.progress->setRange(0, _steps);
    _ui.progress->setValue(std::clamp(static_cast<int>(step) - _firstStep, 0, _steps));
  }
  _onTick();
}

void MyHomePage::_onTick() {
  if (!_running || _stopping) return;
  _ui.body->setText(texts::busy(_step, std::chrono::seconds(_elapsed.elapsed() / 1000)));
}

void MyHomePage::_showFiles(const std::vector<std::string>& written) {
  _written.clear();
  for (const auto& file : written) _written << fromUtf8(file);
  for (int i = 0; i < 3; ++i) {
    QPushButton* link = _ui.links[static_cast<std::size_t>(i)];
    const bool there = i < _written.size();
    link->setVisible(there);
    if (there) {
      link->setText(QFileInfo(_written[i]).fileName());
      link->setToolTip(_written[i]);
      link->setAccessibleName(texts::openName(link->text()));
    }
  }
  _ui.links[3]->setToolTip(_written.isEmpty() ? QString() : QFileInfo(_written.constFirst()).absolutePath());
  _ui.files->setVisible(!_written.isEmpty());
  _ui.fitFiles(_ui.messages->viewport()->width());
  _ui.openFailed->hide();
}

void MyHomePage::_onFinished() {
  const RunOutcome outcome = _watcher.result();
  if (_closeQuestion) {
    _runEndedDuringQuestion = true;
    _closeQuestion->done(QDialog::Rejected);
  }
  const bool wasThere = _workbookThere;
  if (outcome.ok) _workbookThere = true;
  if (outcome.failure == RunFailure::workbookMissing) _workbookThere = false;
  if (wasThere != _workbookThere) _showWorkbook();  // the top names the workbook the list is of
  _running = false;
  _stopping = false;
  _ticker.stop();
  _state->setStepObserver(nullptr);
  QApplication::restoreOverrideCursor();
  _ui.progress->hide();
  _ui.stop->hide();
  _ui.button->setEnabled(true);
  _ui.choose->setEnabled(true);
  showOutcome(outcome);
  emit runFinished(outcome.ok);
  // A workbook handed over during the run is taken now (the outcome above was of the old one).
  if (!_pendingWorkbook.isEmpty()) _open(std::exchange(_pendingWorkbook, QString()), true);
  if (_closeWhenDone) {
    close();
    return;
  }
  if (outcome.ok || outcome.failure == RunFailure::stopped) _ui.button->setFocus();
  // A workbook encrypted to open: its password is asked for, and the run made again with it.
  if (outcome.failure == RunFailure::workbookEncrypted || outcome.failure == RunFailure::workbookWrongPassword) {
    const bool wrong = outcome.failure == RunFailure::workbookWrongPassword;
    QTimer::singleShot(0, this, [this, wrong] { _askPassword(wrong); });
  }
}

void MyHomePage::_askPassword(bool wrongBefore) {
  if (isRunning() || !isVisible()) return;
  QInputDialog dialog(this);
  dialog.setObjectName("passwordDialog");
  dialog.setWindowTitle(texts::passwordTitle());
  dialog.setLabelText(texts::passwordLabel(QFileInfo(fromUtf8(_state->paths().workbook)).fileName(), wrongBefore));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  dialog.setOkButtonText(texts::passwordOpen());
  dialog.setCancelButtonText(texts::passwordCancel());
  dialog.setPalette(HomePageLook::dialogPalette(_look.dark));
  if (dialog.exec() != QDialog::Accepted) return;
  // Kept by the state for this workbook only, in memory; the dialog's copies are overwritten.
  QString typed = dialog.textValue();
  QByteArray utf8 = typed.toUtf8();
  _state->setPassword(Password(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
  utf8.fill('\0');
  typed.fill(QChar(u'\0'));
  dialog.setTextValue(typed);
  _press();
}

int MyHomePage::printList(QPagedPaintDevice& device, QPrinter::PrintRange range, int from, int to) {
  if (!_listTime.isValid()) return 0;
  // The selection: the packages of the selected rows, each whole.
  std::shared_ptr<const std::vector<RowData>> packages = _listPackages;
  if (range == QPrinter::Selection && _listPackages) {
    std::vector<int> chosen;
    for (const QModelIndex& index : _ui.list->selectionModel()->selectedIndexes()) chosen.push_back(_ui.model->packageOf(index.row()));
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    auto selected = std::make_shared<std::vector<RowData>>();
    for (int p : chosen) {
      if (p >= 0 && static_cast<std::size_t>(p) < _listPackages->size()) selected->push_back((*_listPackages)[static_cast<std::size_t>(p)]);
    }
    if (!selected->empty()) packages = std::move(selected);
  }
  const PackingListPrint print(packages, _listHeader, _listSource, _listMade);
  if (range == QPrinter::CurrentPage) {
    // The page of the package the list is at.
    const QModelIndex current = _ui.list->currentIndex();
    const int row = current.isValid() ? current.row() : _ui.list->rowAt(0);
    from = to = std::max(1, print.pageOfPackage(device, static_cast<std::size_t>(std::max(0, _ui.model->packageOf(row)))));
  } else if (range != QPrinter::PageRange) {
    from = to = 0;
  }
  // A long list takes a while: the window says how far it is and can stop.
  QProgressDialog progress(texts::printLabel(), texts::stopLabel(), 0, 0, this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  return print.print(device, [&progress](int done, int total) {
    progress.setMaximum(total);
    progress.setValue(done);
    QCoreApplication::processEvents();
    return !progress.wasCanceled();
  }, from, to);
}

int MyHomePage::printList(QPrinter& printer) {
  return printList(printer, printer.printRange(), printer.fromPage(), printer.toPage());
}

void MyHomePage::_preparePrinter(QPrinter& printer) {
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setDocName(QStringLiteral("Pakkettenlijst"));
  // Printed to a file: named for the list's weeks, where the list is (or where the last one
  // went).
  const auto weeks = listWeekIn(toUtf8(_listHeader));
  const QString name = texts::pdfName(weeks ? QStringLiteral("week ") + fromUtf8(weeks->text()) : QString());
  QString folder = QSettings().value(kPrintFolderSetting).toString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = fromUtf8(_state->paths().outputFolder);
  printer.setOutputFileName(QDir(folder).filePath(name));
}

void MyHomePage::_rememberPrintFolder(const QPrinter& printer) {
  if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty()) return;
  QSettings().setValue(kPrintFolderSetting, QFileInfo(printer.outputFileName()).absolutePath());
}

void MyHomePage::_print() {
  if (!_listTime.isValid()) return;
  QPrinter printer(QPrinter::HighResolution);
  _preparePrinter(printer);
  // The platform's print dialog; without a printer, Qt's prints to a PDF file. The pages
  // asked for, the selected packages or the page the list is at are printed.
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName("printDialog");
  dialog.setWindowTitle(texts::printTitle());
  dialog.setPalette(HomePageLook::dialogPalette(_look.dark));
  QAbstractPrintDialog::PrintDialogOptions options = dialog.options() | QAbstractPrintDialog::PrintPageRange |
                                                     QAbstractPrintDialog::PrintCurrentPage;
  if (_ui.list->selectionModel()->hasSelection()) options |= QAbstractPrintDialog::PrintSelection;
  dialog.setOptions(options);
  dialog.setMinMax(1, PackingListPrint(_listPackages, _listHeader, _listSource, _listMade).pageCount(printer));
  if (dialog.exec() != QDialog::Accepted) return;
  _rememberPrintFolder(printer);
  if (printList(printer) < 0) printer.abort();
}

void MyHomePage::_preview() {
  if (!_listTime.isValid()) return;
  QPrinter printer(QPrinter::HighResolution);
  _preparePrinter(printer);
  // Qt's preview, the same pages as the print; its print button prints them.
  QPrintPreviewDialog dialog(&printer, this);
  dialog.setObjectName("previewDialog");
  dialog.setWindowTitle(texts::previewTitle());
  dialog.setPalette(HomePageLook::dialogPalette(_look.dark));
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* shown) { printList(*shown); });
  dialog.resize(size());
  dialog.exec();
}

void MyHomePage::_keepEarlierList() {
  if (!_listTime.isValid()) {
    _ui.model->clear();
    _showList(false);
    _showFiles({});
    return;
  }
  _ui.listCaption->setText(texts::listOf(_listMade));
  _ui.listCaption->show();
  _ui.files->setVisible(!_written.isEmpty());
  _showList(true);
}

void MyHomePage::_showFind() {
  if (!_ui.list->isVisible()) return;
  _ui.findBar->show();
  _ui.findField->setFocus();
  _ui.findField->selectAll();
}

void MyHomePage::_find(int step) {
  if (!_ui.findBar->isVisible()) return;
  if (_found.empty()) {
    _ui.findCount->setText(_ui.findField->text().isEmpty() ? QString() : texts::found(0, 0));
    return;
  }
  const int n = static_cast<int>(_found.size());
  _foundAt = _foundAt < 0 ? (step > 0 ? 0 : n - 1) : ((_foundAt + step) % n + n) % n;
  const int row = _found[static_cast<std::size_t>(_foundAt)];
  const QModelIndex at = _ui.model->index(row, 0);
  _ui.list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  _ui.list->scrollTo(at, QAbstractItemView::PositionAtCenter);
  _ui.findCount->setText(texts::found(_foundAt + 1, n));
}

void MyHomePage::showOutcome(const RunOutcome& outcome) {
  const bool stopped = outcome.failure == RunFailure::stopped;
  _setTone(outcome.weekDoubt() ? "warning" : outcome.ok ? "ok" : stopped ? "stopped" : "error");
  _ui.replace->hide();
  _offerSheets(outcome.ok ? std::vector<SheetPackages>{} : outcome.sheets);
  _ui.body->setText(texts::outcome(outcome, QTime::currentTime()));
  if (outcome.ok) {
    _showDetails(QString());
    _showFiles(outcome.written);
    const bool sameList = _listTime.isValid() && _listWorkbook == outcome.workbook &&
                          _listSource == texts::source(outcome);
    const int at = _ui.list->verticalScrollBar()->value();
    _ui.model->setList(outcome.packages, fromUtf8(outcome.header));
    _listMade = QDateTime::currentDateTime();
    _listTime = _listMade.time();
    _listSource = texts::source(outcome);
    _listHeader = fromUtf8(outcome.header);
    _listPackages = outcome.packages;
    _ui.listCaption->hide();
    if (_ui.findBar->isVisible()) {
      _found = _ui.model->find(_ui.findField->text());
      _foundAt = -1;
    }
    _showList(true);
    // The same list again (a press after a change): it keeps its place; another starts at
    // its top.
    if (sameList) {
      QTimer::singleShot(0, _ui.list, [list = _ui.list, at] { list->verticalScrollBar()->setValue(at); });
    } else {
      _ui.list->scrollToTop();
    }
    _listWorkbook = outcome.workbook;
    return;
  }
  _showDetails(stopped ? QString() : fromUtf8(outcome.message));
  // The last good list stays in sight, marked as the earlier one, with its files.
  _keepEarlierList();
  _showDefault();
  if (outcome.failure == RunFailure::copyOpen) {
    _ui.replace->show();
    _ui.replace->setFocus();
  } else if (!outcome.sheets.empty()) {
    _ui.sheetChoices[0]->setFocus();  // the sheet with the packages is the likely way on
  } else if (aboutWorkbook(outcome.failure)) {
    _ui.choose->setFocus();  // the workbook is at fault: choosing another is the next thing to do
  }
}

}  // namespace duvo
