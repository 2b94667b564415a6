// The window, driven offscreen.
#include "app/my_home_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/my_app.h"
#include "app/startup.h"
#include "pkg_core/testing/fake_platform.h"
#include "pkg_local_services/services/spreadsheet_service.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;

const fs::path kExample = fs::path(DUVO_EXAMPLES) / MyHomePageState::kWorkbookName;

struct SheetsFolder {
  fs::path path =
      fs::temp_directory_path() / ("duvo-window-" + std::to_string(std::random_device{}()));
  ~SheetsFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void create() {
    fs::create_directories(path);
    fs::copy_file(kExample, path / MyHomePageState::kWorkbookName,
                  fs::copy_options::overwrite_existing);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HomePage, ShowsTitleTextAndButton) {
  MyHomePage page(MyApp::kTitle);
  page.show();
  EXPECT_EQ(page.windowTitle(), "DUVO - pakkettenlijst");
  EXPECT_EQ(page.titleLabel()->text(), "DUVO - pakkettenlijst");
  EXPECT_EQ(page.bodyLabel()->text(), "Klik op de plus button en ga.");
  EXPECT_EQ(page.bodyLabel()->alignment(), Qt::AlignCenter);
  EXPECT_EQ(page.button()->toolTip(), "Increment");
  EXPECT_TRUE(page.button()->isEnabled());
  EXPECT_FALSE(page.button()->icon().isNull());
  // Lower right of the window, square (round by its style).
  const QRect area = page.centralWidget()->rect();
  EXPECT_GT(page.button()->geometry().left(), area.width() / 2);
  EXPECT_GT(page.button()->geometry().top(), area.height() / 2);
  EXPECT_EQ(page.button()->width(), page.button()->height());
}

TEST(HomePage, APressMakesTheThreeFiles) {
  SheetsFolder folder;
  folder.create();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string()));
  page.show();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"}) {
    EXPECT_TRUE(fs::exists(folder.path / name)) << name;
  }
  Spreadsheet copy{(folder.path / "vorn.xlsx").string()};
  copy.read().get();
  EXPECT_EQ(copy.getFirstSheet()->data[1][0], "Pakket 101 – Amsterdam Centrum");
  EXPECT_EQ(page.bodyLabel()->text(), "Klik op de plus button en ga.");
}

TEST(HomePage, FailedPressesWriteNothingAndTheWindowCarriesOn) {
  SheetsFolder folder;  // not created yet
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  page.show();
  ::testing::internal::CaptureStderr();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::StartsWith("Unhandled exception:\n"));
  EXPECT_FALSE(fs::exists(folder.path));

  folder.create();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  const std::string first = slurp(folder.path / "vorn.html");
  EXPECT_THAT(first, ::testing::HasSubstr("Pakket 101"));
  QTest::mouseClick(page.button(), Qt::LeftButton);
  EXPECT_EQ(slurp(folder.path / "vorn.html"), first);  // only its own packages, again

  fs::remove(folder.path / MyHomePageState::kWorkbookName);
  ::testing::internal::CaptureStderr();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("cannot read"));
  EXPECT_EQ(slurp(folder.path / "vorn.html"), first);
}

TEST(StartUp, WithoutTheOfficeSuiteNoWindowOpens) {
  testing::FakePlatform noOffice;  // Linux, nothing on any path
  auto office = SpreadsheetService::create(noOffice);
  int argc = 1;
  char name[] = "duvo-pakkettenlijst";
  char* argv[] = {name, nullptr};
  ::testing::internal::CaptureStderr();
  const int status =
      runDesktopApp(argc, argv, [&](LocalService) -> AbstractService& { return *office; });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Unhandled exception:\nUse 'sudo apt install libreoffice' to install LibreOffice.\n\n");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace
}  // namespace duvo

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  // Decide the start-up test before any QApplication exists, as the program does.
  QApplication* app = nullptr;
  ::testing::GTEST_FLAG(filter) = "StartUp.*";
  int status = RUN_ALL_TESTS();
  app = new QApplication(argc, argv);
  duvo::MyApp::apply(*app);
  ::testing::GTEST_FLAG(filter) = "HomePage.*";
  status |= RUN_ALL_TESTS();
  delete app;
  return status;
}
