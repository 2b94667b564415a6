#include "app/my_home_page.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <iostream>

namespace duvo {

namespace {

constexpr int kButtonSize = 56;
constexpr int kButtonMargin = 16;

QIcon plusIcon() {
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(24, 12, 24, 36);
  painter.drawLine(12, 24, 36, 24);
  return QIcon(pixmap);
}

}  // namespace

MyHomePage::MyHomePage(const QString& title, std::unique_ptr<MyHomePageState> state,
                       QWidget* parent)
    : QMainWindow(parent), _state(state ? std::move(state) : std::make_unique<MyHomePageState>()) {
  setWindowTitle(title);
  resize(480, 640);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _title = new QLabel(title, central);
  _title->setObjectName("topBar");
  _title->setStyleSheet(
      "QLabel#topBar { background: #2196F3; color: white; font-size: 20px; padding: 16px; }");
  layout->addWidget(_title);

  _body = new QLabel(QStringLiteral("Klik op de plus button en ga."), central);
  _body->setAlignment(Qt::AlignCenter);
  layout->addWidget(_body, 1);
  setCentralWidget(central);

  _button = new QToolButton(central);
  _button->setObjectName("increment");
  _button->setToolTip(QStringLiteral("Increment"));
  _button->setIcon(plusIcon());
  _button->setIconSize(QSize(28, 28));
  _button->setFixedSize(kButtonSize, kButtonSize);
  _button->setCursor(Qt::PointingHandCursor);
  _button->setStyleSheet(QString("QToolButton#increment { background: #2196F3; border: none; "
                                 "border-radius: %1px; }"
                                 "QToolButton#increment:hover { background: #1E88E5; }"
                                 "QToolButton#increment:pressed { background: #1565C0; }")
                             .arg(kButtonSize / 2));
  connect(_button, &QToolButton::clicked, this, &MyHomePage::_onPressed);
  _placeButton();
}

void MyHomePage::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  _placeButton();
}

void MyHomePage::_placeButton() {
  QWidget* area = centralWidget();
  _button->move(area->width() - kButtonSize - kButtonMargin,
                area->height() - kButtonSize - kButtonMargin);
  _button->raise();
}

void MyHomePage::_onPressed() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    _state->_readdata();
  } catch (const std::exception& e) {
    std::cerr << "Unhandled exception:\n" << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Unhandled exception of unknown type" << std::endl;
  }
  QApplication::restoreOverrideCursor();
}

}  // namespace duvo
