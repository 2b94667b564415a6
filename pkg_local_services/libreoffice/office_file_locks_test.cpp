#include "pkg_local_services/libreoffice/office_file_locks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "pkg_core/platform/real_platform.h"
#include "pkg_core/testing/scratch_folder.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Lock files as a colleague may plant them in a shared folder: a link to a file of the
// runner's is a lock whose content is not read, a fifo is a lock that holds nothing up; a
// real lock says who has the file open.
TEST(OfficeFileLocks, ThroughTheOpenFolderNothingIsFollowedOrWaitedOn) {
  const testing::ScratchFolder shared("duvo-locks-");
  const testing::ScratchFolder home("duvo-private-");
  std::ofstream(home.path / "salaris.txt") << "U,Geheim Salaris 2025,line2,01.01.2027 09:00,file:///x;";
  std::ofstream(shared.path / ".~lock.vorn.ods#") << "U,Jan Jansen,kantoor-3,16.12.2026 09:12,file:///home/jan;";
  fs::create_symlink(home.path / "salaris.txt", shared.path / ".~lock.vorn.xlsx#");
  ASSERT_EQ(::mkfifo((shared.path / ".~lock.vorn.html#").c_str(), 0600), 0);
  RealPlatform platform;
  std::unique_ptr<OpenFolder> folder = platform.openFolder(shared.path.string());
  auto locksOf = [&](const std::string& name) {
    return std::async(std::launch::async, [&, name] { return officeLocksOf(*folder, name, "/"); });
  };
  auto html = locksOf("vorn.html");
  ASSERT_EQ(html.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "waited on a fifo";
  ASSERT_EQ(html.get().size(), 1u);
  const std::vector<OfficeFileLock> xlsx = locksOf("vorn.xlsx").get();
  ASSERT_EQ(xlsx.size(), 1u);
  EXPECT_EQ(xlsx[0].user, "");
  EXPECT_EQ(xlsx[0].host, "");
  const std::vector<OfficeFileLock> ods = locksOf("vorn.ods").get();
  ASSERT_EQ(ods.size(), 1u);
  EXPECT_EQ(ods[0].user, "Jan Jansen");
  EXPECT_EQ(ods[0].host, "kantoor-3");
  EXPECT_EQ(ods[0].lockPath, shared.path.string() + "/.~lock.vorn.ods#");
  // Removing the link removes the link, not what it points at; a lock changed since stays.
  EXPECT_TRUE(removeOfficeLock(*folder, xlsx[0]));
  EXPECT_FALSE(fs::is_symlink(shared.path / ".~lock.vorn.xlsx#"));
  EXPECT_TRUE(fs::exists(home.path / "salaris.txt"));
  std::ofstream(shared.path / ".~lock.vorn.ods#", std::ios::app) << "opnieuw geopend";
  EXPECT_FALSE(removeOfficeLock(*folder, ods[0]));
  EXPECT_TRUE(fs::exists(shared.path / ".~lock.vorn.ods#"));
}
#endif

}  // namespace
}  // namespace duvo
