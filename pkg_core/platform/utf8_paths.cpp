/*
 * Converts between the UTF-8 text used throughout the program and what the system expects:
 * filesystem paths, UTF-16 and the command line. Outside Windows the bytes pass through unchanged
 * and the stream setting does nothing.
 */
#include "pkg_core/platform/utf8_paths.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// CommandLineToArgvW lives in shell32.
#include <shellapi.h>

#include <cstdio>
#endif

namespace duvo {

std::filesystem::path pathFromUtf8(const std::string& utf8) {
  // The char8_t type is what tells the path constructor that the bytes are UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#ifdef _WIN32
std::wstring wideFromUtf8(std::string_view utf8) {
  // The system call treats a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call only measures, the second fills. With an explicit length no terminator is
  // counted: "Zoë" is 4 bytes in and 3 units out.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}
#endif

std::vector<std::string> utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Null means the split failed; argv is then used as it stands. Otherwise the array is one block,
  // freed once after the copies are made.
  if (wide != nullptr) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return args;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

void binaryStandardStreams() {
#ifdef _WIN32
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace duvo
