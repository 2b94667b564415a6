/*
 * Resolves a bare program name to an absolute path by probing an ordered list of directories
 * through the platform interface. The caller's directories and then PATH are merged into one list
 * without repeats, and the first directory with a match wins.
 */
#include "pkg_core/platform/executable_lookup.h"

#include <algorithm>
#include <vector>

#include "pkg_core/extensions/string_extension.h"

namespace duvo {

namespace {

// Keeps empty parts, so "a::b" gives "a", "" and "b", and an empty text gives one empty part. For
// the last part `end` is npos, and substr cuts the oversized count at the end of the text.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> findExecutable(const Platform& platform, const std::string& command,
                                          const std::optional<std::string>& searchPath) {
  const bool windows = platform.os() == OsKind::windowsOs;
  const std::string sep = platform.pathSeparator();
  if (command.find(sep) != std::string::npos ||
      (windows && command.find('/') != std::string::npos)) {
    return std::nullopt;
  }

  const char listSeparator = windows ? ';' : ':';
  std::vector<std::string> directories;
  auto add = [&](const std::string& list) {
    for (auto& dir : split(list, listSeparator)) {
      if (dir.empty()) continue;
      // Directories are compared as plain text, so "/a" and "/a/" count as two. The first
      // occurrence keeps its place, which lets the caller's order win over PATH.
      if (std::find(directories.begin(), directories.end(), dir) == directories.end()) {
        directories.push_back(std::move(dir));
      }
    }
  };
  if (searchPath) add(*searchPath);
  if (auto path = platform.env("PATH")) add(*path);

  std::vector<std::string> extensions;
  if (windows) {
    if (auto pathext = platform.env("PATHEXT")) {
      for (const auto& ext : split(*pathext, ';'))
        extensions.push_back(StringExtension::toLower(ext));
    } else {
      extensions = {".exe", ".bat", ".cmd", ".com"};
    }
  }

  for (const auto& dir : directories) {
    std::string candidate = dir;
    // A directory such as "/" or "C:\" already ends with the separator and must not get a second
    // one.
    if (!candidate.ends_with(sep)) candidate += sep;
    candidate += command;
    if (windows) {
      // Extensions are the inner loop: a later extension in an early directory beats an earlier
      // extension in a later directory.
      for (const auto& ext : extensions) {
        if (platform.isFile(candidate + ext)) return platform.absolutePath(candidate + ext);
      }
      if (platform.isFile(candidate)) return platform.absolutePath(candidate);
    } else {
      candidate = platform.absolutePath(candidate);
      if (platform.isExecutableFile(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace duvo
