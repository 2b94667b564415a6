/*
 * Shows the main window, in which the user chooses a workbook, starts a run and sees its packing
 * list. A workbook from the dialog, a drop or a file-open event passes through openWorkbook, which
 * checks it and hands it to _state. _onPressed starts the run on a worker thread; its steps come
 * back as queued calls to _onStep, and _onFinished passes the outcome to showOutcome. The flags
 * _running and _stopping are changed on the window's thread and keep late steps and second presses
 * from acting. The window must outlive the run, because the worker uses its state.
 */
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
#include <QHeaderView>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QUrl>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <iostream>
#include <utility>

#include "pkg_core/extensions/file_extension.h"

namespace duvo {

namespace {

// The size also sets the corner radius (56 / 2 = 28, which makes the button round), its place in
// _placeButton and the space kept free under the list: 56 + 16 + 8 = 80 pixels.
constexpr int kButtonSize = 56;
constexpr int kButtonMargin = 16;
const QString kIdleText = QStringLiteral("Klik op de plus button en ga.");

QIcon plusIcon() {
  QPixmap pixmap(48, 48);
  // A new pixmap holds undefined pixels. Without this the area around the plus could hide the blue
  // of the button.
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
  // QSettings() finds its store by the organisation and application names that MyApp::apply sets,
  // so those must be set before a window is made without a state.
  const QString remembered = QSettings().value(MyHomePage::kWorkbookSetting).toString();
  SpreadsheetService* converter = MyHomePageState::defaultConverter();
  // Checked again at each start: a workbook that was read through LibreOffice last time is not
  // taken when there is no converter now.
  if (!remembered.isEmpty() && MyHomePageState::canRead(toUtf8(remembered), converter != nullptr)) {
    try {
      auto state = std::make_unique<MyHomePageState>();
      // When this throws, the state made here is dropped with the try block and a fresh one is
      // made below, so no half-changed state is used.
      state->setWorkbook(toUtf8(remembered));
      return state;
    } catch (const std::exception&) {
      // the fixed workbook, as if nothing had been chosen
    }
  }
  return std::make_unique<MyHomePageState>();
}

}  // namespace

// Gives the Dutch words for a step, which have to fit in two sentences: "Bezig: werkmap lezen…" in
// _onStep and "er ging iets mis bij werkmap lezen" in failureText. Hence no capital and no full
// stop.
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

QString MyHomePage::sourceText(const RunOutcome& outcome) {
  if (outcome.delimited) return fromUtf8(FileExtension::getName(outcome.workbook));
  return QStringLiteral("blad \u2018%1\u2019").arg(fromUtf8(outcome.sheet));
}

QString MyHomePage::outcomeText(const RunOutcome& outcome) {
  if (!outcome.ok) return failureText(outcome);
  // Comes before the normal text, since a list without packages is also a successful run and would
  // otherwise be reported as "Klaar" with 0 pakketten.
  if (outcome.isEmptyList()) {
    return QStringLiteral("Let op: in kolom A van %1 staat geen regel \u2018pakket\u2019. Is dit "
                          "de planning van deze week?")
        .arg(sourceText(outcome));
  }
  return QStringLiteral("Klaar: %1: %2 met %3.")
      .arg(sourceText(outcome), plural(outcome.packageCount, "pakket", "pakketten"),
           plural(outcome.contentCount, "inhoudsregel", "inhoudsregels"));
}

// Each known failure returns its own text from the switch. none and other leave it and get the
// general text at the end, which names the step the run was in. The original message is not part
// of the text; showOutcome puts it under Details.
QString MyHomePage::failureText(const RunOutcome& outcome) {
  switch (outcome.failure) {
    case RunFailure::none:
      break;
    case RunFailure::workbookMissing:
      return QStringLiteral("Mislukt: de werkmap is niet gevonden. Kies de werkmap opnieuw met "
                            "\u201cKies een werkmap\u2026\u201d.");
    case RunFailure::workbookUnreadable:
      return QStringLiteral("Mislukt: de werkmap kan niet gelezen worden; hij is beschadigd of "
                            "niet opgebouwd als een planning (een kopregel en rijen \u201cpakket\u201d "
                            "en \u201cinhoud\u201d). Open hem in Excel of LibreOffice, controleer "
                            "hem en sla hem opnieuw op.");
    case RunFailure::workbookOtherKind:
      return QStringLiteral("Mislukt: dit bestand is geen werkmap die gelezen kan worden. Kies "
                            "een werkmap (xlsx, xlsm, ods, csv of tsv; xls, xlsb, fods of numbers "
                            "via LibreOffice).");
    case RunFailure::workbookEncrypted:
      return QStringLiteral("Mislukt: de werkmap is beveiligd met een wachtwoord. Open hem in "
                            "Excel of LibreOffice, sla hem op zonder wachtwoord en probeer het "
                            "opnieuw.");
    case RunFailure::workbookIsPackingList:
      return QStringLiteral("Mislukt: dit bestand is de pakkettenlijst zelf, die een run "
                            "vervangt, geen planning. Kies de werkmap van deze week met "
                            "\u201cKies een werkmap\u2026\u201d.");
    case RunFailure::folderNotWritable:
      return QStringLiteral("Mislukt: in de map kan niet geschreven worden. Controleer of de map "
                            "bestaat en of u er bestanden in mag opslaan. Er is niets vervangen.");
    case RunFailure::copyOpen: {
      // The name of the user who has the file open may be unknown. The brackets and the space
      // before them are part of this piece, so without a name nothing is left of it.
      const QString who = outcome.openBy.empty()
                              ? QString()
                              : QStringLiteral(" (door %1)").arg(QString::fromStdString(outcome.openBy));
      // The three values go in with one arg call, which fills all places in a single pass. With a
      // call for each, a file name that holds "%2" would be taken for a place to fill.
      return QStringLiteral("Mislukt: %1 is geopend in %2%3. Sluit het bestand en probeer het "
                            "opnieuw, of kies \u201cToch vervangen\u201d als het niet meer open is.")
          .arg(QString::fromStdString(outcome.openFile), QString::fromStdString(outcome.openProgram),
               who);
    }
    case RunFailure::folderBusy:
      return QStringLiteral("Mislukt: een andere run in deze map is na lange tijd nog niet klaar. "
                            "Probeer het later opnieuw.");
    case RunFailure::conversionFailed:
      return QStringLiteral("Mislukt: LibreOffice kon de kopie\u00ebn niet maken. Er is niets "
                            "vervangen. Probeer het opnieuw; lukt het dan nog niet, sluit "
                            "LibreOffice overal af en probeer het nog eens.");
    case RunFailure::conversionTimedOut:
      return QStringLiteral("Mislukt: LibreOffice deed er te lang over en is gestopt. Er is niets "
                            "vervangen. Probeer het opnieuw.");
    case RunFailure::stopped:
      return QStringLiteral("Gestopt: er is niets vervangen.");
    case RunFailure::other:
      break;
  }
  return QStringLiteral("Mislukt: er ging iets mis bij %1. Er is niets vervangen. De details "
                        "zeggen wat er gebeurde.")
      .arg(stepText(outcome.step));
}

// Builds all widgets once; later methods only show, hide and fill them. A null state means the
// remembered workbook, or else the fixed one. The order matters at the end: the button can be
// placed and the workbook shown only when the central widget and the labels exist.
MyHomePage::MyHomePage(const QString& title, std::unique_ptr<MyHomePageState> state,
                       QWidget* parent)
    : QMainWindow(parent), _state(state ? std::move(state) : rememberedState()) {
  // Settled once for the life of the window. It decides which formats openWorkbook accepts, what
  // the file dialog offers and how many steps the progress bar counts.
  _withOffice = _state->converter() != nullptr;
  setWindowTitle(title);
  // The window is still hidden, so Qt holds the resize event back until it is shown. resizeEvent
  // needs the central widget and the button, which are made further down.
  resize(560, 680);
  // Small enough for a corner of the screen; every text still wraps whole.
  setMinimumSize(360, 420);
  setAcceptDrops(true);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _title = new QLabel(title, central);
  _title->setObjectName("topBar");
  _title->setStyleSheet(
      "QLabel#topBar { background: #2196F3; color: white; font-size: 20px; padding: 16px; }");
  _title->setAccessibleName(title);
  _title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(_title);

  // What the user reads scrolls when the window is too small for it; the list scrolls itself.
  auto* scroll = new QScrollArea(central);
  scroll->setObjectName("messages");
  // Lets the content follow the width of the scroll area. Together with the missing horizontal
  // scroll bar this makes long texts wrap instead of running out of view.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* top = new QWidget(scroll);
  auto* content = new QVBoxLayout(top);
  content->setContentsMargins(16, 12, 16, 4);
  content->setSpacing(10);
  scroll->setWidget(top);
  _messages = scroll;
  layout->addWidget(scroll, 1);

  // The workbook of the next run, and the way to choose another.
  auto* workbookRow = new QHBoxLayout();
  _workbook = new QLabel(top);
  _workbook->setObjectName("workbook");
  _workbook->setWordWrap(true);
  _workbook->setTextFormat(Qt::RichText);
  _workbook->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _workbook->setAccessibleName(QStringLiteral("Werkmap"));
  workbookRow->addWidget(_workbook, 1);
  _choose = new QPushButton(QStringLiteral("Kies een werkmap…"), top);
  _choose->setObjectName("choose");
  _choose->setAccessibleName(QStringLiteral("Kies een werkmap"));
  _choose->setAccessibleDescription(
      QStringLiteral("Kiest de werkmap waarvan de pakkettenlijst gemaakt wordt"));
  _choose->setStyleSheet(
      "QPushButton#choose { background: white; color: #1565C0; border: 1px solid #2196F3; "
      "border-radius: 4px; padding: 6px 12px; }"
      "QPushButton#choose:hover { background: #E3F2FD; }"
      "QPushButton#choose:focus { background: #E3F2FD; border: 2px solid #0D47A1; }"
      "QPushButton#choose:disabled { color: #90A4AE; border-color: #CFD8DC; }");
  connect(_choose, &QPushButton::clicked, this, &MyHomePage::_chooseWorkbook);
  workbookRow->addWidget(_choose, 0, Qt::AlignTop);
  content->addLayout(workbookRow);

  _body = new QLabel(kIdleText, top);
  _body->setObjectName("status");
  _body->setAlignment(Qt::AlignCenter);
  _body->setWordWrap(true);
  // Plain text, because messages with file names and error texts land here; signs such as < must
  // show as they are. The rich-text labels get escaped text instead.
  _body->setTextFormat(Qt::PlainText);
  _body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _body->setAccessibleName(QStringLiteral("Status"));
  content->addWidget(_body);

  auto* progressRow = new QHBoxLayout();
  _progress = new QProgressBar(top);
  _progress->setTextVisible(false);
  _progress->setAccessibleName(QStringLiteral("Voortgang"));
  _progress->hide();
  progressRow->addWidget(_progress, 1);
  _stop = new QPushButton(QStringLiteral("Stoppen"), top);
  _stop->setObjectName("stop");
  _stop->setAccessibleName(QStringLiteral("Stoppen"));
  _stop->setAccessibleDescription(
      QStringLiteral("Stopt de lijst die gemaakt wordt; er wordt dan niets vervangen"));
  _stop->setToolTip(QStringLiteral("Stopt de run (Esc); er wordt niets vervangen"));
  _stop->hide();
  connect(_stop, &QPushButton::clicked, this, &MyHomePage::_onStop);
  progressRow->addWidget(_stop);
  content->addLayout(progressRow);

  auto* actionRow = new QHBoxLayout();
  _replace = new QPushButton(QStringLiteral("Toch vervangen"), top);
  _replace->setObjectName("replace");
  _replace->setAccessibleName(QStringLiteral("Toch vervangen"));
  _replace->setAccessibleDescription(QStringLiteral(
      "Maakt de lijst opnieuw en vervangt het bestand dat nog open lijkt te zijn"));
  _replace->hide();
  // Sets the permission for one run and starts it. _onPressed takes the flag back as it reads it,
  // so the next ordinary run does not replace open files.
  connect(_replace, &QPushButton::clicked, this, [this] {
    _replaceOnce = true;
    _onPressed();
  });
  actionRow->addWidget(_replace);
  _detailsButton = new QPushButton(QStringLiteral("Details"), top);
  _detailsButton->setObjectName("detailsButton");
  _detailsButton->setCheckable(true);
  _detailsButton->setAccessibleName(QStringLiteral("Details"));
  _detailsButton->setAccessibleDescription(
      QStringLiteral("Toont de oorspronkelijke melding, om te kopiëren"));
  _detailsButton->hide();
  actionRow->addWidget(_detailsButton);
  actionRow->addStretch(1);
  content->addLayout(actionRow);

  _details = new QPlainTextEdit(top);
  _details->setObjectName("details");
  _details->setReadOnly(true);
  _details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _details->setAccessibleName(QStringLiteral("Details van de melding"));
  _details->setMaximumHeight(110);
  _details->hide();
  connect(_detailsButton, &QPushButton::toggled, _details, &QWidget::setVisible);
  content->addWidget(_details);

  _files = new QLabel(top);
  _files->setObjectName("files");
  _files->setWordWrap(true);
  _files->setTextFormat(Qt::RichText);
  _files->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // With this on, the label would open links itself and linkActivated would not be sent, so the
  // connection below would do nothing.
  _files->setOpenExternalLinks(false);
  _files->setAccessibleName(QStringLiteral("Geschreven bestanden"));
  connect(_files, &QLabel::linkActivated, this,
          [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  _files->hide();
  content->addWidget(_files);
  content->addStretch(1);

  // The list, from the run's own packages; rows of one height, laid out only as shown.
  _model = new PackingListModel(this);
  _list = new QTableView(central);
  _list->setObjectName("packingList");
  _list->setModel(_model);
  _list->setAccessibleName(QStringLiteral("Pakkettenlijst"));
  _list->setSelectionBehavior(QAbstractItemView::SelectRows);
  _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _list->setWordWrap(false);
  _list->verticalHeader()->hide();
  _list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  _list->verticalHeader()->setDefaultSectionSize(_list->fontMetrics().height() + 6);
  _list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  _list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
  _list->horizontalHeader()->resizeSection(1, 120);
  _list->horizontalHeader()->setStyleSheet(
      "QHeaderView::section { background: yellow; color: black; font-weight: bold; "
      "border: 1px solid #BDBDBD; padding: 3px; }");
  _list->hide();
  auto* listBox = new QVBoxLayout();
  // The bottom margin keeps the list clear of the round button.
  listBox->setContentsMargins(16, 0, 16, kButtonSize + kButtonMargin + 8);
  listBox->addWidget(_list);
  layout->addLayout(listBox, 1);
  setCentralWidget(central);

  // A child of the central widget but in no layout, so that it can float over the corner.
  // _placeButton therefore has to move it after each change of size.
  _button = new QToolButton(central);
  _button->setObjectName("increment");
  _button->setToolTip(QStringLiteral("Increment"));
  _button->setAccessibleName(QStringLiteral("Lijst maken"));
  _button->setAccessibleDescription(QStringLiteral(
      "Leest de werkmap en schrijft vorn.html, vorn.ods en vorn.xlsx ernaast (Enter)"));
  _button->setIcon(plusIcon());
  _button->setIconSize(QSize(28, 28));
  _button->setFixedSize(kButtonSize, kButtonSize);
  _button->setCursor(Qt::PointingHandCursor);
  _button->setFocusPolicy(Qt::StrongFocus);
  _button->setStyleSheet(QString("QToolButton#increment { background: #2196F3; border: none; "
                                 "border-radius: %1px; }"
                                 "QToolButton#increment:hover { background: #1E88E5; }"
                                 "QToolButton#increment:focus { border: 3px solid #0D47A1; }"
                                 "QToolButton#increment:pressed { background: #1565C0; }"
                                 "QToolButton#increment:disabled { background: #90CAF9; }")
                             .arg(kButtonSize / 2));
  connect(_button, &QToolButton::clicked, this, &MyHomePage::_onPressed);
  // Connected once, before a future is set, so the end of even a very short run is not missed. The
  // slot runs on the window's thread and may touch the widgets.
  connect(&_watcher, &QFutureWatcher<RunOutcome>::finished, this, &MyHomePage::_onFinished);

  // The keyboard: Return runs (the "+" is the default), Escape (and Cmd+. on a Mac) stops,
  // the platform's Quit and Close keys close the window.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
      if (!_running && _button->isEnabled()) _onPressed();
    });
  }
  // Qt::CTRL means the Command key on a Mac and Ctrl elsewhere, so Ctrl+. stops a run on the other
  // systems.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)}) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
      if (_running) _onStop();
    });
  }
  // (Some platform themes name no Quit key: Ctrl+Q then, as on every Linux desktop.)
  QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Quit);
  if (closing.isEmpty()) closing << QKeySequence(Qt::CTRL | Qt::Key_Q);
  closing << QKeySequence::keyBindings(QKeySequence::Close);
  for (const QKeySequence& key : closing) {
    // Goes through closeEvent like the window's own close button, so these keys ask the same
    // question during a run.
    connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
  }
