/*
 * Gives each service value its qualified name through a switch with one case per enumerator.
 */
#include "pkg_local_services/enums/local_service.h"

namespace duvo {

std::string toString(LocalService service) {
  switch (service) {
    case LocalService::crashService:
      return "LocalService.crashService";
    case LocalService::pdfToPng:
      return "LocalService.pdfToPng";
    case LocalService::pdfToJpg:
      return "LocalService.pdfToJpg";
    case LocalService::pdfToText:
      return "LocalService.pdfToText";
    case LocalService::pdfInfo:
      return "LocalService.pdfInfo";
    case LocalService::sqlQuery:
      return "LocalService.sqlQuery";
    case LocalService::spreadsheet:
      return "LocalService.spreadsheet";
    case LocalService::kalvoraMount:
      return "LocalService.kalvoraMount";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer, so that the
  // function still returns text.
  return "LocalService.unknown";
}

}  // namespace duvo
