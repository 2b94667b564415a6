#pragma once

#include "pkg_core/platform/platform.h"
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// The platform every file the spreadsheet library reads goes through (its bytes, its first
/// bytes, what stands at its path): the real one, or the one a ReadingThrough put in its place.
DUVO_SPREADSHEET_EXPORT Platform& readingPlatform();

/// Puts `platform` in the real one's place for the library's reading, for as long as it lives
/// (for tests: workbooks that are not on any disk, files that fail to read). One at a time; it
/// must outlive the readings it serves.
class DUVO_SPREADSHEET_EXPORT ReadingThrough {
 public:
  explicit ReadingThrough(Platform& platform);
  ~ReadingThrough();
  ReadingThrough(const ReadingThrough&) = delete;
  ReadingThrough& operator=(const ReadingThrough&) = delete;

 private:
  Platform* _before;
};

}  // namespace duvo
