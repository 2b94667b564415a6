/*
 * Picks the colours of the home screen for a light or a dark palette and turns them into Qt style
 * sheets. HomePageLook::of compares the palette's window with its text and fills a look;
 * styleSheet and questionStyleSheet write that look's colours into numbered places in fixed text.
 * The two palette functions need no look: they build what Qt itself paints with, and a look taken
 * from palette(true) comes out dark again. textPairs says which text stands on which background,
 * and contrast measures such a pair.
 */
#include "app/window/home_page_look.h"

#include <algorithm>
#include <cmath>

namespace duvo {

HomePageLook HomePageLook::of(const QPalette& palette) {
  HomePageLook look;
  // Lightness runs from 0 to 255. palette(true) has a window of 30 and a text of about 238, so the
  // look is dark; equal values count as light.
  look.dark = palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
  // Only these two come from the palette, the rest is fixed per mode. muted, link and the outcome
  // tones stand straight on this window, so another window colour changes their contrast.
  look.window = palette.color(QPalette::Window);
  look.text = palette.color(QPalette::WindowText);
  if (!look.dark) {
    look.muted = QColor("#455A64");
    look.bar = QColor("#1565C0");
    look.barText = Qt::white;
    look.accent = QColor("#1565C0");
    look.accentText = Qt::white;
    look.plus = QColor("#1565C0");
    look.link = QColor("#0D47A1");
    look.stop = QColor("#B71C1C");
    look.stopText = Qt::white;
    look.ok = QColor("#1B5E20");
    look.warning = QColor("#8A4B00");
    look.error = QColor("#B71C1C");
    look.stopped = QColor("#37474F");
    look.focus = QColor("#0D47A1");
    look.heading = QColor(0xFF, 0xFF, 0x00);
    look.headingText = Qt::black;
    look.package = QColor(0xFF, 0xA5, 0x00);
    look.packageText = Qt::black;
  } else {
    look.muted = QColor("#B0BEC5");
    look.bar = QColor("#0D47A1");
    look.barText = Qt::white;
    look.accent = QColor("#90CAF9");
    look.accentText = QColor("#0B1A2B");
    look.plus = QColor("#1976D2");
    look.link = QColor("#90CAF9");
    look.stop = QColor("#EF9A9A");
    look.stopText = QColor("#2B0B0B");
    look.ok = QColor("#A5D6A7");
    look.warning = QColor("#FFCC80");
    look.error = QColor("#EF9A9A");
    look.stopped = QColor("#CFD8DC");
    look.focus = QColor("#FFFFFF");
    look.heading = QColor(0xFF, 0xFF, 0x00);
    look.headingText = Qt::black;
    look.package = QColor(0xFF, 0xA5, 0x00);
    look.packageText = Qt::black;
  }
  return look;
}

QPalette HomePageLook::palette(bool dark) {
  // A blue theme in the spirit of Material's blue swatch.
  QPalette p;
  const QColor window = dark ? QColor("#1E1E1E") : QColor("#FAFAFA");
  const QColor text = dark ? QColor("#ECEFF1") : QColor("#212121");
  const QColor base = dark ? QColor("#121212") : QColor(Qt::white);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, dark ? QColor("#263238") : QColor("#F5F5F5"));
  p.setColor(QPalette::Text, text);
  // Dark enough that the light end of the style's gradient still carries white text.
  p.setColor(QPalette::Button, dark ? QColor("#90CAF9") : QColor("#0D47A1"));
  p.setColor(QPalette::ButtonText, dark ? QColor("#0B1A2B") : QColor(Qt::white));
  p.setColor(QPalette::Highlight, dark ? QColor("#64B5F6") : QColor("#1565C0"));
  p.setColor(QPalette::HighlightedText, dark ? QColor("#0B1A2B") : QColor(Qt::white));
  p.setColor(QPalette::ToolTipBase, QColor("#424242"));
  p.setColor(QPalette::ToolTipText, Qt::white);
  p.setColor(QPalette::Link, dark ? QColor("#90CAF9") : QColor("#0D47A1"));
  p.setColor(QPalette::PlaceholderText, dark ? QColor("#B0BEC5") : QColor("#455A64"));
  // Colours set without a group hold for active, inactive and disabled widgets alike, so the
  // disabled exceptions have to come after them; set earlier, they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::WindowText, dark ? QColor("#9E9E9E") : QColor("#616161"));
  p.setColor(QPalette::Disabled, QPalette::Text, dark ? QColor("#9E9E9E") : QColor("#616161"));
  // A button that cannot be pressed yet (the file dialog's "Openen" before a choice) is grey,
  // and its text still readable.
  p.setColor(QPalette::Disabled, QPalette::Button, dark ? QColor("#424242") : QColor("#E0E0E0"));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, dark ? QColor("#E0E0E0") : QColor("#595959"));
  return p;
}

// Takes palette() and then changes the button fill and its text together: the neutral fill with
// the old text would be unreadable, white on #E0E0E0 in the light theme.
QPalette HomePageLook::dialogPalette(bool dark) {
  QPalette p = palette(dark);
  p.setColor(QPalette::Button, dark ? QColor("#37474F") : QColor("#E0E0E0"));
  p.setColor(QPalette::ButtonText, dark ? QColor("#ECEFF1") : QColor("#212121"));
  return p;
}