#ifdef Q_OS_MACOS
  // On a Mac, Quit lives in the application menu.
  QAction* quit = new QAction(QStringLiteral("Stop DUVO - pakkettenlijst"), this);
  quit->setMenuRole(QAction::QuitRole);
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);
  menuBar()->addMenu(QStringLiteral("Bestand"))->addAction(quit);
#endif
  setTabOrder(_choose, _button);
  setTabOrder(_button, _stop);
  setTabOrder(_stop, _replace);
  setTabOrder(_replace, _detailsButton);
  setTabOrder(_detailsButton, _details);
  setTabOrder(_details, _list);
  _placeButton();
  _showWorkbook();
  _button->setFocus();
  // File-open events are sent to the application object and not to a window, hence a filter on
  // qApp. It is installed last: openWorkbook, which it calls, needs the finished widgets.
  qApp->installEventFilter(this);
}

MyHomePage::~MyHomePage() {
  qApp->removeEventFilter(this);
  // The run holds the state: it must be over before the state goes.
  if (_running) _state->stop();
  // The worker also calls the step observer, which posts to this window, so the wait has to end
  // while the window still exists. Without a run it returns at once.
  _watcher.waitForFinished();
}

void MyHomePage::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  _fitMessages();
  _placeButton();
}

void MyHomePage::_placeButton() {
  QWidget* area = centralWidget();
  // Measured from the bottom right corner: in an area of 560 by 680 the button goes to 560 - 56 -
  // 16 = 488 and 680 - 56 - 16 = 608.
  _button->move(area->width() - kButtonSize - kButtonMargin,
                area->height() - kButtonSize - kButtonMargin);
  // The list is a sibling and could otherwise be drawn over the button.
  _button->raise();
}

