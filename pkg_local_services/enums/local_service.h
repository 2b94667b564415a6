#pragma once

#include <string>
#include "pkg_local_services/export.h"

namespace duvo {

/// The services an application can require.
enum class LocalService {
  crashService,
  pdfToPng,
  pdfToJpg,
  pdfToText,
  pdfInfo,
  sqlQuery,
  spreadsheet,
  kalvoraMount,
};

/// "LocalService.pdfInfo" and so on.
DUVO_LOCAL_SERVICES_EXPORT std::string toString(LocalService service);

}  // namespace duvo
