#pragma once

#include <QApplication>
#include <QString>

namespace duvo {

/// The application root: its title, a blue colour theme and English (United States) as the
/// only locale.
struct MyApp {
  static inline const QString kTitle = QStringLiteral("DUVO - pakkettenlijst");

  /// Applies title, theme and locale to the running application, and Qt's own translations
  /// (its dialogs' standard texts and buttons) for the user's language, else Dutch.
  static void apply(QApplication& app);
  /// The language Qt's own texts speak since `apply` ("nl", "de", ...); "" when Qt found no
  /// translation (its texts are then English).
  static QString qtLanguage();
};

}  // namespace duvo
