#pragma once

// Test helper: runs a shell command line and collects what it prints (both streams).

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <array>
#include <cstdio>
#include <string>

namespace duvo::testing {

struct CommandResult {
  int status;
  std::string out;
};

inline CommandResult runCommand(const std::string& commandLine) {
#ifdef _WIN32
  FILE* pipe = _popen((commandLine + " 2>&1").c_str(), "rb");
#else
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
#endif
  std::string out;
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
#ifdef _WIN32
  return {_pclose(pipe), out};
#else
  const int status = pclose(pipe);
  return {WEXITSTATUS(status), out};
#endif
}

}  // namespace duvo::testing
