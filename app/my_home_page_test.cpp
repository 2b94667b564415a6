// The window, driven offscreen as a person uses it.
#include "app/my_home_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>

#include "app/my_app.h"
#include "app/startup.h"
#include "pkg_core/testing/fake_platform.h"
#include "pkg_local_services/services/spreadsheet_service.h"
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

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

std::string text(const QLabel* label) { return label->text().toStdString(); }

// Lets the event loop run until the condition holds (or a generous time has passed).
bool waitFor(const std::function<bool()>& condition, int milliseconds = 120'000) {
  for (int waited = 0; !condition(); waited += 10) {
    if (waited >= milliseconds) return false;
    QTest::qWait(10);
  }
  return true;
}

// With DUVO_SCREENSHOTS set to a folder, the window as the tests see it is saved there (the
// README's pictures: DUVO_SCREENSHOTS=docs build/app/gui_tests).
void screenshot(QWidget& window, const char* name) {
  const QString folder = qEnvironmentVariable("DUVO_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QTest::qWait(50);
  window.grab().save(folder + "/window-" + name + ".png");
}

// A LibreOffice stand-in that blocks every conversion until the test releases it, then writes
// the copy into the working folder as the real one does.
struct BlockingOffice : testing::FakePlatform {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int waiting = 0;
  BlockingOffice() { executables = {"/usr/bin/soffice"}; }
  // The copies it writes are real files.
  std::optional<FileStamp> fileStamp(const std::string& path) const override {
    return realPlatform().fileStamp(path);
  }
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workingDirectory) override {
    {
      std::unique_lock lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    const auto to = std::find(args.begin(), args.end(), "--convert-to");
    std::ofstream(fs::path(workingDirectory) / ("vorn." + *(to + 1)), std::ios::binary)
        << "PK stand-in copy";
    return FakePlatform::run(program, args, workingDirectory);
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  int conversionsWaiting() {
    std::lock_guard lock(mutex);
    return waiting;
  }
};

// The open dialog of the given type, if any.
template <typename Dialog>
Dialog* openDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<Dialog*>(widget); dialog != nullptr && dialog->isVisible())
      return dialog;
  }
  return nullptr;
}

// Answers the next dialog of the given type as soon as it is open.
template <typename Dialog>
void whenOpen(std::function<void(Dialog*)> answer, int triesLeft = 400) {
  QTimer::singleShot(25, [answer, triesLeft] {
    if (auto* dialog = openDialog<Dialog>()) {
      answer(dialog);
    } else if (triesLeft > 0) {
      whenOpen<Dialog>(answer, triesLeft - 1);
    }
  });
}

// Opened links go here instead of to the desktop.
struct OpenedLinks : QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;
  OpenedLinks() { QDesktopServices::setUrlHandler("file", this, "open"); }
  ~OpenedLinks() override { QDesktopServices::unsetUrlHandler("file"); }
 public slots:
  void open(const QUrl& url) { urls << url; }
};

TEST(HomePage, ShowsTitleWorkbookTextAndButton) {
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>("/Users/wirtelom/Desktop/DUVO_SHEETS", nullptr));
  page.show();
  EXPECT_EQ(page.windowTitle(), "DUVO - pakkettenlijst");
  EXPECT_EQ(page.titleLabel()->text(), "DUVO - pakkettenlijst");
  EXPECT_EQ(page.bodyLabel()->text(), "Klik op de plus button en ga.");
  EXPECT_EQ(page.bodyLabel()->alignment(), Qt::AlignCenter);
  EXPECT_THAT(text(page.workbookLabel()),
              HasSubstr("DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx"));
  EXPECT_THAT(text(page.workbookLabel()), HasSubstr("/Users/wirtelom/Desktop/DUVO_SHEETS"));
  EXPECT_TRUE(page.workbookLabel()->wordWrap());
  EXPECT_TRUE(page.bodyLabel()->wordWrap());
  EXPECT_EQ(page.chooseButton()->text(), "Kies een werkmap…");
  EXPECT_EQ(page.button()->toolTip(), "Increment");
  EXPECT_TRUE(page.button()->isEnabled());
  EXPECT_FALSE(page.button()->icon().isNull());
  EXPECT_FALSE(page.progressBar()->isVisible());
  EXPECT_FALSE(page.packingList()->isVisible());
  screenshot(page, "idle");
  // Lower right of the window, square (round by its style).
  const QRect area = page.centralWidget()->rect();
  EXPECT_GT(page.button()->geometry().left(), area.width() / 2);
  EXPECT_GT(page.button()->geometry().top(), area.height() / 2);
  EXPECT_EQ(page.button()->width(), page.button()->height());
}

