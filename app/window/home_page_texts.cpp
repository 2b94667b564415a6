/*
 * Makes the Dutch texts of the home screen, from single button labels to the full account of a
 * run. The functions share no state; they build a new string from their arguments, and a few also
 * read the clock. The longest path starts in outcome: a failed run gets the sentence of failure
 * and a good one a summary, after which small helpers add notes on sheets, weeks and the folder.
 * Those notes begin with a space or are empty, so they can be put one after the other without a
 * check. Numbers of packages and lines go through count, which writes them the Dutch way.
 */
#include "app/window/home_page_texts.h"

#include <QDateTime>
#include <QLocale>

#include "pkg_core/extensions/file_extension.h"

namespace duvo::home_page_texts {

namespace {

// Only 1 takes the singular, so zero reads "0 pakketten". The two forms are read as UTF-8.
QString plural(std::size_t n, const char* one, const char* many) {
  return count(n) + " " + QString::fromUtf8(n == 1 ? one : many);
}

}  // namespace

QString idle() { return QStringLiteral("Klik op de plus button en ga."); }

QString noWorkbookYet() {
  return QStringLiteral("Kies eerst de werkmap van deze week met \u201cKies een werkmap\u2026\u201d.");
}

QString noWorkbookChosen() { return QStringLiteral("Nog geen werkmap gekozen"); }

QString chooseFirst() {
  return QStringLiteral("Er is nog geen werkmap gekozen. Kies eerst de werkmap van deze week met "
                        "\u201cKies een werkmap\u2026\u201d.");
}

// The date of the given moment is held against this computer's own date, so the moment is expected
// in local time.
QString listOf(const QDateTime& at) {
  // Today's by its time; an earlier day's (the list at a start) with its day.
  if (at.date() == QDate::currentDate())
    return QStringLiteral("Lijst van %1").arg(at.time().toString(QStringLiteral("HH:mm")));
  // The locale is named outright, so the day and the month are Dutch on a system in any language,
  // as in "maandag 3 maart, 09:05".
  return QStringLiteral("Lijst van %1")
      .arg(QLocale(QLocale::Dutch, QLocale::Netherlands).toString(at, QStringLiteral("dddd d MMMM, HH:mm")));
}

QString opening(const QString& name) { return QStringLiteral("%1 wordt geopend\u2026").arg(name); }

// Without hits the position is not looked at. Both numbers must not be negative: the cast to an
// unsigned type would make them huge. Place 3 of 1200 reads "3 van 1.200".
QString found(int at, int of) {
  if (of == 0) return QStringLiteral("niet gevonden");
  return QStringLiteral("%1 van %2").arg(count(static_cast<std::size_t>(at)), count(static_cast<std::size_t>(of)));
}

// The names have no capital and no full stop, because busy puts them after "Bezig: " and failure
// puts them after "bij". The switch has no default, so a compiler can warn when a new step has no
// name; done leaves it for the last line.
QString step(RunStep step) {
  switch (step) {
    case RunStep::waitForFolder:
      return QStringLiteral("wachten op een andere run in deze map");
    case RunStep::importWorkbook:
      return QStringLiteral("werkmap openen met LibreOffice");
    case RunStep::read:
      return QStringLiteral("werkmap lezen");
    case RunStep::header:
      return QStringLiteral("kopregel zoeken");
    case RunStep::group:
      return QStringLiteral("pakketten groeperen");
    case RunStep::write:
      return QStringLiteral("lijst schrijven");
    case RunStep::convertToOds:
      return QStringLiteral("kopie\u00ebn maken voor Excel en LibreOffice");
    case RunStep::done:
      break;
  }
  return QStringLiteral("klaar");
}

// Shows two units at most, rounded down: 59 gives "59 s", 125 gives "2 min 5 s". From an hour on
// the seconds are dropped: 3725 / 3600 = 1 and 3725 / 60 % 60 = 2 make "1 uur 2 min". Without the
// % 60 the minutes would count the whole hours again.
QString duration(std::chrono::seconds elapsed) {
  const auto s = elapsed.count();
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
  return QStringLiteral("%1 uur %2 min").arg(s / 3600).arg(s / 60 % 60);
}

// The time is left out during the first second. Reading for 65 seconds gives "Bezig: werkmap
// lezen… 1 min 5 s".
QString busy(RunStep runStep, std::chrono::seconds elapsed) {
  QString text = QStringLiteral("Bezig: ") + step(runStep) + QStringLiteral("\u2026");
  if (elapsed.count() > 0) text += QStringLiteral(" ") + duration(elapsed);
  return text;
}

// Dutch groups thousands with a point: 1234 becomes "1.234", whatever the system's own language
// is.
QString count(std::size_t n) {
  return QLocale(QLocale::Dutch, QLocale::Netherlands).toString(static_cast<qulonglong>(n));
}

// A delimited workbook is called by its file name, any other by the sheet that was read.
QString source(const RunOutcome& outcome) {
  if (outcome.delimited) return QString::fromStdString(FileExtension::nameOf(outcome.workbook));
  return QStringLiteral("blad \u2018%1\u2019").arg(QString::fromStdString(outcome.sheet));
}

namespace {

// A real folder lock needs no word. The weaker guards do: with the lock file the user learns what
// that file in the folder is for, and without any guard keeping runs apart is up to the user.
QString guardNote(const RunOutcome& outcome) {
  switch (outcome.folderGuard) {
    case FolderGuard::folderLock:
      break;
    case FolderGuard::lockFile:
      return QStringLiteral(" De map kan niet vergrendeld worden; het bestand .duvo-folder.lock "
                            "houdt andere runs buiten.");
    case FolderGuard::none:
      return QStringLiteral(" De map kan niet vergrendeld worden: start niet twee runs tegelijk "
                            "in deze map.");
  }
  return {};
}

QString names(const std::vector<std::string>& paths) {
  // At most five names, then how many more.
  constexpr std::size_t kShown = 5;
  QStringList list;
  for (const std::string& path : paths) {
    // The list is cut only when at least two names would be left over. Six paths are all shown,
    // since 6 > 6 is false; seven give five names and "en nog 2". So "en nog 1" does not occur,
    // where the name itself would fit as well.
    if (static_cast<std::size_t>(list.size()) == kShown && paths.size() > kShown + 1) break;
    list << QString::fromStdString(FileExtension::nameOf(path));
  }
  // Only true after the break above, so the subtraction stays above zero.
  if (static_cast<std::size_t>(list.size()) < paths.size())
    return list.join(QStringLiteral(", ")) + QStringLiteral(" en nog %1").arg(paths.size() - list.size());
  // No path gives an empty text and one path its bare name. takeLast below needs a list that is
  // not empty, so this must come first.
  if (list.size() <= 1) return list.join(QString());
  const QString last = list.takeLast();
  return list.join(QStringLiteral(", ")) + QStringLiteral(" en ") + last;
}

// What the run found in the folder and left as it is, one sentence each.
QString folderNotes(const RunOutcome& outcome) {
  // The sentences keep the order of the notes, and two notes of one kind give two sentences.
  QString text;
  for (const RunNote& note : outcome.notes) {
    switch (note.kind) {
      case RunNote::Kind::foreignRunsLeft:
        // Without a name the folder itself is odd, and the user is asked to look into it and
        // remove it. With a name it is someone's unfinished run, and the text only says that it
        // was left. Just the first name is used. Both values go into one arg call, so a percent
        // sign in the name cannot take the place of the files.
        text += note.who.empty()
                    ? QStringLiteral(" In de map staat een map van een onafgemaakte run (%1) die niet "
                                     "is zoals een run hem achterlaat; die is blijven staan. Kijk "
                                     "erin, bewaar wat u nodig hebt en verwijder hem.")
                          .arg(names(note.files))
                    : QStringLiteral(" In de map staat een onafgemaakte run van %1 (%2); die is "
                                     "blijven staan.")
                          .arg(QString::fromStdString(note.who.front()), names(note.files));
        break;
      case RunNote::Kind::newerListKept:
        text += QStringLiteral(" Een eerder afgebroken run had de lijst van vorige week bewaard, "
                               "maar in de map stond al een nieuwere %1; die is gebleven.")
                    .arg(names(note.files));
        break;
      // These folders were not looked at, so there is only a number to give and no names.
      case RunNote::Kind::runsNotJudged:
        text += QStringLiteral(" In de map staan nog %1 mappen van runs (.duvo-run-\u2026) die deze run "
                               "niet heeft bekeken; volgende runs nemen ze een voor een.")
                    .arg(count(note.count));
        break;
      case RunNote::Kind::otherNamesKeepLastWeek:
        text += QStringLiteral(" %1 had nog een andere naam (harde koppeling); onder die naam staat "
                               "nog de lijst van vorige week.")
                    .arg(names(note.files));
        break;
      case RunNote::Kind::notYetOnDisk:
        text += QStringLiteral(" De bestanden staan op hun plek, maar de map kon niet naar de schijf "
                               "geschreven worden; na een stroomstoring kunnen het nog die van "
                               "vorige week zijn.");
        break;
    }
  }
  return text;
}

// The other sheets that hold packages, after a sheet without any: " Op blad ‘Planning’
// staan 36 pakketten."
QString otherSheets(const RunOutcome& outcome) {
  QString text;
  for (const SheetPackages& sheet : outcome.sheets) {
    // The verb follows the number as the noun does: 1 gives "staat 1 pakket", 36 gives "staan 36
    // pakketten".
    text += QStringLiteral(" Op blad \u2018%1\u2019 %2 %3.")
                .arg(QString::fromStdString(sheet.name), sheet.packages == 1 ? QStringLiteral("staat") : QStringLiteral("staan"),
                     plural(sheet.packages, "pakket", "pakketten"));
  }
  return text;
}

// What speaks against the list being this week's.
QString weekNotes(const RunOutcome& outcome) {
  // The two warnings stand apart and can both appear: the file name may differ from the heading
  // while the heading's week is also over.
  QString text;
  const RunOutcome::Weeks& weeks = outcome.weeks;
  if (weeks.namesDiffer) {
    text += QStringLiteral(" Let op: de bestandsnaam noemt week %1, de kop van de lijst week %2: is "
                           "dit de werkmap van deze week?")
                .arg(QString::fromStdString(weeks.fileName), QString::fromStdString(weeks.heading));
  }
  if (weeks.past) {
    text += QStringLiteral(" Let op: de lijst is van week %1; het is nu week %2.")
                .arg(QString::fromStdString(weeks.heading))
                .arg(weeks.now);
  }
  return text;
}

}  // namespace

// A good run reads like "Klaar om 14:05: blad ‘Planning’: 36 pakketten met 120 inhoudsregels.",
// with the notes behind it. The four values go into one arg call, so a sheet name with "%2" in it
// stays as it is. The time and the notes on weeks and guard are for a good run only; the notes on
// the folder come in both cases, as leftovers of other runs are found either way.
QString outcome(const RunOutcome& outcome, const QTime& at) {
  if (!outcome.ok) return failure(outcome) + otherSheets(outcome) + folderNotes(outcome);
  return QStringLiteral("Klaar om %1: %2: %3 met %4.")
             .arg(at.toString(QStringLiteral("HH:mm")), source(outcome),
                  plural(outcome.packageCount, "pakket", "pakketten"),
                  plural(outcome.contentCount, "inhoudsregel", "inhoudsregels")) +
         weekNotes(outcome) + guardNote(outcome) + folderNotes(outcome);
}

// One sentence or more per cause: what went wrong, and mostly what the user can do. The cases
// return at once; none and other break out to the general sentence at the end. There is no
// default, so that a compiler can point at a cause without a text. Where files may have been
// replaced already, the text must not say that nothing was, as folderNotWritable shows.
QString failure(const RunOutcome& outcome) {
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
      return QStringLiteral("Mislukt: de werkmap is beveiligd met een wachtwoord. Druk op de plus "
                            "en geef het wachtwoord om hem te lezen.");
    case RunFailure::workbookWrongPassword:
      return QStringLiteral("Mislukt: het wachtwoord is onjuist. Druk op de plus en probeer het "
                            "opnieuw.");
    case RunFailure::workbookEncryptionUnsupported:
      return QStringLiteral("Mislukt: de werkmap is beveiligd met een wachtwoord op een manier die "
                            "dit programma niet leest. Open hem in Excel of LibreOffice, sla hem op "
                            "zonder wachtwoord (of als xlsx met een wachtwoord) en probeer het "
                            "opnieuw.");
    case RunFailure::workbookIsPackingList:
      return QStringLiteral("Mislukt: dit bestand is de pakkettenlijst zelf, die een run "
                            "vervangt, geen planning. Kies de werkmap van deze week met "
                            "\u201cKies een werkmap\u2026\u201d.");
    case RunFailure::workbookEmpty:
      return QStringLiteral("Mislukt: de werkmap is leeg: op het eerste blad staat niets. Is dit "
                            "de werkmap van deze week? Kies anders de goede met \u201cKies een "
                            "werkmap\u2026\u201d.");
    case RunFailure::workbookChanging:
      return QStringLiteral("Mislukt: de werkmap veranderde terwijl hij gelezen werd: wordt hij "
                            "nog gekopieerd of opgeslagen? Probeer het zo opnieuw.");
    // The braces give the variable its own scope; without them the later cases would jump over its
    // initialisation, which C++ refuses. An empty sheet name means that the file is named instead.
    case RunFailure::noPackages: {
      const QString where = outcome.sheetRead.empty()
                                ? QString::fromStdString(FileExtension::nameOf(outcome.workbook))
                                : QStringLiteral("blad \u2018%1\u2019").arg(QString::fromStdString(outcome.sheetRead));
      return QStringLiteral("Mislukt: in kolom A van %1 staat geen regel \u2018pakket\u2019, dus de "
                            "lijst zou leeg zijn. Er is niets vervangen: de vorige lijst staat er "
                            "nog.")
          .arg(where);
    }
    case RunFailure::noSuchSheet:
      return QStringLiteral("Mislukt: het gekozen blad staat niet (meer) in de werkmap. Er is "
                            "niets vervangen.");
    case RunFailure::workbookIncomplete:
      return QStringLiteral("Mislukt: de werkmap houdt midden in een regel op: is hij maar voor "
                            "een deel gekopieerd of opgeslagen? Kopieer of bewaar hem opnieuw en "
                            "probeer het nog eens. Er is niets vervangen.");
    // The link's name comes in openFile, the field that copyOpen uses for the opened file.
    case RunFailure::fileIsLink:
      return QStringLiteral("Mislukt: %1 in de map is een symbolische koppeling naar een ander "
                            "bestand; een run vervangt de koppeling niet. Zet het bestand zelf in "
                            "de map, of laat de koppeling naar het bestand in deze map wijzen. Er "
                            "is niets vervangen.")
          .arg(QString::fromStdString(outcome.openFile));
    case RunFailure::folderNotWritable:
      // With files already replaced, the folder holds two weeks at once, and "niets vervangen"
      // would be untrue. One name gives "is", more give "zijn". With an empty list the plain
      // message below is used.
      if (!outcome.replaced.empty()) {
        // Some files are this week's already: said as they are, with what to do.
        QStringList files;
        for (const std::string& name : outcome.replaced) files << QString::fromStdString(name);
        return QStringLiteral("Mislukt halverwege: %1 %2 al van deze week, de andere bestanden nog "
                              "van vorige week. Controleer of u in de map mag schrijven en start "
                              "opnieuw: de volgende run zet eerst de bestanden van vorige week "
                              "terug.")
            .arg(files.join(QStringLiteral(" en ")),
                 files.size() == 1 ? QStringLiteral("is") : QStringLiteral("zijn"));
      }
      return QStringLiteral("Mislukt: in de map kan niet geschreven worden. Controleer of de map "
                            "bestaat en of u er bestanden in mag opslaan. Er is niets vervangen.");
    case RunFailure::copyOpen: {
      // Who, on which computer and since when: a colleague at work is told from a lock that
      // was left behind.
      QString who;
      // Each part is optional and brings its own space, so any of them can be missing. All three
      // give " door A op B sinds 09:15"; none leaves the text empty.
      if (!outcome.openBy.empty()) who += QStringLiteral(" door %1").arg(QString::fromStdString(outcome.openBy));
      if (!outcome.openOn.empty()) who += QStringLiteral(" op %1").arg(QString::fromStdString(outcome.openOn));
      bool stale = false;
      // Zero means that the start is not known: no time is shown then, and the lock does not count
      // as old.
      if (outcome.openSince != 0) {
        const QDateTime since = QDateTime::fromSecsSinceEpoch(outcome.openSince);
        const QDateTime now = QDateTime::currentDateTime();
        who += since.date() == now.date()
                   ? QStringLiteral(" sinds %1").arg(since.toString(QStringLiteral("HH:mm")))
                   : QStringLiteral(" sinds %1").arg(QLocale(QLocale::Dutch, QLocale::Netherlands)
                                                          .toString(since, QStringLiteral("d MMM HH:mm")));
        // Old is more than 24 hours, not another day: a file opened at 23:50 and met at 00:10 is
        // shown with its date but is not old. Exactly 24 hours is not old yet, nor is a start that
        // lies ahead of this computer's clock, as the difference is then negative.
        stale = since.secsTo(now) > 24 * 60 * 60;
      }
      // There is no space between %2 and %3, since the third text is empty or starts with one. The
      // names are filled in together, so a percent sign in a file name does no harm.
      const QString opened = QStringLiteral("Mislukt: %1 is geopend in %2%3.")
                                 .arg(QString::fromStdString(outcome.openFile),
                                      QString::fromStdString(outcome.openProgram), who);
      if (stale) {
        return opened + QStringLiteral(" Dat is meer dan een dag geleden: waarschijnlijk is die "
                                       "vergrendeling achtergebleven. Kies \u201cToch vervangen\u201d "
                                       "als het bestand nergens meer open is.");
      }
      return opened + QStringLiteral(" Sluit het bestand en probeer het opnieuw, of kies \u201cToch "
                                     "vervangen\u201d als het niet meer open is.");
    }
    case RunFailure::folderNotLockable:
      return QStringLiteral("Mislukt: de map kan niet vergrendeld worden, dus twee runs tegelijk "
                            "zouden hun bestanden door elkaar halen. Er is niets vervangen. Vraag "
                            "de beheerder van de map om vergrendelen toe te staan (of het bestand "
                            ".duvo-folder.lock door de groep te laten schrijven).");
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
    case RunFailure::diskFull:
      // A full quota and a full disk differ for the user: with a quota it is the user's own files
      // that have to make room.
      if (outcome.quota) {
        return QStringLiteral("Mislukt: uw schijfruimte (quotum) op %1 is op. Maak ruimte vrij en "
                              "probeer het opnieuw. Er is niets vervangen.")
            .arg(QString::fromStdString(outcome.fullFolder));
      }
      return QStringLiteral("Mislukt: de schijf van %1 is vol. Maak ruimte vrij en probeer het "
                            "opnieuw. Er is niets vervangen.")
          .arg(QString::fromStdString(outcome.fullFolder));
    case RunFailure::stopped:
      return QStringLiteral("Gestopt: er is niets vervangen.");
    case RunFailure::other:
      break;
  }
  // Reached for other, and for none when there is no cause to name. The step tells where it
  // happened, as in "er ging iets mis bij werkmap lezen".
  return QStringLiteral("Mislukt: er ging iets mis bij %1. Er is niets vervangen. De details "
                        "zeggen wat er gebeurde.")
      .arg(step(outcome.step));
}

