#pragma once

// Test helpers: set and remove environment variables, and have the C library reread TZ, the
// same way on POSIX systems and on Windows.

#include <cstdlib>
#include <ctime>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace duvo::testing {

inline void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

/// Sets a variable to UTF-8 text; on Windows through the wide API, so that letters outside the
/// ANSI code page stay as they are.
inline void setEnvUtf8(const std::string& name, const std::string& value) {
#ifdef _WIN32
  auto wide = [](const std::string& text) {
    std::wstring out(text.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(),
                                        static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return out;
  };
  ::_wputenv_s(wide(name).c_str(), wide(value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetEnv(const std::string& name) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), "");
#else
  ::unsetenv(name.c_str());
#endif
}

inline void rereadZone() {
#ifdef _WIN32
  ::_tzset();
#else
  ::tzset();
#endif
}

}  // namespace duvo::testing