// The run goes on a worker thread: while LibreOffice works the window repaints, resizes and
// answers, shows the step with a progress bar, and takes no second press.
TEST(HomePage, TheWindowAnswersDuringARunAndShowsTheOutcome) {
  SheetsFolder folder;
  folder.create();
  BlockingOffice office;
  auto converter = SpreadsheetService::create(office);
  MyHomePage page(MyApp::kTitle,
                  std::make_unique<MyHomePageState>(folder.path.string(), converter.get()));
  page.show();
  OpenedLinks links;
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return office.conversionsWaiting() == 2; }));
  ASSERT_TRUE(waitFor([&] { return page.progressBar()->value() == 4; }));
  EXPECT_EQ(text(page.bodyLabel()), "Bezig: omzetten naar ods en xlsx (LibreOffice)…");
  EXPECT_TRUE(page.progressBar()->isVisible());
  EXPECT_EQ(page.progressBar()->maximum(), 6);
  EXPECT_FALSE(page.button()->isEnabled());
  EXPECT_FALSE(page.chooseButton()->isEnabled());
  EXPECT_FALSE(fs::exists(folder.path / "vorn.html"));  // put in place with its copies
  screenshot(page, "running");
  // Answering: a resize is laid out at once, presses and keys start nothing.
  page.resize(700, 800);
  QTest::qWait(50);
  EXPECT_EQ(page.button()->geometry().right(), page.centralWidget()->width() - 16 - 1);
  QTest::mouseClick(page.button(), Qt::LeftButton);
  page.button()->setFocus();
  QTest::keyClick(page.button(), Qt::Key_Space);
  // Closing waits for the run: nothing is cut off halfway.
  page.close();
  QTest::qWait(50);
  EXPECT_TRUE(page.isVisible());
  EXPECT_THAT(text(page.bodyLabel()), HasSubstr("Het venster sluit zodra dit klaar is."));

  office.release();
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_EQ(text(page.bodyLabel()), "Klaar: de lijst telt 36 pakketten met 133 inhoudsregels.");
  page.resize(560, 680);
  screenshot(page, "done");
  EXPECT_EQ(office.calls.size(), 2u);  // one run, both copies
  EXPECT_FALSE(page.isVisible());      // closed once the run was over
  EXPECT_TRUE(page.button()->isEnabled());
  // The files, each a link that opens it, and the folder.
  for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"}) {
    EXPECT_THAT(text(page.filesLabel()), HasSubstr(QUrl::fromLocalFile(QString::fromStdString(
                                                        (folder.path / name).string()))
                                                       .toString(QUrl::FullyEncoded)
                                                       .toStdString()));
  }
  EXPECT_THAT(text(page.filesLabel()), HasSubstr("Toon map"));
  emit page.filesLabel()->linkActivated(
      QUrl::fromLocalFile(QString::fromStdString((folder.path / "vorn.ods").string())).toString());
  ASSERT_EQ(links.urls.size(), 1);
  EXPECT_EQ(links.urls[0].toLocalFile().toStdString(), (folder.path / "vorn.ods").string());
  // The packing list itself.
  EXPECT_THAT(page.packingList()->toPlainText().toStdString(),
              HasSubstr("Pakket 101 – Amsterdam Centrum"));
}

TEST(HomePage, AFailureIsShownNamingTheWorkbook) {
  SheetsFolder folder;  // not created: the workbook is missing
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  page.show();
  bool finishedOk = true;
  QObject::connect(&page, &MyHomePage::runFinished, [&](bool ok) { finishedOk = ok; });
  ::testing::internal::CaptureStderr();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Unhandled exception:\n"));
  EXPECT_FALSE(finishedOk);
  const std::string workbook = (folder.path / MyHomePageState::kWorkbookName).string();
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Mislukt: werkmap lezen: "));
  EXPECT_THAT(text(page.bodyLabel()), HasSubstr(workbook));
  EXPECT_TRUE(page.chooseButton()->hasFocus());  // the next thing to do
  screenshot(page, "failed");
  EXPECT_FALSE(page.packingList()->isVisible());
  EXPECT_FALSE(fs::exists(folder.path));

  // A failure at the write.
  folder.create();
  fs::create_directory(folder.path / "vorn.html");  // no file can be put there
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Mislukt: vorn.html schrijven: "));
}