// The file name is the user's, so it goes in together with the extensions: in two calls a "%2" in
// the name would be filled with them.
QString notAWorkbook(const QString& fileName, const QStringList& extensions) {
  return QStringLiteral("Dit bestand is geen werkmap die gelezen kan worden: %1\nKies een werkmap (%2).")
      .arg(fileName, extensions.join(QStringLiteral(", ")));
}

QString packingListItself(const QString& fileName) {
  return QStringLiteral("Dit bestand is de pakkettenlijst zelf (%1), geen planning. Kies de "
                        "werkmap van deze week.")
      .arg(fileName);
}

// One arg call fills both places of %1. The text sends the user to the button of showFolder, so
// the two wordings belong together.
QString cannotOpen(const QString& name) {
  return QStringLiteral("%1 kan niet geopend worden: er is op deze computer geen programma voor "
                        "ingesteld. Open %1 vanuit de map: \u201cToon map\u201d.")
      .arg(name);
}
// The full path is in the text because, without a program to open the folder, the user has to find
// it by hand.
QString cannotOpenFolder(const QString& folder) {
  return QStringLiteral("De map kan niet geopend worden: er is op deze computer geen programma "
                        "voor ingesteld. De bestanden staan in %1.")
      .arg(folder);
}

QString closeQuestion() { return QStringLiteral("De lijst wordt nog gemaakt. Stoppen en sluiten?"); }
QString stopAndClose() { return QStringLiteral("Stoppen en sluiten"); }
QString goOn() { return QStringLiteral("Doorgaan"); }
QString passwordTitle() { return QStringLiteral("Wachtwoord"); }
// After a wrong password the same question comes back with a line on top and an empty line
// between, so the workbook's name stays in sight.
QString passwordLabel(const QString& workbook, bool wrongBefore) {
  const QString ask = QStringLiteral("Wachtwoord voor %1").arg(workbook);
  return wrongBefore ? QStringLiteral("Onjuist wachtwoord, probeer het opnieuw.\n\n") + ask : ask;
}
QString passwordOpen() { return QStringLiteral("Openen"); }
QString passwordCancel() { return QStringLiteral("Annuleren"); }

