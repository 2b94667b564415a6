#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg_core/platform/real_platform.h"

namespace duvo::testing {

/// The real platform with a stand-in for LibreOffice: "/usr/bin/soffice" is there, and every
/// program run with a time limit or a way to stop runs the shell script `script` instead, in
/// the same folder, as a real child process (ended, with what it started, as LibreOffice is).
struct StandInOffice : RealPlatform {
  explicit StandInOffice(std::string script) : script(std::move(script)) {}
  std::string script;

  bool isFile(const std::string& path) const override {
    return path == "/usr/bin/soffice" || RealPlatform::isFile(path);
  }
  bool isExecutableFile(const std::string& path) const override {
    return path == "/usr/bin/soffice" || RealPlatform::isExecutableFile(path);
  }
  using RealPlatform::runWithin;
  ProcessResult runWithin(const std::string&, const std::vector<std::string>&,
                          const std::string& workingDirectory, std::chrono::milliseconds limit,
                          StopToken stop) override {
    return RealPlatform::runWithin("/bin/sh", {"-c", script}, workingDirectory, limit, stop);
  }
  void writeErr(std::string_view) override {}
};

}  // namespace duvo::testing
