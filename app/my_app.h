#pragma once

#include <QApplication>
#include <QString>

namespace duvo {

/// The application root: its title, a blue colour theme and English (United States) as the
/// only locale.
struct MyApp {
  static inline const QString kTitle = QStringLiteral("DUVO - pakkettenlijst");

  /// Applies title, theme and locale to the running application.
  static void apply(QApplication& app);
};

}  // namespace duvo
