#pragma once

#include <atomic>
#include <memory>
#include "pkg_core/export.h"

namespace duvo {

/// What a worker looks at to learn that it is asked to stop. A default token is never
/// stopped. (std::stop_token in spirit; the standard one is not in every library the tool is
/// built with.)
class DUVO_CORE_EXPORT StopToken {
 public:
  StopToken() = default;
  bool stopPossible() const { return _flag != nullptr; }
  bool stopRequested() const { return _flag != nullptr && _flag->load(); }

 private:
  friend class StopSource;
  explicit StopToken(std::shared_ptr<const std::atomic<bool>> flag) : _flag(std::move(flag)) {}
  std::shared_ptr<const std::atomic<bool>> _flag;
};

/// Who asks to stop: every token it gave sees the request, from any thread.
class DUVO_CORE_EXPORT StopSource {
 public:
  void requestStop() { _flag->store(true); }
  bool stopRequested() const { return _flag->load(); }
  StopToken token() const { return StopToken(_flag); }

 private:
  std::shared_ptr<std::atomic<bool>> _flag = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace duvo
