#pragma once

// Test helper: runs a shell command line and collects what it prints (both streams).

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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

/// The heights, in points, that openpyxl (run by `python`) reads for rows 1 to `rows` of the
/// first sheet of an xlsx; fewer when it cannot read them, what it printed then in `said`.
inline std::vector<double> xlsxRowHeights(const std::string& python, const std::string& xlsx, int rows,
                                          std::string* said = nullptr) {
  const CommandResult run = runCommand(
      python + " -c 'import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]; "
      "print(\" \".join(str(ws.row_dimensions[r].height) for r in range(1, int(sys.argv[2]) + 1)))' '" +
      xlsx + "' " + std::to_string(rows));
  if (said != nullptr) *said = run.out;
  std::istringstream read(run.out);
  std::vector<double> heights;
  for (double h = 0; read >> h;) heights.push_back(h);
  return heights;
}

}  // namespace duvo::testing
