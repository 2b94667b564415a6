#pragma once

#include <exception>
#include <string>
#include "pkg_local_services/export.h"

namespace duvo {

/// A program or volume is missing; `message` tells the user how to install or mount it and is
/// also the exception's text.
class DUVO_LOCAL_SERVICES_EXPORT LocalServiceNotPresentException : public std::exception {
 public:
  explicit LocalServiceNotPresentException(std::string message) : message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  const std::string message;
};

}  // namespace duvo
