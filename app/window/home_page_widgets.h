#pragma once

#include <QHBoxLayout>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

#include "app/window/packing_list_model.h"

namespace duvo {

/// The home screen's widgets, made and laid out, nothing wired: what each control does is the
/// window's (MyHomePage), how it looks is HomePageLook's, what it says is home_page_texts'.
struct HomePageWidgets {
  QLabel* title;
  QLabel* workbook;         ///< the workbook's name and folder
  QPushButton* choose;      ///< "Kies een werkmap…"
  QScrollArea* messages;    ///< what the user reads above the list, scrolled when it must
  QLabel* body;             ///< the status line ("status"; its "tone" property gives its colour)
  QProgressBar* progress;
  QPushButton* stop;        ///< "Stoppen"
  QPushButton* replace;     ///< "Toch vervangen"
  /// "Blad ‘Planning’ gebruiken": the sheets that hold packages, after a sheet without any.
  std::array<QPushButton*, 3> sheetChoices;
  QPushButton* detailsButton;
  QPlainTextEdit* details;
  QWidget* files;           ///< "Geschreven:" and the links
  QHBoxLayout* filesRow;    ///< the files' line, with "Afdrukken…" and "Afdrukvoorbeeld…" where they fit
  QHBoxLayout* paperRow;    ///< the line below it, for those two where they do not
  /// vorn.html, vorn.ods, vorn.xlsx and "Toon map": buttons that look like links.
  std::array<QPushButton*, 4> links;
  QPushButton* print;       ///< "Afdrukken…": the list on paper (Ctrl+P)
  QPushButton* preview;     ///< "Afdrukvoorbeeld…": the pages as they print
  QLabel* openFailed;       ///< says a link is being opened, or that the desktop could not
  QLabel* listCaption;      ///< over an earlier list: "Lijst van 14:05"
  QWidget* findBar;         ///< Ctrl+F: the text to find in the list, and where it is
  QLineEdit* findField;
  QLabel* findCount;        ///< "3 van 12", "niet gevonden"
  QPushButton* findPrevious;
  QPushButton* findNext;
  PackingListModel* model;
  QTableView* list;
  QToolButton* button;      ///< the round "+"
  QVBoxLayout* content;     ///< the messages' layout
  QVBoxLayout* listBox;     ///< the list's layout, kept clear of the round button

  static constexpr int kButtonSize = 56;
  static constexpr int kButtonMargin = 16;
  static constexpr int kCompactButtonMargin = 12;
  /// Below this height the window is compact.
  static constexpr int kShortWindow = 600;
  bool compact = false;

  /// The round button's distance from the window's bottom edge.
  int buttonMargin() const { return compact ? kCompactButtonMargin : kButtonMargin; }

  /// A short window (a laptop at twice the scale) gives the list the room: a slimmer top bar,
  /// less space between the messages, the list nearer the round button.
  void setCompact(bool compact);
  /// Puts "Afdrukken…" and "Afdrukvoorbeeld…" on the files' line where it is `width` wide
  /// enough for them, else on a line of their own below it.
  void fitFiles(int width);

  /// Makes the widgets in `window` (its central widget), in the order Tab visits them.
  static HomePageWidgets build(QMainWindow& window, const QString& titleText);
};

}  // namespace duvo
