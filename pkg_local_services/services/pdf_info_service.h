#pragma once

#include <memory>

#include "pkg_local_services/detail/tool_service.h"
#include "pkg_local_services/export.h"

namespace duvo {

/// The Poppler PDF information tool, pdfinfo.
class DUVO_LOCAL_SERVICES_EXPORT PdfInfoService : public detail::ToolService {
 public:
  /// The process-wide instance, on the real platform, made on first use.
  static PdfInfoService& instance();
  /// A fresh instance on the given platform (tests, embedding).
  static std::unique_ptr<PdfInfoService> create(Platform& platform);

 private:
  explicit PdfInfoService(Platform& platform);
  static std::unique_ptr<PdfInfoService> _singleton;
};

}  // namespace duvo
