#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QPagedPaintDevice>
#include <QTime>
#include <QUrl>
#include <functional>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QPrinter>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/home_page_look.h"
#include "app/window/home_page_widgets.h"
#include "app/my_home_page_state.h"
#include "app/window/packing_list_model.h"

namespace duvo {

struct EarlierList;

/// The home screen: a top bar with the title, the workbook with "Kies een werkmap…", one line
/// that says what is going on (idle, the step of a run and how long it has taken, its outcome)
/// with its details on demand, the files written and the packing list itself, and a round "+"
/// button at the lower right; each press (or Return) is one packing-list run, on a worker
/// thread, so the window keeps answering while LibreOffice works. During a run "Stoppen" (or
/// Escape) stops it. A workbook can also be dropped on the window or handed over by the system
/// (a file-open event, as the Finder's "Open With" and the Dock send); the choice is
/// remembered.
///
/// Where things are: the widgets are made in HomePageWidgets::build, their colours and style
/// in HomePageLook, their texts in home_page_texts; this class wires them to the run.
class MyHomePage : public QMainWindow {
  Q_OBJECT

 public:
  /// Without a state, the state for the remembered workbook (else the fixed one) is made.
  explicit MyHomePage(const QString& title, std::unique_ptr<MyHomePageState> state = nullptr,
                      QWidget* parent = nullptr);
  /// Stops a run that is still going and waits for it.
  ~MyHomePage() override;

  /// Takes a workbook for later runs: shows it, remembers it and clears the last outcome. A
  /// format that cannot be read, or the list's own file, is refused with a message on screen;
  /// a workbook handed over during a run is taken when the run is over. Returns whether it was
  /// taken (or queued).
  bool openWorkbook(const QString& path);
  bool isRunning() const { return _running; }
  /// Keeps a LibreOffice running in the background for the copies of later presses, from now
  /// until the window goes (see MyHomePageState::keepOfficeRunning). Returns at once.
  void keepOfficeRunning() { _state->keepOfficeRunning(); }
  /// Stops a run without asking (its LibreOffice ended, nothing replaced), then closes: what a
  /// logout's SIGTERM asks of the window.
  void endForSignal();

  QToolButton* button() const { return _ui.button; }
  QLabel* titleLabel() const { return _ui.title; }
  /// The line that says what is going on: the idle text, "Bezig: …", "Klaar om …", "Let op:
  /// …", "Mislukt: …", "Gestopt: …".
  QLabel* bodyLabel() const { return _ui.body; }
  QLabel* workbookLabel() const { return _ui.workbook; }
  QPushButton* chooseButton() const { return _ui.choose; }
  QProgressBar* progressBar() const { return _ui.progress; }
  /// "Stoppen", shown during a run.
  QPushButton* stopButton() const { return _ui.stop; }
  /// "Toch vervangen", shown when a file of the list is open in another program.
  QPushButton* replaceButton() const { return _ui.replace; }
  /// "Details" and the text it shows: the failure as standard error has it, selectable.
  QPushButton* detailsButton() const { return _ui.detailsButton; }
  QPlainTextEdit* details() const { return _ui.details; }
  /// The files written and their folder, each a button that opens it.
  QWidget* filesRow() const { return _ui.files; }
  const std::array<QPushButton*, 4>& fileLinks() const { return _ui.links; }
  /// Says when the desktop could not open a file or the folder.
  QLabel* openFailedLabel() const { return _ui.openFailed; }
  /// The packing list of the last successful run.
  QTableView* packingList() const { return _ui.list; }
  PackingListModel* packingListModel() const { return _ui.model; }
  MyHomePageState& state() { return *_state; }
  /// The look in use (light or dark, from the palette).
  const HomePageLook& look() const { return _look; }
  /// Whether Return chooses a workbook (no workbook that exists is shown) rather than runs.
  bool chooseIsDefault() const;

  /// Shows what a run ended with (as at the end of each run).
  void showOutcome(const RunOutcome& outcome);

  /// Over the list when it is an earlier run's: "Lijst van 14:05".
  QLabel* listCaption() const { return _ui.listCaption; }
  /// Ctrl+F's bar: the text to find, where it is, previous and next.
  QWidget* findBar() const { return _ui.findBar; }
  QLineEdit* findField() const { return _ui.findField; }
  QLabel* findCount() const { return _ui.findCount; }
  /// Opens a file or folder for the user and calls `done` with whether the desktop could
  /// (on Linux by xdg-open's exit status, elsewhere as Qt's desktop services say).
  using Opener = std::function<void(const QUrl&, std::function<void(bool)> done)>;
  void setOpener(Opener opener) { _opener = std::move(opener); }
  /// "Afdrukken…", beside the written files.
  QPushButton* printButton() const { return _ui.print; }
  /// "Afdrukvoorbeeld…", beside it.
  QPushButton* previewButton() const { return _ui.preview; }
  /// Prints the list on screen on `device` (what "Afdrukken…" does once the print dialog is
  /// answered), with a progress dialog and "Stoppen" for a long list: all of it, pages `from`
  /// to `to` (PageRange), the packages of the selected rows (Selection), or the page of the
  /// package the list is at (CurrentPage). Returns the pages printed, 0 without a list, -1
  /// when stopped.
  int printList(QPagedPaintDevice& device, QPrinter::PrintRange range = QPrinter::AllPages,
                int from = 0, int to = 0);
  /// The same as the printer's choice says (its print range and pages).
  int printList(QPrinter& printer);
  /// Whether nothing was ever chosen and the fixed workbook is not there.
  bool nothingChosen() const;