// Choosing, dropping and the system's file-open event change the workbook; the choice is
// remembered by the next window; another format is refused before any run.
TEST(HomePage, AnyWorkbookCanBeChosenAndIsRemembered) {
  SheetsFolder folder;
  folder.create();
  const fs::path csv = folder.path / "Zoë wk 21.csv";
  std::ofstream(csv) << "Type,Week\npakket,x,,,,,,,Doos 1,,,,,,,,,,,t\n";
  const fs::path pdf = folder.path / "lijst.pdf";
  std::ofstream(pdf) << "%PDF";
  {
    MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
    page.show();
    // The dialog: the user picks the csv.
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      EXPECT_THAT(dialog->nameFilters().join(";").toStdString(), HasSubstr("*.xlsx *.xlsm *.ods *.csv *.tsv"));
      // Typed into the file name field, as a person does, and accepted.
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(csv.string()));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(page.chooseButton(), Qt::LeftButton);
    EXPECT_EQ(page.state().paths().workbook, csv.string());
    EXPECT_EQ(page.state().paths().outputFolder, folder.path.string());
    EXPECT_THAT(text(page.workbookLabel()), HasSubstr("Zoë wk 21.csv"));
    QTest::mouseClick(page.button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
    EXPECT_EQ(text(page.bodyLabel()), "Klaar: de lijst telt 1 pakket met 0 inhoudsregels.");

    // A drop of another format is refused, on screen; the workbook stays.
    QMimeData pdfData;
    pdfData.setUrls({QUrl::fromLocalFile(QString::fromStdString(pdf.string()))});
    QDropEvent refused(QPointF(10, 10), Qt::CopyAction, &pdfData, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(page).event(&refused);
    EXPECT_THAT(text(page.bodyLabel()), HasSubstr("lijst.pdf"));
    EXPECT_EQ(page.state().paths().workbook, csv.string());

    // A drop of the example workbook is taken.
    QMimeData bookData;
    bookData.setUrls({QUrl::fromLocalFile(
        QString::fromStdString((folder.path / MyHomePageState::kWorkbookName).string()))});
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &bookData, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(page).event(&dropped);
    EXPECT_EQ(page.state().paths().workbook,
              (folder.path / MyHomePageState::kWorkbookName).string());
    EXPECT_EQ(text(page.bodyLabel()), "Klik op de plus button en ga.");

    // "Open With" in the Finder, a drop on the Dock icon.
    QFileOpenEvent open(QString::fromStdString(csv.string()));
    QApplication::sendEvent(qApp, &open);
    EXPECT_EQ(page.state().paths().workbook, csv.string());
  }
  // The next launch starts with the workbook chosen last.
  MyHomePage next(MyApp::kTitle);
  EXPECT_EQ(next.state().paths().workbook, csv.string());
  EXPECT_THAT(text(next.workbookLabel()), HasSubstr("Zoë wk 21.csv"));
  QSettings().remove(MyHomePage::kWorkbookSetting);
}

// A real run with LibreOffice, as the user makes it.
TEST(HomePage, APressMakesTheThreeFiles) {
  SheetsFolder folder;
  folder.create();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string()));
  page.show();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar: "));
  for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"}) {
    EXPECT_TRUE(fs::exists(folder.path / name)) << name;
  }
  Spreadsheet copy{(folder.path / "vorn.xlsx").string()};
  copy.read().get();
  EXPECT_EQ(copy.getFirstSheet()->data[1][0], "Pakket 101 – Amsterdam Centrum");

  // Again: only its own packages; then with the workbook gone, nothing is written.
  const std::string first = slurp(folder.path / "vorn.html");
  fs::remove(folder.path / MyHomePageState::kWorkbookName);
  ::testing::internal::CaptureStderr();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("cannot read"));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Mislukt: "));
  EXPECT_EQ(slurp(folder.path / "vorn.html"), first);
}

// Without LibreOffice no window opens: the hint goes to standard error and into a message box.
TEST(StartUp, WithoutTheOfficeSuiteTheHintIsShownAndNoWindowOpens) {
  testing::FakePlatform noOffice;  // Linux, nothing on any path
  auto office = SpreadsheetService::create(noOffice);
  int argc = 1;
  char name[] = "duvo-pakkettenlijst";
  char* argv[] = {name, nullptr};
  QString shown;
  whenOpen<QMessageBox>([&](QMessageBox* box) {
    shown = box->informativeText();
    box->accept();
  });
  ::testing::internal::CaptureStderr();
  const int status =
      runDesktopApp(argc, argv, [&](LocalService) -> AbstractService& { return *office; });
  // (Qt's offscreen platform may add a line of its own after it.)
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              StartsWith("Unhandled exception:\nUse 'sudo apt install libreoffice' to install "
                         "LibreOffice.\n\n"));
  EXPECT_EQ(shown.toStdString(), "Use 'sudo apt install libreoffice' to install LibreOffice.");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace
}  // namespace duvo

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  duvo::MyApp::apply(app);
  QApplication::setQuitOnLastWindowClosed(false);
  // The tests' settings are their own, in a folder that goes with them.
  QTemporaryDir settings;
  QApplication::setOrganizationName(QStringLiteral("DUVO tests"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  return RUN_ALL_TESTS();
}

#include "my_home_page_test.moc"
