#include "pkg_local_services/services/spreadsheet_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <fstream>
#include <random>

#include "pkg_core/testing/fake_platform.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;

TEST(SpreadsheetService, CommandLineAndWorkingDirectory) {
  FakePlatform p;
  p.executables = {"/usr/bin/soffice"};
  p.environment["HOME"] = "/home/u";
  p.nextResult = {1, "convert /tmp/out/list.html\n", "warning\n"};
  auto service = SpreadsheetService::create(p);
  const std::string profile =
      "-env:UserInstallation=file:///home/u/.cache/duvo-pakkettenlijst/libreoffice/profile-1";

  EXPECT_EQ(service->toODS("/tmp/out/list.html"), "/tmp/out/list.ods");
  EXPECT_EQ(service->toXLSX("/tmp/out/list.html"), "/tmp/out/list.xlsx");
  ASSERT_EQ(p.calls.size(), 2u);
  EXPECT_EQ(p.calls[0].program, "/usr/bin/soffice");
  EXPECT_THAT(p.calls[0].args,
              ::testing::ElementsAre(profile, "--calc", "--headless", "--convert-to", "ods",
                                     "--infilter=\"csv:9,,UTF8,\"", "/tmp/out/list.html"));
  EXPECT_EQ(p.calls[0].workingDirectory, "/tmp/out");
  EXPECT_EQ(p.calls[1].args[4], "xlsx");
  EXPECT_EQ(p.calls[1].args[0], profile);  // free again once the first conversion is over
  EXPECT_EQ(p.lastLimit, std::chrono::minutes(5));
  // The suite's output is passed on as it came; its exit status is not a failure.
  EXPECT_EQ(p.out, "convert /tmp/out/list.html\nconvert /tmp/out/list.html\n");
  EXPECT_EQ(p.err, "warning\nwarning\n");
  EXPECT_EQ(service->lastRun(), p.nextResult);

  p.currentDirectory = "/home/u";
  EXPECT_EQ(service->toODS("report.final.html"), "./report.final.ods");
  EXPECT_EQ(p.calls.back().args.back(), "/home/u/report.final.html");
  EXPECT_EQ(p.calls.back().workingDirectory, ".");
  EXPECT_EQ(service->toODS("rel/x.html"), "rel/x.ods");
  EXPECT_EQ(p.calls.back().workingDirectory, "rel");
  EXPECT_EQ(p.lookups, 2);  // looked up once for all conversions
}

TEST(SpreadsheetService, EachConversionHasAProfileOfItsOwn) {
  FakePlatform p;
  p.executables = {"/usr/bin/soffice"};
  p.environment["HOME"] = "/Users/Zoë Crème";
  p.osKind = OsKind::macOs;
  auto service = SpreadsheetService::create(p);
  const std::string profiles = "/Users/Zoë Crème/Library/Caches/duvo-pakkettenlijst/libreoffice";
  EXPECT_EQ(service->profilesFolder(), profiles);
  // A profile in use (by another conversion or another program of ours) is passed over.
  const auto busy = p.tryLockFile(profiles + "/profile-1.lock");
  service->setTimeLimit(std::chrono::seconds(3));
  const auto conversion = service->convert("/in/Prüfung wk 21.xls", "xlsx", "/tmp/werk map");
  EXPECT_EQ(conversion.output, "/tmp/werk map/Prüfung wk 21.xlsx");
  EXPECT_THAT(p.calls.back().args,
              ::testing::ElementsAre("-env:UserInstallation=file:///Users/Zo%C3%AB%20Cr%C3%A8me/"
                                     "Library/Caches/duvo-pakkettenlijst/libreoffice/profile-2",
                                     "--calc", "--headless", "--convert-to", "xlsx", "--outdir",
                                     "/tmp/werk map", "/in/Prüfung wk 21.xls"));
  EXPECT_EQ(p.calls.back().workingDirectory, "/tmp/werk map");
  EXPECT_EQ(p.lastLimit, std::chrono::seconds(3));
  EXPECT_TRUE(p.directories.count(profiles));
  EXPECT_TRUE(service->lastRun() == ProcessResult{});  // `convert` leaves it alone

  // Two conversions at once never share a profile.
  struct Overlapping : FakePlatform {
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& wd) override {
      std::unique_lock lock(m);
      ++inside;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= 2; });
      lock.unlock();
      return FakePlatform::run(program, args, wd);
    }
  } both;
  both.executables = {"/usr/bin/soffice"};
  both.environment["HOME"] = "/home/u";
  auto shared = SpreadsheetService::create(both);
  auto first = std::async(std::launch::async, [&] { return shared->convert("/o/v.html", "ods"); });
  shared->convert("/o/v.html", "xlsx");
  first.get();
  ASSERT_EQ(both.calls.size(), 2u);
  EXPECT_EQ(both.inside, 2);
  EXPECT_NE(both.calls[0].args[0], both.calls[1].args[0]);
  EXPECT_TRUE(both.locks->held.empty());  // both profiles free again

  // Without any cache folder a conversion gets a temporary profile, removed afterwards.
  p.environment.clear();
  service->toODS("/tmp/a.html");
  EXPECT_EQ(p.calls.back().args[0], "-env:UserInstallation=file:///tmp/duvo-libreoffice-1");
  EXPECT_THAT(p.removed, ::testing::ElementsAre("/tmp/duvo-libreoffice-1"));
}

TEST(SpreadsheetService, MissingSuiteRunsNothing) {
  FakePlatform p;
  auto service = SpreadsheetService::create(p);
  EXPECT_THROW(service->toODS("/tmp/a.html"), LocalServiceNotPresentException);
  EXPECT_TRUE(p.calls.empty());
}

TEST(SpreadsheetService, RealConversionKeepsTheTexts) {
  auto& service = SpreadsheetService::instance();
#ifdef _WIN32
  // Windows builds are tested under Wine, where no office suite is installed.
  try {
    service.isPresent();
  } catch (const LocalServiceNotPresentException& e) {
    GTEST_SKIP() << e.what();
  }
#endif
  if (!service.isPresent()) GTEST_SKIP() << "soffice found but not a file";
  const fs::path dir =
      fs::temp_directory_path() / ("duvo-convert-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path html = dir / "lijst.html";
  std::ofstream(html) << "<table border=1>\n<tr><td>Crème brûlée</td><td>Één</td></tr>\n"
                         "<tr bgcolor=\"orange\"><td>Affiche &lt;A2&gt; &amp; "
                         "poster</td><td>ß</td></tr>\n</table>\n";
  const std::string ods = service.toODS(html.string());
  const std::string xlsx = service.toXLSX(html.string());
  EXPECT_EQ(ods, (dir / "lijst.ods").string());
  for (const std::string& copy : {ods, xlsx}) {
    SCOPED_TRACE(copy);
    Spreadsheet book{copy};
    book.read().get();
    const auto sheet = book.getFirstSheet();
    EXPECT_EQ(sheet->data, (Sheet::Rows{{"Crème brûlée", "Één"}, {"Affiche <A2> & poster", "ß"}}));
    EXPECT_EQ(sheet->style[1][0].backgroundColor, "FFFFA500");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace duvo
