#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QToolButton>
#include <memory>

#include "app/my_home_page_state.h"

namespace duvo {

/// The home screen: a top bar with the title, one centred line of text and a round "+"
/// button at the lower right; each press is one packing-list run. The screen never changes.
class MyHomePage : public QMainWindow {
  Q_OBJECT

 public:
  /// Without a state, the state for the fixed sheets folder is made.
  explicit MyHomePage(const QString& title, std::unique_ptr<MyHomePageState> state = nullptr,
                      QWidget* parent = nullptr);

  QToolButton* button() const { return _button; }
  QLabel* titleLabel() const { return _title; }
  QLabel* bodyLabel() const { return _body; }
  MyHomePageState& state() { return *_state; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  /// One run. Nothing may leave a Qt slot: a failure is reported on standard error as an
  /// unhandled error and the window carries on.
  void _onPressed();
  void _placeButton();

  std::unique_ptr<MyHomePageState> _state;
  QLabel* _title;
  QLabel* _body;
  QToolButton* _button;
};

}  // namespace duvo
