#pragma once

#include <QFutureWatcher>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QToolButton>
#include <memory>

#include "app/my_home_page_state.h"
#include "app/packing_list_model.h"

namespace duvo {

/// The home screen: a top bar with the title, the workbook with "Kies een werkmap…", one line
/// that says what is going on (idle, the step of a run, its outcome) with its details on
/// demand, the files written and the packing list itself, and a round "+" button at the lower
/// right; each press (or Return) is one packing-list run, on a worker thread, so the window
/// keeps answering while LibreOffice works. During a run "Stoppen" (or Escape) stops it.
/// A workbook can also be dropped on the window or handed over by the system (a file-open
/// event, as the Finder's "Open With" and the Dock send); the choice is remembered.
class MyHomePage : public QMainWindow {
  Q_OBJECT

 public:
  /// Without a state, the state for the remembered workbook (else the fixed one) is made.
  explicit MyHomePage(const QString& title, std::unique_ptr<MyHomePageState> state = nullptr,
                      QWidget* parent = nullptr);
  /// Stops a run that is still going and waits for it.
  ~MyHomePage() override;

  /// Takes a workbook for later runs: shows it, remembers it and clears the last outcome. A
  /// format that cannot be read is refused with a message on screen; a workbook handed over
  /// during a run is taken when the run is over. Returns whether it was taken (or queued).
  bool openWorkbook(const QString& path);
  bool isRunning() const { return _running; }

  QToolButton* button() const { return _button; }
  QLabel* titleLabel() const { return _title; }
  /// The line that says what is going on: the idle text, "Bezig: …", "Klaar: …", "Mislukt: …",
  /// "Gestopt: …".
  QLabel* bodyLabel() const { return _body; }
  QLabel* workbookLabel() const { return _workbook; }
  QPushButton* chooseButton() const { return _choose; }
  QProgressBar* progressBar() const { return _progress; }
  /// "Stoppen", shown during a run.
  QPushButton* stopButton() const { return _stop; }
  /// "Toch vervangen", shown when a file of the list is open in another program.
  QPushButton* replaceButton() const { return _replace; }
  /// "Details" and the text it shows: the failure as standard error has it, selectable.
  QPushButton* detailsButton() const { return _detailsButton; }
  QPlainTextEdit* details() const { return _details; }
  /// Links to the files written (and to their folder).
  QLabel* filesLabel() const { return _files; }
  /// The packing list of the last successful run.
  QTableView* packingList() const { return _list; }
  PackingListModel* packingListModel() const { return _model; }
  MyHomePageState& state() { return *_state; }

  /// Shows what a run ended with (as at the end of each run).
  void showOutcome(const RunOutcome& outcome);

  /// The texts on screen for each step, e.g. "omzetten naar ods en xlsx (LibreOffice)".
  static QString stepText(RunStep step);
  /// What a failed run says to its user, in Dutch: what happened and what to do.
  static QString failureText(const RunOutcome& outcome);
  /// What any run ended with says: "Klaar: blad ‘Planning’: 3 pakketten met 12
  /// inhoudsregels.", a warning for a list without packages, or the failure's text.
  static QString outcomeText(const RunOutcome& outcome);
  /// What a run read: "blad ‘Planning’", or the file's name for a csv or tsv file.
  static QString sourceText(const RunOutcome& outcome);
  /// Where the choice of workbook is kept (QSettings key).
  static inline const QString kWorkbookSetting = QStringLiteral("workbook");

 signals:
  /// A run has ended and its outcome is on screen.
  void runFinished(bool ok);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  /// File-open events of the application (macOS: "Open With", a drop on the Dock icon).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _onPressed();
  void _onStop();
  void _onStep(RunStep step);
  void _onFinished();
  void _chooseWorkbook();
  void _showWorkbook();
  void _showIdle();
  void _placeButton();
  void _showDetails(const QString& text);
  void _showList(bool shown);
  void _fitMessages();
  QString _linksTo(const QStringList& files, bool withFolder) const;

  std::unique_ptr<MyHomePageState> _state;
  QFutureWatcher<RunOutcome> _watcher;
  bool _withOffice = true;
  bool _running = false;
  bool _stopping = false;
  bool _closeWhenDone = false;
  bool _replaceOnce = false;
  QString _pendingWorkbook;
  int _firstStep = 0;  ///< the first step of the current run, as a number
  int _steps = 0;      ///< how many steps it takes
  QLabel* _title;
  QLabel* _workbook;
  QPushButton* _choose;
  QLabel* _body;
  QProgressBar* _progress;
  QPushButton* _stop;
  QPushButton* _replace;
  QPushButton* _detailsButton;
  QPlainTextEdit* _details;
  QLabel* _files;
  QWidget* _messages = nullptr;  ///< what the user reads above the list, scrolled when it must
  PackingListModel* _model;
  QTableView* _list = nullptr;
  QToolButton* _button;
};

}  // namespace duvo