void MyHomePage::_showWorkbook() {
  const std::string& workbook = _state->paths().workbook;
  const QString name = fromUtf8(FileExtension::getName(workbook));
  const QString folder = fromUtf8(FileExtension::parentOf(workbook));
  // The label shows rich text, so the name and folder are escaped: a & or < in a file name would
  // otherwise be read as markup.
  _workbook->setText(QStringLiteral("<b>%1</b><br><span style=\"color:#616161\">in %2</span>")
                         .arg(name.toHtmlEscaped(), folder.toHtmlEscaped()));
  _workbook->setToolTip(fromUtf8(workbook));
}

// Takes the window back to how it was before a run. openWorkbook calls it after a change of
// workbook, so that the list and links of the old workbook do not stand under the name of the new
// one.
void MyHomePage::_showIdle() {
  _body->setStyleSheet(QString());
  _body->setText(kIdleText);
  _files->clear();
  _files->hide();
  _model->clear();
  _showList(false);
  _replace->hide();
  _showDetails(QString());
}

void MyHomePage::_showList(bool shown) {
  // With the list, the messages above it take the height their wrapped texts need (half the
  // window at most; beyond it they scroll) and the list the rest; without it, the window.
  _list->setVisible(shown);
  static_cast<QBoxLayout*>(centralWidget()->layout())->setStretchFactor(_messages, shown ? 0 : 1);
  // Must come after setVisible, since _fitMessages goes by whether the list is shown.
  _fitMessages();
}

