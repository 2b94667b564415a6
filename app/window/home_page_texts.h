#pragma once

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
QString listOf(const QTime& at);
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
/// The question when the window is closed during a run, and its answers.
QString closeQuestion();
QString stopAndClose();
QString goOn();

}  // namespace duvo::home_page_texts
