#pragma once

#include <exception>
#include <string>

namespace duvo {

/// A program or volume is missing; `message` tells the user how to install or mount it and is
/// also the exception's text.
class LocalServiceNotPresentException : public std::exception {
 public:
  explicit LocalServiceNotPresentException(std::string message) : message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  const std::string message;
};

}  // namespace duvo