// Sets the height of the messages above the list. It runs again on each resize, because a narrower
// window wraps the texts into more lines and needs more height.
void MyHomePage::_fitMessages() {
  if (_list == nullptr || _messages == nullptr) return;
  // isVisibleTo asks whether the list would show once the window does, so the answer also holds
  // before the window is on screen.
  if (!_list->isVisibleTo(this)) {
    // setFixedHeight below sets both the minimum and the maximum, so both have to be released
    // here; otherwise the messages would keep the height they had beside the list.
    _messages->setMinimumHeight(0);
    _messages->setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  QWidget* content = static_cast<QScrollArea*>(_messages)->widget();
  content->adjustSize();
  const int width = _messages->width() > 0 ? _messages->width() : this->width();
  const int needed = content->layout()->hasHeightForWidth()
                         ? content->layout()->totalHeightForWidth(width)
                         : content->sizeHint().height();
  // In a window 680 high the limit is 340: texts that need 200 get 200, texts that need 500 get
  // 340 and scroll. The floor of 80 counts only below a height of 160.
  _messages->setFixedHeight(std::min(needed, std::max(height() / 2, 80)));
}

// Sets the text under Details and always leaves it folded; an empty text hides the button too.
void MyHomePage::_showDetails(const QString& text) {
  _details->setPlainText(text);
  _detailsButton->setChecked(false);
  _detailsButton->setVisible(!text.isEmpty());
  // Needed beside setChecked(false): a button that was already unchecked sends no toggled signal,
  // so the text box would not be told to hide.
  _details->hide();
}

// Takes a workbook for the next run. True means it was taken, or kept until the present run is
// over; false means it was refused, with the reason in the status label and the former workbook
// still in place. The checks come before the test for a run, so a pending workbook has already
// passed them.
bool MyHomePage::openWorkbook(const QString& path) {
  // The path is kept in the settings for a later start, when the working folder may be another, so
  // it has to be absolute.
  const QString local = QFileInfo(path).absoluteFilePath();
  if (!MyHomePageState::canRead(toUtf8(local), _withOffice)) {
    _body->setStyleSheet("QLabel#status { color: #C62828; }");
    _body->setText(QStringLiteral("Dit bestand is geen werkmap die gelezen kan worden: %1\n"
                                  "Kies een werkmap (%2).")
                       .arg(QFileInfo(local).fileName(),
                            readableExtensions(_withOffice).join(QStringLiteral(", "))));
    return false;
  }
  const ChosenWorkbook chosen{toUtf8(local)};
  // An empty answer means the file is not one of the run's own results. Its folder matters,
  // because that is where the run would write and so replace the file it is reading.
  const std::string own = packingListFileOf(chosen.path, chosen.folder(), realPlatform());
  if (!own.empty()) {
    _body->setStyleSheet("QLabel#status { color: #C62828; }");
    _body->setText(QStringLiteral("Dit bestand is de pakkettenlijst zelf (%1), geen planning. "
                                  "Kies de werkmap van deze week.")
                       .arg(fromUtf8(own)));
    return false;
  }
  if (isRunning()) {
    // The state is in use by the worker, so it is left alone and _onFinished hands the path in
    // again. One place is kept: a second workbook during the same run replaces the first.
    _pendingWorkbook = local;
    return true;
  }
  try {
    _state->setWorkbook(toUtf8(local));
  } catch (const std::exception& e) {
    _body->setText(QStringLiteral("Mislukt: ") + fromUtf8(e.what()));
    return false;
  }
  // Stored only after the state has accepted the workbook, so a refused one is not tried at the
  // next start. rememberedState reads it back.
  QSettings().setValue(kWorkbookSetting, local);
  _showWorkbook();
  _showIdle();
  return true;
}

// Offers the readable formats as one filter, "*.xlsx *.ods" and so on, and starts in the folder of
// the present workbook. The filter for all files lets others be picked, so openWorkbook does the
// real check.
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
  // Only the number of files and their being local are checked here. The format is left to
  // openWorkbook, which can tell the user why a file is refused.
  if (urls.size() == 1 && urls.constFirst().isLocalFile()) event->acceptProposedAction();
}