  /// The texts on screen for each step, e.g. "kopieën maken voor Excel en LibreOffice".
  static QString stepText(RunStep step);
  /// What a failed run says to its user, in Dutch: what happened and what to do.
  static QString failureText(const RunOutcome& outcome);
  /// Where the choice of workbook is kept (QSettings key).
  static inline const QString kWorkbookSetting = QStringLiteral("workbook");
  /// Where the sheet chosen for each workbook is kept (QSettings key; workbook path -> sheet).
  static inline const QString kSheetSetting = QStringLiteral("sheets");
  /// Where QSettings keeps the window's size, place and maximised state between starts.
  static inline const QString kGeometrySetting = QStringLiteral("window");
  /// Where QSettings keeps the folder the last list was printed to as a PDF file.
  static inline const QString kPrintFolderSetting = QStringLiteral("printFolder");
  /// What the window needs to know of a workbook, found on a worker thread: the window's own
  /// thread never waits on a disk or share.
  struct Judged {
    ChosenWorkbook workbook;
    std::string listFile;  ///< which of the list's own files it is, or ""
    bool there = false;    ///< a regular file stands at its path
  };

 signals:
  /// A run has ended and its outcome is on screen.
  void runFinished(bool ok);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  /// File-open events of the application (macOS: "Open With", a drop on the Dock icon).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _wire();
  void _applyLook();
  void _fitToScreen();
  void _onPressed();
  void _onReturn();
  void _onStop();
  void _onStep(RunStep step);
  void _onTick();
  void _onFinished();
  void _askPassword(bool wrongBefore);
  void _chooseWorkbook();
  void _openLink(int index);
  void _showWorkbook();
  void _showIdle();
  void _showDefault();
  void _setTone(const char* tone);
  void _placeButton();
  void _showDetails(const QString& text);
  void _showList(bool shown);
  void _showFiles(const std::vector<std::string>& written);
  void _showEarlierList();
  void _takeEarlierList(const std::string& folder, const EarlierList& list);
  void _fitMessages();
  void _fitColumns();
  void _keepEarlierList();
  void _print();
  void _preview();
  void _preparePrinter(QPrinter& printer);
  void _rememberPrintFolder(const QPrinter& printer);
  void _showFind();
  void _find(int step);

  using OnJudged = std::function<bool(const std::vector<Judged>&)>;
  /// Judges `paths` on a worker. An answer within a moment (any local disk) is handled at
  /// once and what `then` returns is given back; otherwise the window says it is looking and
  /// `then` runs when the answer comes, unless the window has judged anew since.
  std::optional<bool> _judge(std::vector<std::string> paths, OnJudged then);
  void _endJudging();
  bool _open(const QString& path, bool keepOutcome);
  bool _takeWorkbook(const QString& local, const Judged& judged, bool keepOutcome);
  void _press();
  void _focusDefault();
  void _offerSheets(const std::vector<SheetPackages>& sheets);
  void _useRememberedSheet();
  void _copyRows();

  bool _ownState;  ///< no state was given: the window made its own, for the choice remembered
  std::unique_ptr<MyHomePageState> _state;
  HomePageWidgets _ui;
  HomePageLook _look;
  QFutureWatcher<RunOutcome> _watcher;
  QTimer _ticker;            ///< while a run goes: the elapsed time, once a second at least
  QElapsedTimer _elapsed;    ///< since the run began
  RunStep _step = RunStep::read;
  bool _withOffice = true;
  bool _running = false;
  bool _stopping = false;
  bool _closeWhenDone = false;
  QPointer<QMessageBox> _closeQuestion;  ///< the close question while it is up
  bool _runEndedDuringQuestion = false;
  bool _replaceOnce = false;
  QString _pendingWorkbook;
  QStringList _written;      ///< the files of the last successful run, for the links
  QTime _listTime;           ///< when the list on screen was made (invalid: none)
  QDateTime _listMade;       ///< the same, with its date, for the printed footer
  QString _listSource;       ///< what the list was read from ("blad ‘Planning’")
  std::string _listWorkbook;  ///< the workbook it was read from
  QString _listHeader;
  std::shared_ptr<const std::vector<RowData>> _listPackages;
  std::vector<int> _found;   ///< rows where the find text is, and which is shown
  int _foundAt = -1;
  Opener _opener;
  int _firstStep = 0;        ///< the first step of the current run, as a number
  int _steps = 0;            ///< how many steps it takes
  bool _workbookThere = false;  ///< the workbook was a file when last looked at
  bool _judgingShown = false;   ///< "werkmap bekijken" is on screen
  std::uint64_t _judgings = 0;  ///< judgings begun; an answer to an older one is stale
};

}  // namespace duvo
