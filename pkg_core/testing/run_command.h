#pragma once

// Test helper: runs a shell command line and collects what it prints (both streams).

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace duvo::testing {

struct CommandResult {
  int status;
  std::string out;
};

inline CommandResult runCommand(const std::string& commandLine) {
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WEXITSTATUS(status), out};
}

}  // namespace duvo::testing