QString HomePageLook::styleSheet() const {
  // name() gives "#rrggbb" without alpha. It holds no percent sign, so a colour already filled in
  // is not taken for a place number by a later arg call.
  auto c = [](const QColor& color) { return color.name(); };
  const QString disabledText = dark ? "#9E9E9E" : "#616161";
  const QString disabledFill = dark ? "#424242" : "#E0E0E0";
  // Places follow the order of the arguments: the first arg call fills %1 to %9, the second %10 to
  // %19, the last %20. A new colour goes at the end as %21; put in between, it shifts all that
  // follow. A thicker button border takes its pixel from the padding, 1 + 6 = 2 + 5 and 1 + 14 = 2
  // + 13, so the button keeps its size. The links' own focus padding must stay below the general
  // focus rule, which would else widen them.
  return QStringLiteral(
             "QLabel#topBar { background: %1; color: %2; font-size: 20px; }"
             "QLabel#topBar[compact=\"true\"] { font-size: 18px; }"
             // Outlined buttons: "Kies een werkmap…", "Details", "Toch vervangen", "Blad … gebruiken".
             "QPushButton#choose, QPushButton#detailsButton, QPushButton#replace, QPushButton[sheetChoice=\"true\"] {"
             " background: %3; color: %4; border: 1px solid %4; border-radius: 4px;"
             " padding: 6px 14px; }"
             "QPushButton#choose[isDefault=\"true\"] { background: %5; color: %6; border-color: %5; }"
             "QPushButton#choose:hover, QPushButton#detailsButton:hover, QPushButton#replace:hover,"
             " QPushButton[sheetChoice=\"true\"]:hover"
             " { border-width: 2px; padding: 5px 13px; }"
             "QPushButton#choose:disabled { background: %3; color: %7; border-color: %7; }"
             // Stoppen: filled, clearly pressable.
             "QPushButton#stop { background: %8; color: %9; border: 1px solid %8; border-radius: 4px;"
             " padding: 6px 14px; font-weight: bold; }"
             "QPushButton#stop:disabled { background: %10; color: %7; border-color: %10; }"
             // Links to the files: text buttons.
             "QPushButton[link=\"true\"] { background: transparent; color: %4; border: 2px solid transparent;"
             " border-radius: 3px; padding: 2px 4px; text-decoration: underline; }"
             // The focus ring, two pixels wide, on every control that takes the focus.
             "QPushButton:focus, QPushButton[link=\"true\"]:focus { border: 2px solid %11; padding: 5px 13px; }"
             "QPushButton[link=\"true\"]:focus { padding: 2px 4px; }"
             "QTableView#packingList:focus { border: 2px solid %11; }"
             // On a filled button a ring of the fill's own hue would not be seen: the text's.
             "QPushButton#choose[isDefault=\"true\"]:focus, QPushButton#stop:focus { border: 2px solid %20; }"
             "QToolButton#increment { background: %19; border: 2px solid %19; }"
             "QToolButton#increment:focus { border: 3px solid %20; }"
             "QLabel#listCaption, QLabel#findCount { color: %12; }"
             "QLabel#openFailed[tone=\"busy\"] { color: %12; }"
             "QToolButton#increment:disabled { background: %10; border-color: %10; }"
             "QLabel#workbookFolder { color: %12; }"
             "QLabel#status[tone=\"ok\"] { color: %13; font-weight: bold; }"
             "QLabel#status[tone=\"warning\"] { color: %14; font-weight: bold; }"
             "QLabel#status[tone=\"error\"] { color: %15; font-weight: bold; }"
             "QLabel#status[tone=\"stopped\"] { color: %16; font-weight: bold; }"
             "QLabel#openFailed { color: %15; }"
             "QHeaderView::section { background: %17; color: %18;"
             " border: 1px solid #BDBDBD; padding: 3px 6px; }")
      .arg(c(bar), c(barText), c(window), c(link), c(accent), c(accentText), disabledText,
           c(stop), c(stopText))
      .arg(disabledFill, c(focus), c(muted), c(ok), c(warning), c(error), c(stopped),
           c(heading), c(headingText), c(plus))
      .arg(c(text));
}

// The ring moves nothing here either: goOn has its 2px border from the start and only changes its
// colour, stopAndClose goes from 1 + 6 to 2 + 5 pixels.
QString HomePageLook::questionStyleSheet() const {
  auto c = [](const QColor& color) { return color.name(); };
  return QStringLiteral(
             "QPushButton#goOn { background: %1; color: %2; border: 2px solid %1; border-radius: 4px;"
             " padding: 6px 14px; font-weight: bold; }"
             "QPushButton#goOn:focus { border-color: %3; }"
             "QPushButton#stopAndClose { background: %4; color: %5; border: 1px solid %5;"
             " border-radius: 4px; padding: 6px 14px; }"
             "QPushButton#stopAndClose:focus { border: 2px solid %6; padding: 5px 13px; }")
      .arg(c(accent), c(accentText), c(text), c(window), c(error), c(focus));
}

// The plus sign is white by a literal, as the look has no field for it. Links and outlined buttons
// share their colours but are listed apart, so that a poor pair can be named by its use.
std::vector<HomePageLook::Pair> HomePageLook::textPairs() const {
  return {
      {"text", text, window},
      {"folder", muted, window},
      {"title", barText, bar},
      {"default button", accentText, accent},
      {"outlined button", link, window},
      {"link", link, window},
      {"Stoppen", stopText, stop},
      {"done", ok, window},
      {"warning", warning, window},
      {"failure", error, window},
      {"stopped", stopped, window},
      {"list heading", headingText, heading},
      {"+ sign", Qt::white, plus},
      {"package row", packageText, package},
  };
}

namespace {

// Relative luminance as WCAG defines it: each channel is taken out of its sRGB curve and weighted.
// The weights add up to 1, so black gives 0 and white 1. Alpha is not looked at.
double luminance(const QColor& color) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = color.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
         0.0722 * channel(rgb.blueF());
}

}  // namespace

double HomePageLook::contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace duvo
