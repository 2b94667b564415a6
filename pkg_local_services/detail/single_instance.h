#pragma once

#include <memory>
#include <mutex>

namespace duvo::detail {

/// A service's process-wide instance, made by `make` on first use; threads that ask at once
/// get the same one.
template <class Service, class Make>
Service& instanceOf(std::unique_ptr<Service>& singleton, Make make) {
  static std::mutex making;
  std::lock_guard lock(making);
  if (!singleton) singleton = make();
  return *singleton;
}

}  // namespace duvo::detail
