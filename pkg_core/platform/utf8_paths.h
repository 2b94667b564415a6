#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include "pkg_core/export.h"

namespace duvo {

/// A path given as UTF-8 text, as every path of this system is. On Windows a plain
/// std::string would be read in the ANSI code page, so a name such as "Crème.xlsx" would not
/// be found.
DUVO_CORE_EXPORT std::filesystem::path pathFromUtf8(const std::string& utf8);
/// A path as UTF-8 text (fs::path::string() would give the ANSI code page on Windows).
DUVO_CORE_EXPORT std::string utf8FromPath(const std::filesystem::path& path);

#ifdef _WIN32
/// UTF-8 text as UTF-16 for the wide Windows API, and back.
DUVO_CORE_EXPORT std::wstring wideFromUtf8(std::string_view utf8);
DUVO_CORE_EXPORT std::string utf8FromWide(std::wstring_view wide);
#endif

/// The program's arguments as UTF-8: argv itself on POSIX systems, the wide command line on
/// Windows (whose argv holds the ANSI code page). Call from main with its argc and argv.
DUVO_CORE_EXPORT std::vector<std::string> utf8Arguments(int argc, char** argv);

/// Standard output and error take bytes as written: no CR is put before LF on Windows, so
/// tools print the same bytes everywhere.
DUVO_CORE_EXPORT void binaryStandardStreams();

}  // namespace duvo
