#pragma once

#include <memory>

#include "pkg_local_services/detail/tool_service.h"
#include "pkg_local_services/export.h"

namespace duvo {

/// The Poppler PDF-to-text tool, pdftotext.
class DUVO_LOCAL_SERVICES_EXPORT PdfToTextService : public detail::ToolService {
 public:
  /// The process-wide instance, on the real platform, made on first use.
  static PdfToTextService& instance();
  /// A fresh instance on the given platform (tests, embedding).
  static std::unique_ptr<PdfToTextService> create(Platform& platform);

 private:
  explicit PdfToTextService(Platform& platform);
  static std::unique_ptr<PdfToTextService> _singleton;
};

}  // namespace duvo
