/*
 * Runs tests against an installed LibreOffice, skipping them where there is none. XDG_CACHE_HOME
 * points at a scratch cache during a test, so profiles are looked up and counted there, not in the
 * user's own cache.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pkg_core/testing/environment.h"
#include "pkg_core/testing/scratch_folder.h"

namespace duvo {

#ifndef _WIN32
// The real LibreOffice with a profile of its own that is damaged or killed: the conversion
// heals it and writes the copy.
class RealProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
    // Copied before the variable changes, as getenv's pointer may not survive that; nullopt means
    // it was unset.
    saved = std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME"))
                                          : std::nullopt;
    testing::setEnv("XDG_CACHE_HOME", cache.path.string());
    std::ofstream(work.path / "lijst.html") << "<table><tr><td>Één</td></tr></table>\n";
  }
  void TearDown() override {
    if (saved) testing::setEnv("XDG_CACHE_HOME", *saved);
    else testing::unsetEnv("XDG_CACHE_HOME");
  }
  std::filesystem::path profile(int n) const {
    return cache.path / "duvo-pakkettenlijst" / "libreoffice" / ("profile-" + std::to_string(n));
  }
  int setAside() const {
    int count = 0;
    // Throws while the folder does not exist, so count only once it is made. The dot in the prefix
    // keeps profile-10 out.
    for (const auto& e : std::filesystem::directory_iterator(profile(1).parent_path()))
      count += e.path().filename().string().starts_with("profile-1.broken-");
    return count;
  }
  testing::ScratchFolder cache{"duvo-cache-"};
  testing::ScratchFolder work{"duvo-heal-"};
  std::optional<std::string> saved;
};

#endif

}  // namespace duvo
