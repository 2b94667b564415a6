#pragma once

#include <stdexcept>
#include <string>
#include "pkg_local_services/export.h"

namespace duvo {

/// A conversion that gave no copy. The message names the copy and why, in LibreOffice's own
/// words where it gave any: "LibreOffice did not write /out/vorn.ods: Error: source file could
/// not be loaded".
class DUVO_LOCAL_SERVICES_EXPORT ConversionError : public std::runtime_error {
 public:
  enum class Kind {
    failed,    ///< LibreOffice ended without writing the copy (or could not be started)
    timedOut,  ///< it was still at work at the time limit and was ended
    stopped,   ///< the caller asked to stop, and it was ended
    noSpace,   ///< the disk it was to write on is full
  };

  ConversionError(Kind kind, std::string copy, std::string reason, std::string message)
      : std::runtime_error(std::move(message)),
        kind(kind),
        copy(std::move(copy)),
        reason(std::move(reason)) {}

  Kind kind;
  std::string copy;    ///< the path the copy was to have
  std::string reason;  ///< why, without the copy's name ("" when LibreOffice said nothing)
};

}  // namespace duvo
