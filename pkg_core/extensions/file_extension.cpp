/*
 * Works on paths as plain text, by two rules for what parts them. getName and getExtension follow
 * getPathSeparator, which may choose a separator foreign to the platform; parentOf and nameOf heed
 * the platform's own, or either slash when it is a backslash. changeExtension takes the name by
 * the first rule and the folder by the second, then joins them with withParent.
 */
#include "pkg_core/extensions/file_extension.h"

namespace duvo {

std::string_view platformPathSeparator() {
#ifdef _WIN32
  return "\\";
#else
  return "/";
#endif
}

std::string FileExtension::getPathSeparator(std::string_view path, std::string_view platformSep) {
  // Backslashes are looked for first: with "/" as the platform's separator, "a/b\c" gives "\", and
  // getName then returns "c".
  if (path.find('\\') != std::string_view::npos && platformSep != "\\") return "\\";
  if (path.find('/') != std::string_view::npos && platformSep != "/") return "/";
  return std::string(platformSep);
}

std::string FileExtension::getName(std::string_view path, std::string_view platformSep) {
  const std::string sep = getPathSeparator(path, platformSep);
  const auto pos = path.rfind(sep);
  if (pos == std::string_view::npos) return std::string(path);
  return std::string(path.substr(pos + sep.size()));
}

std::string FileExtension::getExtension(std::string_view path, std::string_view platformSep) {
  const std::string name = getName(path, platformSep);
  const auto dot = name.rfind('.');
  // "a.tar.gz" gives "gz", "a." gives an empty text, and ".profile" gives "profile".
  if (dot == std::string::npos) return "";
  return name.substr(dot + 1);
}

std::string FileExtension::parentOf(std::string_view path, std::string_view platformSep) {
  // Windows' file layer accepts both separators; elsewhere only the platform's own counts.
  const auto pos = platformSep == "\\" ? path.find_last_of("\\/") : path.rfind(platformSep);
  if (pos == std::string_view::npos) return ".";
  // For "/a.txt" the part before the separator is empty, so the separator itself is returned as
  // the root.
  if (pos == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, pos));
}

std::string FileExtension::nameOf(std::string_view path, std::string_view platformSep) {
  const auto pos = platformSep == "\\" ? path.find_last_of("\\/") : path.rfind(platformSep);
  if (pos == std::string_view::npos) return std::string(path);
  return std::string(path.substr(pos + 1));
}

std::string FileExtension::changeExtension(std::string_view path, std::string_view extension,
                                           std::string_view platformSep) {
  const std::string name = getName(path, platformSep);
  const auto dot = name.rfind('.');
  std::string newName = dot == std::string::npos ? name : name.substr(0, dot);
  // The dot is optional in the argument: "ods" and ".ods" both turn "a.html" into "a.ods".
  if (!extension.starts_with('.')) newName += '.';
  newName += extension;
  return withParent(newName, parentOf(path, platformSep), platformSep);
}

std::string FileExtension::withParent(std::string_view path, std::string_view directory,
                                      std::string_view platformSep) {
  std::string out(directory);
  out += platformSep;
  out += path;
  return out;
}

}  // namespace duvo