void MyHomePage::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return;
  event->acceptProposedAction();
  openWorkbook(urls.constFirst().toLocalFile());
}

// Sees the events of the whole application, so everything except a file-open event with a file
// name is passed on. Such an event counts as handled even when openWorkbook refuses the file,
// since the user has then been told.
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
  // During a run the user is asked once; then the run is stopped (nothing replaced) and the
  // window closes as soon as it is over.
  if (isRunning()) {
    event->ignore();
    // The user has already agreed and the run is stopping; further attempts to close are dropped
    // without a second question.
    if (_closeWhenDone) return;
    // The question has an event loop of its own, so steps and even the end of the run are handled
    // while it is open. Whether a run is still going has to be asked again afterwards.
    const auto answer = QMessageBox::question(
        this, windowTitle(), QStringLiteral("De lijst wordt nog gemaakt. Stoppen en sluiten?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes || !isRunning()) {
      if (answer == QMessageBox::Yes) close();
      return;
    }
    // Only notes the wish: the window stays until the worker has ended, and _onFinished then
    // closes it.
    _closeWhenDone = true;
    _onStop();
    return;
  }
  QMainWindow::closeEvent(event);
}

// Sets up the window for a run and starts it on a worker thread. What is disabled, shown or pushed
// here is undone in _onFinished, so a change to one side needs its counterpart in the other. A
// list from the former run stays in view until showOutcome replaces or clears it.
void MyHomePage::_onPressed() {
  if (isRunning()) return;  // one run at a time
  const bool imports = _withOffice && ChosenWorkbook::at(_state->paths().workbook).format ==
                                          SpreadsheetFormat::needsOfficeSuite;
  // The progress bar counts from the first step of this run to done. That relies on RunStep having
  // its values in the order of the steps, with done last.
  _firstStep = static_cast<int>(imports ? RunStep::importWorkbook : RunStep::read);
  _steps = static_cast<int>(RunStep::done) - _firstStep;
  // Without LibreOffice the two conversion steps do not take place, so the bar would stop short of
  // its end if they were counted.
  if (!_withOffice) _steps -= 2;
  _running = true;
  _stopping = false;
  // The state outlives a run, so a stop asked for in the former one has to be cleared before this
  // one starts.
  _state->forgetStop();
  // Reads the flag and clears it in one go, which limits the permission to this run.
  _state->setReplaceOpenFiles(std::exchange(_replaceOnce, false));
  _button->setEnabled(false);
  _choose->setEnabled(false);
  _replace->hide();
  _showDetails(QString());
  _body->setStyleSheet(QString());
  _files->clear();
  _files->hide();
  _progress->setRange(0, _steps);
  _progress->setValue(0);
  _progress->show();
  _stop->setEnabled(true);
  _stop->show();
  _stop->setFocus();
  // Called directly so that the first text shows before the worker reports anything. It needs
  // _running set and _stopping cleared, or _onStep would ignore it.
  _onStep(imports ? RunStep::importWorkbook : RunStep::read);
  // Qt keeps override cursors on a stack; _onFinished takes this one off again, once for each run.
  QApplication::setOverrideCursor(Qt::BusyCursor);

  MyHomePageState* state = _state.get();
  state->setStepObserver([this](RunStep step) {
    // The observer is called during the run, on the worker thread, where widgets may not be
    // touched. The queued call carries the step to the window's thread, and Qt drops it if the
    // window is gone by then.
    QMetaObject::invokeMethod(this, [this, step] { _onStep(step); }, Qt::QueuedConnection);
  });
  // The worker gets a plain pointer to the state and does not own it; the destructor waits for the
  // run for that reason. The outcome travels back as the result of the future.
  _watcher.setFuture(QtConcurrent::run([state] {
    RunOutcome outcome = state->run();
    if (!outcome.ok) std::cerr << "Unhandled exception:\n" << outcome.message << std::endl;
    return outcome;
  }));
}