// noWorkbookYet, chooseFirst and several texts of failure quote this label word for word. Change
// it there too, or they point to a button that is not on the screen.
QString chooseLabel() { return QStringLiteral("Kies een werkmap\u2026"); }
QString chooseDescription() { return QStringLiteral("Kiest de werkmap waarvan de pakkettenlijst gemaakt wordt"); }
QString chooseName() { return QStringLiteral("Kies een werkmap"); }
QString progressName() { return QStringLiteral("Voortgang"); }
QString stopLabel() { return QStringLiteral("Stoppen"); }
QString stopDescription() { return QStringLiteral("Stopt de lijst die gemaakt wordt; er wordt dan niets vervangen"); }
QString stopTip() { return QStringLiteral("Stopt de run (Esc); er wordt niets vervangen"); }
// Quoted in both answers of failure for a copy that is open.
QString replaceLabel() { return QStringLiteral("Toch vervangen"); }
QString detailsDescription() { return QStringLiteral("Toont de oorspronkelijke melding, om te kopi\u00ebren"); }
QString detailsName() { return QStringLiteral("Details van de melding"); }
QString writtenLabel() { return QStringLiteral("Geschreven:"); }
QString showFolder() { return QStringLiteral("Toon map"); }
QString showFolderDescription() { return QStringLiteral("Opent de map met de lijst"); }
QString printLabel() { return QStringLiteral("Afdrukken\u2026"); }
QString printDescription() { return QStringLiteral("Drukt de pakkettenlijst af (Ctrl+P)"); }
QString printTitle() { return QStringLiteral("Pakkettenlijst afdrukken"); }
QString previewLabel() { return QStringLiteral("Afdrukvoorbeeld\u2026"); }
QString previewDescription() { return QStringLiteral("Toont de pagina\u2019s zoals ze afgedrukt worden"); }
QString previewTitle() { return QStringLiteral("Afdrukvoorbeeld van de pakkettenlijst"); }
// Without weeks the space before them goes as well. The weeks enter the file name unchanged, so
// they must hold only characters that a file name may have.
QString pdfName(const QString& weeks) {
  return weeks.isEmpty() ? QStringLiteral("Pakkettenlijst.pdf") : QStringLiteral("Pakkettenlijst %1.pdf").arg(weeks);
}
QString earlierListName() { return QStringLiteral("Eerdere lijst"); }
QString findPlaceholder() { return QStringLiteral("Zoek een pakket, winkel of artikel"); }
QString findName() { return QStringLiteral("Zoeken in de lijst"); }
QString previousLabel() { return QStringLiteral("Vorige"); }
QString previousDescription() { return QStringLiteral("Gaat naar de vorige plek in de lijst (Shift+Enter)"); }
QString nextLabel() { return QStringLiteral("Volgende"); }
QString nextDescription() { return QStringLiteral("Gaat naar de volgende plek in de lijst (Enter)"); }
QString runName() { return QStringLiteral("Lijst maken"); }
QString runDescription() { return QStringLiteral("Leest de werkmap en schrijft vorn.html, vorn.ods en vorn.xlsx ernaast"); }
// Begins like busy, so the line keeps its form when a stop is asked for, but it names no step and
// no time.
QString stopping() { return QStringLiteral("Bezig: stoppen\u2026"); }
QString useSheetLabel(const QString& sheet) {
  return QStringLiteral("Blad \u2018%1\u2019 gebruiken").arg(sheet);
}
// The number stands in brackets with its noun: "blad ‘Planning’ (36 pakketten)".
QString useSheetDescription(const QString& sheet, std::size_t packages) {
  return QStringLiteral("Maakt de lijst van blad \u2018%1\u2019 (%2) en onthoudt dat blad voor deze werkmap.")
      .arg(sheet, plural(packages, "pakket", "pakketten"));
}
QString judging() { return QStringLiteral("Bezig: werkmap bekijken\u2026"); }
QString chooseTitle() { return QStringLiteral("Kies een werkmap"); }
QString lookIn() { return QStringLiteral("Zoeken in:"); }
QString theFolder() { return QStringLiteral("De map"); }
QString quit() { return QStringLiteral("Stop DUVO - pakkettenlijst"); }
// showRefusal in app/startup.cpp has the same sentence written out, so a change of wording has to
// be made in both places.
QString refusal() { return QStringLiteral("DUVO - pakkettenlijst kan niet starten: LibreOffice is niet gevonden. Het maakt de ods- en xlsx-kopie van de lijst."); }
QString replaceDescription() {
  return QStringLiteral("Maakt de lijst opnieuw en vervangt het bestand dat nog open lijkt te zijn");
}
QString opens(const QString& name) { return QStringLiteral("Opent %1").arg(name); }
QString openName(const QString& name) { return QStringLiteral("Open %1").arg(name); }
// Qt's file dialogs split filters at ";;" and the patterns between the brackets at spaces, so both
// marks are fixed. "*.xlsx" and "*.ods" give "Werkmappen (*.xlsx *.ods);;Alle bestanden (*)".
QString workbookFilter(const QStringList& patterns) {
  return QStringLiteral("Werkmappen (%1);;Alle bestanden (*)").arg(patterns.join(' '));
}
// Uses the same first word as the sentences of failure, for a reason that comes as ready text.
QString failed(const QString& why) { return QStringLiteral("Mislukt: ") + why; }

}  // namespace duvo::home_page_texts
