#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <vector>

namespace duvo {

/// How the home screen looks, in one place: its colours, chosen for a light or a dark palette
/// (as a Mac in dark mode has), and the one style sheet made of them. Every text keeps at
/// least 4.5:1 against what it stands on; focused controls get a ring of two pixels.
struct HomePageLook {
  bool dark = false;
  QColor window, text, muted;    ///< the window, its text, secondary text (the folder)
  QColor bar, barText;           ///< the top bar with the title
  QColor accent, accentText;     ///< "Kies een werkmap…" when it is the default
  QColor plus;                   ///< the round "+" (its sign is white)
  QColor link;                   ///< links and outlined buttons
  QColor stop, stopText;         ///< "Stoppen": filled, the one thing to press during a run
  QColor ok, warning, error, stopped;  ///< the outcome line by its tone
  QColor focus;                  ///< the focus ring
  QColor heading, headingText;   ///< the list's yellow heading
  QColor package, packageText;   ///< the list's orange package rows

  /// The look for a palette: dark when its window is darker than its text.
  static HomePageLook of(const QPalette& palette);
  /// The application palette of the blue theme, light or dark.
  static QPalette palette(bool dark);
  /// The palette for Qt's own dialogs whose panes the style fills with the button colour
  /// (the print dialog's copies and options): buttons and panes neutral, text readable on them.
  static QPalette dialogPalette(bool dark);

  /// The style sheet of the whole window (by object names; the outcome line by its "tone"
  /// property: ok, warning, error, stopped).
  QString styleSheet() const;
  /// The close question's answers: the safe one ("goOn") filled as the main answer, the
  /// destructive one ("stopAndClose") outlined in the failure colour.
  QString questionStyleSheet() const;

  /// Every pair of text and background colour the window shows, named.
  struct Pair {
    const char* what;
    QColor text, background;
  };
  std::vector<Pair> textPairs() const;

  /// WCAG's contrast ratio of two colours (1 to 21).
  static double contrast(const QColor& a, const QColor& b);
};

}  // namespace duvo