// Only asks the run to stop and returns at once. The buttons and the progress bar are put back in
// _onFinished, when the worker has really ended.
void MyHomePage::_onStop() {
  if (!_running || _stopping) return;
  _stopping = true;
  _state->stop();
  _stop->setEnabled(false);
  _body->setText(QStringLiteral("Bezig: stoppen…"));
}

void MyHomePage::_onStep(RunStep step) {
  // Steps are queued, so one can still arrive after a stop was asked for or after the run ended.
  // It must not overwrite "stoppen…" or the outcome.
  if (!_running || _stopping || step == RunStep::done) return;
  // A step that comes before _firstStep, such as the wait for the folder, would give a negative
  // value and is held at 0.
  _progress->setValue(std::clamp(static_cast<int>(step) - _firstStep, 0, _steps));
  _body->setText(QStringLiteral("Bezig: ") + stepText(step) + QStringLiteral("…"));
}

QString MyHomePage::_linksTo(const QStringList& files, bool withFolder) const {
  QStringList links;
  for (const QString& file : files) {
    // The address is first percent-encoded and then escaped for HTML: "wk 19 & 20" becomes
    // "wk%2019%20&amp;%2020". Both values go in with one arg call, because a second one would take
    // the "%20" in the address for a place to fill.
    links << QStringLiteral("<a href=\"%1\">%2</a>")
                 .arg(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                      QFileInfo(file).fileName().toHtmlEscaped());
  }
  QString text = links.join(QStringLiteral(" · "));
  if (withFolder && !files.isEmpty()) {
    // The folder is taken from the first file, so the link opens that one folder whatever the
    // others are.
    const QString folder = QFileInfo(files.constFirst()).absolutePath();
    text += QStringLiteral(" · <a href=\"%1\">Toon map</a>")
                .arg(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toHtmlEscaped());
  }
  return text;
}

