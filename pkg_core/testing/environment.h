#pragma once

// Test helpers: set and remove environment variables, and have the C library reread TZ, the
// same way on POSIX systems and on Windows.

#include <cstdlib>
#include <ctime>
#include <string>

#include "pkg_core/platform/utf8_paths.h"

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
  ::_wputenv_s(wideFromUtf8(name).c_str(), wideFromUtf8(value).c_str());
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
