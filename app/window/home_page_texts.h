#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <chrono>
#include <cstddef>

#include "app/run/run_outcome.h"

namespace duvo::home_page_texts {

/// The home screen's own texts, in Dutch, in one place.

/// The Part's line under the title, shown while nothing has run.
QString idle();
/// Beside it at a first start, when no workbook is chosen and the fixed one is not there.
QString noWorkbookYet();
/// Where the workbook is shown while none is chosen (the fixed one is not there).
QString noWorkbookChosen();
/// + pressed while no workbook is chosen.
QString chooseFirst();
/// Over a list that is no longer the outcome on screen: "Lijst van 14:05".
QString listOf(const QDateTime& at);
/// While the desktop starts a program for a file: "vorn.xlsx wordt geopend…".
QString opening(const QString& name);
/// Where Ctrl+F found its text: "3 van 12", or "niet gevonden".
QString found(int at, int of);
/// Each step in the planner's words ("kopieën maken voor Excel en LibreOffice").
QString step(RunStep step);
/// The running line: "Bezig: <step>… 1 min 20 s" (no time in the first second).
QString busy(RunStep step, std::chrono::seconds elapsed);
/// "12 s", "1 min 20 s", "1 uur 3 min".
QString duration(std::chrono::seconds elapsed);
/// A count with Dutch thousands separators: "66.666".
QString count(std::size_t n);
/// What a run read: "blad ‘Planning’", or the file's name for a csv or tsv file.
QString source(const RunOutcome& outcome);
/// What a run ended with: "Klaar om 14:32: blad ‘Planning’: 3 pakketten met 12
/// inhoudsregels.", a warning for a list without packages, or what went wrong and what to do.
QString outcome(const RunOutcome& outcome, const QTime& at);
/// What a failed run says: what happened and what to do.
QString failure(const RunOutcome& outcome);
/// A file offered as the workbook that no run reads.
QString notAWorkbook(const QString& fileName, const QStringList& extensions);
/// The list's own file offered as the workbook.
QString packingListItself(const QString& fileName);
/// A file or folder the desktop could not open.
QString cannotOpen(const QString& name);
/// The same for the folder: where the files are, since it cannot be shown.
QString cannotOpenFolder(const QString& folder);
/// The question when the window is closed during a run, and its answers.
QString closeQuestion();
QString stopAndClose();
QString goOn();
/// The password question for an encrypted workbook: its title, its text ("Wachtwoord voor
/// plan.xlsx", with "Onjuist wachtwoord, probeer het opnieuw" above it after a wrong one) and
/// its buttons.
QString passwordTitle();
QString passwordLabel(const QString& workbook, bool wrongBefore);
QString passwordOpen();
QString passwordCancel();

/// The controls' own texts: labels, descriptions, tooltips and accessible names.
/// The button that chooses a workbook, and its description and name.
QString chooseLabel();
QString chooseDescription();
QString chooseName();
/// The progress bar's name.
QString progressName();
/// Stoppen during a run (and in the print's progress), its description and tooltip.
QString stopLabel();
QString stopDescription();
QString stopTip();
/// Toch vervangen, for a file of the list that seems open.
QString replaceLabel();
/// Details and the text it shows.
QString detailsDescription();
QString detailsName();
/// Before the files written.
QString writtenLabel();
/// The button that opens the list's folder, and its description.
QString showFolder();
QString showFolderDescription();
/// Afdrukken…, its description, and the print dialog's title.
QString printLabel();
QString printDescription();
QString printTitle();
QString previewLabel();
QString previewDescription();
QString previewTitle();
/// The name a printed list gets as a PDF file: "Pakkettenlijst week 19-20.pdf".
QString pdfName(const QString& weeks);
/// The caption over an earlier run's list, by name.
QString earlierListName();
/// Ctrl+F's bar: the field, and previous and next.
QString findPlaceholder();
QString findName();
QString previousLabel();
QString previousDescription();
QString nextLabel();
QString nextDescription();
/// The + button: its name, and what it does (with Return when it has the focus).
QString runName();
QString runDescription();
/// While a stop is under way.
QString stopping();
/// While a workbook is looked at on a share that is slow to answer: "Bezig: werkmap bekijken…".
QString judging();
/// "Blad ‘Planning’ gebruiken", and what it does for a screen reader.
QString useSheetLabel(const QString& sheet);
QString useSheetDescription(const QString& sheet, std::size_t packages);
QString chooseTitle();
/// The file dialog: where it looks.
QString lookIn();
/// The list's folder, as a file the desktop could not open.
QString theFolder();
/// Quit in a Mac's application menu.
QString quit();
/// Why the window does not start without LibreOffice.
QString refusal();
/// Toch vervangen's description.
QString replaceDescription();
/// "Opent vorn.ods": what a file's button does.
QString opens(const QString& name);
/// "Open vorn.ods": a written file's button, by name.
QString openName(const QString& name);
/// The file dialog's filter: the workbooks' patterns, and all files.
QString workbookFilter(const QStringList& patterns);
/// A workbook that could not be taken: "Mislukt: " and why.
QString failed(const QString& why);

}  // namespace duvo::home_page_texts