// Runs on the window's thread when the worker has ended. The order counts: the run must no longer
// count as going before openWorkbook is called, or the pending workbook would only be kept pending
// again.
void MyHomePage::_onFinished() {
  const RunOutcome outcome = _watcher.result();
  _running = false;
  _stopping = false;
  _state->setStepObserver(nullptr);
  QApplication::restoreOverrideCursor();
  _progress->hide();
  _stop->hide();
  _button->setEnabled(true);
  _choose->setEnabled(true);
  showOutcome(outcome);
  // Sent when the outcome is already on screen, but before a pending workbook clears it, so a
  // receiver can still read this run's result from the window.
  emit runFinished(outcome.ok);
  // A workbook handed over during the run is taken now (the outcome above was of the old one).
  if (!_pendingWorkbook.isEmpty()) openWorkbook(std::exchange(_pendingWorkbook, QString()));
  if (_closeWhenDone) {
    close();
    return;
  }
  // After other failures the focus is left alone, because showOutcome may have moved it to the
  // button that helps: replacing the open file or choosing another workbook.
  if (outcome.ok || outcome.failure == RunFailure::stopped) _button->setFocus();
}

// Fills the window from an outcome alone, without looking at a run. Success shows the links and
// the list; any failure clears both, so no result of an earlier run stays beside the message.
void MyHomePage::showOutcome(const RunOutcome& outcome) {
  QStringList written;
  for (const auto& file : outcome.written) written << fromUtf8(file);
  const bool stopped = outcome.failure == RunFailure::stopped;
  const bool empty = outcome.isEmptyList();
  // An empty list is tested first, because it is also a success and would otherwise turn green;
  // its warning is brown. A stop the user asked for is grey and not red.
  _body->setStyleSheet(empty      ? "QLabel#status { color: #8A4B00; font-weight: bold; }"
                       : outcome.ok ? "QLabel#status { color: #2E7D32; font-weight: bold; }"
                       : stopped  ? "QLabel#status { color: #37474F; font-weight: bold; }"
                                  : "QLabel#status { color: #C62828; font-weight: bold; }");
  _replace->hide();
  if (outcome.ok) {
    _body->setText(outcomeText(outcome));
    _showDetails(QString());
    _files->setText(QStringLiteral("Geschreven: ") + _linksTo(written, true));
    _files->show();
    _model->setList(outcome.packages, fromUtf8(outcome.header));
    _showList(true);
    // The table keeps its scroll position between lists, so a new one could otherwise open halfway
    // down.
    _list->scrollToTop();
    return;
  }
  _body->setText(failureText(outcome));
  // A stop was the user's own choice, so there is nothing to explain and the Details button stays
  // hidden.
  _showDetails(stopped ? QString() : fromUtf8(outcome.message));
  _model->clear();
  _showList(false);
  _files->clear();
  _files->hide();
  // The one failure that replacing can get past, so only here does the button come back. It was
  // hidden above for every other outcome.
  if (outcome.failure == RunFailure::copyOpen) {
    _replace->show();
    _replace->setFocus();
  } else if (aboutWorkbook(outcome.failure)) {
    _choose->setFocus();  // the workbook is at fault: choosing another is the next thing to do
  }
}

}  // namespace duvo
