/*
 * Maps service values to process-wide instances and checks a list of them, turning the hints of
 * the missing ones into one exception. The short form of `require` passes serviceFor to the
 * general one, which asks the services in list order, gathers their hints in a buffer and drops
 * repeated lines at the end, so two tools from one package show their hint once.
 */
#include "pkg_local_services/local_services.h"

#include <algorithm>
#include <string>

#include "pkg_local_services/exceptions/local_service_not_present_exception.h"
#include "pkg_local_services/services/crash_service.h"
#include "pkg_local_services/services/kalvora_mount_service.h"
#include "pkg_local_services/services/pdf_info_service.h"
#include "pkg_local_services/services/pdf_to_jpg_service.h"
#include "pkg_local_services/services/pdf_to_text_service.h"
#include "pkg_local_services/services/spreadsheet_service.h"
#include "pkg_local_services/services/sql_query_service.h"

namespace duvo {

AbstractService& LocalServices::serviceFor(LocalService service) {
  switch (service) {
    case LocalService::crashService:
      return CrashService::instance();
    case LocalService::pdfToPng:
    case LocalService::pdfToJpg:
      return PdfToJpgService::instance();
    case LocalService::pdfToText:
      return PdfToTextService::instance();
    case LocalService::pdfInfo:
      return PdfInfoService::instance();
    case LocalService::sqlQuery:
      return SqlQueryService::instance();
    case LocalService::spreadsheet:
      return SpreadsheetService::instance();
    case LocalService::kalvoraMount:
      return KalvoraMountService::instance();
  }
  // Only a value outside the enumerators gets here.
  return CrashService::instance();
}

bool LocalServices::require(const std::vector<LocalService>& services) {
  return require(services, &LocalServices::serviceFor);
}

bool LocalServices::require(const std::vector<LocalService>& services,
                            const std::function<AbstractService&(LocalService)>& resolve) {
  std::string buffer;
  for (const LocalService service : services) {
    try {
      // The result is ignored on purpose of the contract: a service that answers false adds no
      // hint, and only the exception counts as missing.
      resolve(service).isPresent();
    } catch (const LocalServiceNotPresentException& e) {
      buffer += e.message + "\n\n";
    }
  }
  if (buffer.empty()) return true;

  // Each distinct line once, at its first appearance; the empty line counts as a line.
  std::vector<std::string> kept;
  // Hints A and B give the buffer "A\n\nB\n\n", whose lines are A, "", B, "", "". The first three
  // are kept and joined to "A\n\nB"; a single hint A ends as "A\n".
  std::size_t start = 0;
  while (true) {
    const std::size_t end = buffer.find('\n', start);
    std::string line =
        buffer.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (std::find(kept.begin(), kept.end(), line) == kept.end()) kept.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string message;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) message += '\n';
    message += kept[i];
  }
  throw LocalServiceNotPresentException(message);
}

}  // namespace duvo
