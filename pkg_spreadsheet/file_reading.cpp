/*
 * Keeps one process-wide pointer to the platform used for reading, null standing for the real one;
 * a ReadingThrough swaps it in and later restores what it displaced.
 */
#include "pkg_spreadsheet/file_reading.h"

#include <atomic>

namespace duvo {

namespace {

std::atomic<Platform*> replaced{nullptr};

}  // namespace

Platform& readingPlatform() {
  Platform* platform = replaced.load(std::memory_order_acquire);
  return platform != nullptr ? *platform : realPlatform();
}

ReadingThrough::ReadingThrough(Platform& platform)
    : _before(replaced.exchange(&platform, std::memory_order_acq_rel)) {}

ReadingThrough::~ReadingThrough() { replaced.store(_before, std::memory_order_release); }

}  // namespace duvo
