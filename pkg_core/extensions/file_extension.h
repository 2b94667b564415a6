#pragma once

#include <string>
#include <string_view>
#include "pkg_core/export.h"

namespace duvo {

/// The path separator of the platform this program was built for: "\\" on Windows, else "/".
DUVO_CORE_EXPORT std::string_view platformPathSeparator();

/// Pure operations on file paths; none of them touches the file system.
/// Each takes the platform separator as its last argument so that the behaviour of
/// another platform can be exercised anywhere (tests pass "\\" to act as Windows).
struct DUVO_CORE_EXPORT FileExtension {
  /// "\\" when the path holds a backslash and the platform does not use it, else "/" when the
  /// path holds a slash and the platform does not use it, else the platform separator.
  static std::string getPathSeparator(std::string_view path,
                                      std::string_view platformSep = platformPathSeparator());
  /// Last component of the path ("" when the path ends with its separator).
  static std::string getName(std::string_view path,
                             std::string_view platformSep = platformPathSeparator());
  /// Text after the last "." of the name, case kept; "" without a dot.
  static std::string getExtension(std::string_view path,
                                  std::string_view platformSep = platformPathSeparator());
  /// The name with its last extension replaced, placed in the path's parent folder
  /// ("." for a bare name): "/tmp/out/a.html" + "ods" gives "/tmp/out/a.ods".
  static std::string changeExtension(std::string_view path, std::string_view extension,
                                     std::string_view platformSep = platformPathSeparator());
  /// directory + platform separator + path, with nothing removed or normalised.
  static std::string withParent(std::string_view path, std::string_view directory,
                                std::string_view platformSep = platformPathSeparator());
  /// Parent folder as the file layer sees it: up to the last separator, the root for a file
  /// directly under it, "." for a bare name.
  static std::string parentOf(std::string_view path,
                              std::string_view platformSep = platformPathSeparator());
  /// The last part of a path as the file layer sees it: after the last separator of the
  /// platform (either on Windows), so that "a\\b" is one name elsewhere.
  static std::string nameOf(std::string_view path,
                            std::string_view platformSep = platformPathSeparator());
};

}  // namespace duvo
