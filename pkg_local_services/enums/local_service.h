#pragma once

#include <string>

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
std::string toString(LocalService service);

}  // namespace duvo
