#pragma once
// What the tests of a run share: a scratch folder, a workbook, last week's files, and a
// LibreOffice stand-in.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pkg_core/platform/platform.h"
#include "pkg_core/testing/fake_platform.h"
#include "pkg_core/testing/scratch_folder.h"

namespace duvo {

namespace fs = std::filesystem;

struct Folder : testing::ScratchFolder {
  Folder() : ScratchFolder("duvo-run-") {}
};

// A sheet row of `width` cells with the marker in A, and the given cells set.
inline std::vector<std::string> row(const std::string& marker, std::map<int, std::string> cells = {},
                                    std::size_t width = 21) {
  std::vector<std::string> r(width);
  r[0] = marker;
  for (auto& [i, text] : cells) r[static_cast<std::size_t>(i)] = text;
  return r;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, hidden ones included, but for the lock that Windows keeps of a run's
// folder.
inline std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name != ".duvo-folder.lock") names.insert(name);
  }
  return names;
}

// The copies a LibreOffice command line asks for: one "--convert-to", or both from the
// macro that makes a list's copies; none for a first start that only makes the profile.
inline std::vector<std::string> copiesAskedFor(const std::vector<std::string>& args) {
  const auto to = std::find(args.begin(), args.end(), "--convert-to");
  if (to != args.end() && to + 1 != args.end()) return {*(to + 1)};
  for (const std::string& arg : args) {
    if (arg.starts_with("macro:///")) return {"ods", "xlsx"};
  }
  return {};
}

// A LibreOffice stand-in: writes the listed copies (content by extension) into the working
// directory, and says on its error output what the real one says when it cannot save.
struct ScriptedOffice : testing::FakePlatform {
  std::map<std::string, std::string> writes;  ///< extension -> bytes of the copy it writes
  ScriptedOffice() {
    executables = {"/usr/bin/soffice"};
#ifdef _WIN32
    // The run's paths are this system's: so are the stand-in's.
    osKind = OsKind::windowsOs;
    separator = "\\";
    files = {"C:\\Program Files\\LibreOffice\\program\\soffice.exe"};
#endif
    nextResult.err =
        "Warning: failed to launch javaldx - java may not function correctly\n"
        "Error: Please verify input parameters... (SfxBaseModel::impl_store failed)\n"
        "Warning: font cache\n";
  }
  // The workbooks it reads and the copies it writes are real files.
  std::optional<FileStamp> fileStamp(const std::string& path) const override {
    return realPlatform().fileStamp(path);
  }
  std::optional<std::string> readFileStart(const std::string& path, std::size_t maxBytes) const override {
    return realPlatform().readFileStart(path, maxBytes);
  }
  std::string readWholeFile(const std::string& path) const override {
    return realPlatform().readWholeFile(path);
  }
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workingDirectory) override {
    for (const std::string& extension : copiesAskedFor(args)) {
      if (auto it = writes.find(extension); it != writes.end()) {
        std::ofstream(fs::path(workingDirectory) / ("vorn." + extension), std::ios::binary)
            << it->second;
      }
    }
    return FakePlatform::run(program, args, workingDirectory);
  }
};

#ifdef _WIN32
inline const std::string kSeparator = "\\";
#else
inline const std::string kSeparator = "/";
#endif

inline const char* kPlan =
    "Type,Week\npakket,x,,,,,,,Doos 1,,,,,,,,,,,t\ninhoud,,,,,,,,,,Poster,,,,,2,,,,,t\n";

// Last week's three files, to be replaced all together or not at all.
inline void lastWeek(const fs::path& folder) {
  for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"}) {
    std::ofstream(folder / name) << "last week's " << name;
  }
}

}  // namespace duvo
