#pragma once

#include <memory>

#include "pkg_local_services/detail/tool_service.h"
#include "pkg_local_services/export.h"

namespace duvo {

/// The ImageMagick converter that turns PDF pages into images.
class DUVO_LOCAL_SERVICES_EXPORT PdfToJpgService : public detail::ToolService {
 public:
  /// The process-wide instance, on the real platform, made on first use.
  static PdfToJpgService& instance();
  /// A fresh instance on the given platform (tests, embedding).
  static std::unique_ptr<PdfToJpgService> create(Platform& platform);

 private:
  explicit PdfToJpgService(Platform& platform);
  static std::unique_ptr<PdfToJpgService> _singleton;
};

}  // namespace duvo
