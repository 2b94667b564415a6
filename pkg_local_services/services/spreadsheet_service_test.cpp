#include "pkg_local_services/services/spreadsheet_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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
  p.nextResult = {1, "convert /tmp/out/list.html\n", "warning\n"};
  auto service = SpreadsheetService::create(p);

  EXPECT_EQ(service->toODS("/tmp/out/list.html"), "/tmp/out/list.ods");
  EXPECT_EQ(service->toXLSX("/tmp/out/list.html"), "/tmp/out/list.xlsx");
  ASSERT_EQ(p.calls.size(), 2u);
  EXPECT_EQ(p.calls[0].program, "/usr/bin/soffice");
  EXPECT_THAT(p.calls[0].args,
              ::testing::ElementsAre("--calc", "--headless", "--convert-to", "ods",
                                     "--infilter=\"csv:9,,UTF8,\"", "/tmp/out/list.html"));
  EXPECT_EQ(p.calls[0].workingDirectory, "/tmp/out");
  EXPECT_EQ(p.calls[1].args[3], "xlsx");
  // The suite's output is passed on as it came; its exit status is not a failure.
  EXPECT_EQ(p.out, "convert /tmp/out/list.html\nconvert /tmp/out/list.html\n");
  EXPECT_EQ(p.err, "warning\nwarning\n");

  p.currentDirectory = "/home/u";
  EXPECT_EQ(service->toODS("report.final.html"), "./report.final.ods");
  EXPECT_EQ(p.calls.back().args.back(), "/home/u/report.final.html");
  EXPECT_EQ(p.calls.back().workingDirectory, ".");
  EXPECT_EQ(service->toODS("rel/x.html"), "rel/x.ods");
  EXPECT_EQ(p.calls.back().workingDirectory, "rel");
  EXPECT_EQ(p.lookups, 2);  // looked up once for all conversions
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
