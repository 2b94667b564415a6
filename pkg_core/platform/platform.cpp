#include "pkg_core/platform/platform.h"

#include "pkg_core/platform/real_platform.h"

namespace duvo {

Platform& realPlatform() {
  static RealPlatform instance;
  return instance;
}

std::string userCacheFolder(const Platform& platform) {
  const std::string sep = platform.pathSeparator();
  const auto nonEmpty = [&](std::string_view name) -> std::optional<std::string> {
    auto value = platform.env(name);
    if (value && value->empty()) value.reset();
    return value;
  };
  switch (platform.os()) {
    case OsKind::windowsOs:
      return nonEmpty("LOCALAPPDATA").value_or("");
    case OsKind::macOs:
      if (auto home = nonEmpty("HOME")) return *home + sep + "Library" + sep + "Caches";
      return "";
    default:
      if (auto xdg = nonEmpty("XDG_CACHE_HOME")) return *xdg;
      if (auto home = nonEmpty("HOME")) return *home + sep + ".cache";
      return "";
  }
}

std::string fileUrlFromPath(const std::string& absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // A Windows path starts with its drive ("C:\..."): the URL's path is "/C:/...".
  const bool drive = absolutePath.size() >= 2 && absolutePath[1] == ':';
  if (drive) url += '/';
  for (std::size_t i = 0; i < absolutePath.size(); ++i) {
    const auto c = static_cast<unsigned char>(absolutePath[i]);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    if (unreserved || c == '/' || (drive && i == 1)) {
      url += static_cast<char>(c);
    } else if (drive && c == '\\') {
      url += '/';
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

}  // namespace duvo
