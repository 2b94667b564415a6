// The window, driven offscreen as a person uses it.
#include "app/window/my_home_page.h"
#include "app/run/packing_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QInputDialog>
#include <deque>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QScreen>
#include <QStandardPaths>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QBrush>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <sstream>
#include <QLocalSocket>
#include <QTreeView>
#include <QTableView>
#include <QScrollBar>
#include <QClipboard>
#include <map>
#include <QDateTime>
#include <QColor>
#include <QPushButton>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "app/window/home_page_texts.h"
#include "app/window/my_app.h"
#include "app/window/packing_list_model.h"
#include "app/window/startup.h"
#include "pkg_core/platform/real_platform.h"
#include "pkg_core/testing/fake_platform.h"
#include "pkg_core/testing/stand_in_office.h"
#include "app/run/testing/run_testing.h"
#include "pkg_local_services/services/spreadsheet_service.h"
#ifndef Q_MOC_RUN  // moc reads "namespace a::b" as a namespace of its own
#include "pkg_spreadsheet/decoder/testing/zip_builder.h"
#endif
#include "pkg_spreadsheet/spreadsheet.h"

namespace duvo {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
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

// Shows the window and makes it the active one, as a person's click would: its keys then work.
void showActive(QWidget& window) {
  window.show();
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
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
    {
      std::unique_lock lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    for (const std::string& extension : copiesAskedFor(args)) {
      std::ofstream(fs::path(workingDirectory) / ("vorn." + extension), std::ios::binary)
          << "PK stand-in copy";
    }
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
  // A first start: nothing chosen, the fixed workbook not there. The Part's line stays, the
  // window says what to do, and Return chooses.
  EXPECT_EQ(page.bodyLabel()->text(), "Klik op de plus button en ga.\nKies eerst de werkmap van "
                                      "deze week met “Kies een werkmap…”.");
  EXPECT_TRUE(page.chooseIsDefault());
  EXPECT_EQ(page.chooseButton()->property("isDefault").toBool(), true);
  EXPECT_EQ(page.bodyLabel()->alignment(), Qt::AlignCenter);
  // The fixed workbook of another computer is not shown as if chosen, and + asks for one.
  EXPECT_EQ(text(page.workbookLabel()), "<b>Nog geen werkmap gekozen</b>");
  EXPECT_TRUE(page.workbookLabel()->wordWrap());
  EXPECT_TRUE(page.bodyLabel()->wordWrap());
  EXPECT_EQ(page.chooseButton()->text(), "Kies een werkmap…");
  EXPECT_EQ(page.button()->toolTip(), "Increment");
  EXPECT_TRUE(page.button()->isEnabled());
  EXPECT_FALSE(page.button()->icon().isNull());
  EXPECT_FALSE(page.progressBar()->isVisible());
  EXPECT_FALSE(page.packingList()->isVisible());
  screenshot(page, "idle");
  QTest::mouseClick(page.button(), Qt::LeftButton);
  EXPECT_FALSE(page.isRunning());
  EXPECT_EQ(page.bodyLabel()->text(), "Er is nog geen werkmap gekozen. Kies eerst de werkmap van "
                                      "deze week met “Kies een werkmap…”.");
  EXPECT_TRUE(page.chooseButton()->hasFocus() || !page.isActiveWindow());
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
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return office.conversionsWaiting() >= 1; }));
  // The long step looks alive: the bar moves on its own, the time goes on beside the step.
  ASSERT_TRUE(waitFor([&] { return page.progressBar()->maximum() == 0; }));
  EXPECT_TRUE(page.progressBar()->isVisible());
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Bezig: kopieën maken voor Excel en LibreOffice…"));
  const QImage before = page.progressBar()->grab().toImage();
  ASSERT_TRUE(waitFor([&] { return text(page.bodyLabel()).ends_with("… 1 s"); }, 5000))
      << text(page.bodyLabel());
  // The bar's animation is periodic: some frame of the next moments differs from the first.
  EXPECT_TRUE(waitFor([&] { return page.progressBar()->grab().toImage() != before; }, 3000));
  ASSERT_TRUE(waitFor([&] { return text(page.bodyLabel()).ends_with("… 2 s"); }, 5000));
  EXPECT_FALSE(page.button()->isEnabled());
  EXPECT_FALSE(page.chooseButton()->isEnabled());
  EXPECT_TRUE(page.stopButton()->isVisible());
  EXPECT_FALSE(fs::exists(folder.path / "vorn.html"));  // put in place with its copies
  // Answering: a resize is laid out at once, presses and keys start nothing.
  page.resize(700, 800);
  QTest::qWait(50);
  EXPECT_EQ(page.button()->geometry().right(), page.centralWidget()->width() - 16 - 1);
  QTest::mouseClick(page.button(), Qt::LeftButton);
  page.button()->setFocus();
  QTest::keyClick(page.button(), Qt::Key_Space);
  QTest::keyClick(&page, Qt::Key_Return);

  office.release();
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()),
              MatchesRegex("Klaar om [0-9][0-9]:[0-9][0-9]: blad ‘Planning wk 19-20’: 36 "
                           "pakketten met 133 inhoudsregels\\."));
  page.resize(560, 680);
  EXPECT_EQ(office.calls.size(), 2u);  // one run, both copies
  EXPECT_TRUE(page.button()->isEnabled());
  EXPECT_FALSE(page.stopButton()->isVisible());
  // The files, each a link that opens it, and the folder.
  const auto& links = page.fileLinks();
  for (int i = 0; i < 3; ++i) {
    const char* name = std::array{"vorn.html", "vorn.ods", "vorn.xlsx"}[static_cast<std::size_t>(i)];
    EXPECT_EQ(links[static_cast<std::size_t>(i)]->text().toStdString(), name);
    EXPECT_EQ(links[static_cast<std::size_t>(i)]->toolTip().toStdString(), (folder.path / name).string());
  }
  EXPECT_EQ(links[3]->text().toStdString(), "Toon map");
  OpenedLinks opened;
  QTest::mouseClick(links[1], Qt::LeftButton);
  links[3]->setFocus();
  QTest::keyClick(links[3], Qt::Key_Space);  // by keyboard too
  ASSERT_EQ(opened.urls.size(), 2);
  EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), (folder.path / "vorn.ods").string());
  EXPECT_EQ(opened.urls[1].toLocalFile().toStdString(), folder.path.string());
  // The packing list itself: the header, the package rows orange, their lines under them.
  const PackingListModel& list = *page.packingListModel();
  EXPECT_EQ(list.rowCount(), 36 + 133);
  EXPECT_EQ(list.headerData(0, Qt::Horizontal).toString().toStdString(),
            "Duvo Pakket Inhoud Week 19-20 Qel en Umo");
  EXPECT_EQ(list.headerData(1, Qt::Horizontal).toString().toStdString(), "Verdeling");
  EXPECT_EQ(list.data(list.index(0, 0)).toString().toStdString(), "Pakket 101 – Amsterdam Centrum");
  EXPECT_TRUE(list.isPackageRow(0));
  EXPECT_FALSE(list.isPackageRow(1));
  EXPECT_EQ(list.data(list.index(0, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(0xFF, 0xA5, 0x00));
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
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Mislukt: de werkmap is niet gevonden."));
  EXPECT_THAT(page.details()->toPlainText().toStdString(), HasSubstr(workbook));
  EXPECT_TRUE(page.chooseButton()->hasFocus());  // the next thing to do
  EXPECT_FALSE(page.packingList()->isVisible());
  EXPECT_FALSE(fs::exists(folder.path));

  // A failure at the write.
  folder.create();
  fs::create_directory(folder.path / "vorn.html");  // no file can be put there
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Mislukt: in de map kan niet geschreven worden."));
  EXPECT_THAT(page.details()->toPlainText().toStdString(), HasSubstr("vorn.html is a folder"));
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
    EXPECT_EQ(text(page.bodyLabel()), "Klaar om " + QTime::currentTime().toString("HH:mm").toStdString() + ": Zoë wk 21.csv: 1 pakket met 0 inhoudsregels.");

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

// At the next start the window shows the list the last run left in the folder, marked with
// its day and time, with its files, until the next press; and it opens as large and where the
// last window was.
TEST(HomePage, TheNextStartShowsTheLastListAndTheLastSize) {
  SheetsFolder folder;
  folder.create();
  const std::vector<RowData> packages = {{"Pakket 7 – Zaltbommel", {{{"Affiche", "1x"}, {"Vlag", "2x"}}}},
                                         {"Pakket 8 – Tiel", {{{"Wobbler", "4x"}}}}};
  std::ofstream(folder.path / "vorn.html") << packing_list::render(packages, "Week 19");
  std::ofstream(folder.path / "vorn.ods") << "ods";
  const auto yesterday = fs::file_time_type::clock::now() - std::chrono::hours(26);
  fs::last_write_time(folder.path / "vorn.html", yesterday);
  QSettings().setValue(MyHomePage::kWorkbookSetting, QString::fromStdString((folder.path / MyHomePageState::kWorkbookName).string()));
  QSettings().remove(MyHomePage::kGeometrySetting);
  QRect placed;
  {
    MyHomePage page(MyApp::kTitle);
    page.show();
    ASSERT_TRUE(waitFor([&] { return page.packingList()->isVisible(); }));
    EXPECT_EQ(page.packingList()->model()->rowCount(), 5);  // the heading, 2 packages, 3 lines
    EXPECT_THAT(text(page.listCaption()), StartsWith("Lijst van "));
    EXPECT_THAT(text(page.listCaption()), ::testing::ContainsRegex("dag [0-9]+ [a-z]+, [0-9][0-9]:[0-9][0-9]"));
    EXPECT_EQ(text(page.bodyLabel()), "Klik op de plus button en ga.");
    page.resize(page.minimumSize() + QSize(120, 80));
    placed = page.geometry();
    page.close();
  }
  {
    MyHomePage next(MyApp::kTitle);
    next.show();
    EXPECT_EQ(next.size(), placed.size());
  }
  QSettings().remove(MyHomePage::kWorkbookSetting);
  QSettings().remove(MyHomePage::kGeometrySetting);
}

// The window stays open all week: each press reads the workbook as it is then, says which
// sheet it read, and tells a list without packages from a good one.
TEST(HomePage, EachPressReadsTheWorkbookAsItIsNow) {
  SheetsFolder folder;
  folder.create();
  const fs::path book = folder.path / "planning.ods";
  using Rows = std::vector<std::vector<std::string>>;
  auto save = [&](const std::string& sheet, const std::vector<std::string>& packages) {
    Rows rows = {{"Type", "Week"}};
    for (const std::string& name : packages) {
      std::vector<std::string> package(21), content(21);
      package[0] = "pakket", package[8] = name, package[20] = "Marketing";
      content[0] = "inhoud", content[10] = "Affiche", content[15] = "1x";
      rows.push_back(package);
      rows.push_back(content);
    }
    std::ofstream(book, std::ios::binary)
        << testing::makeZip(testing::odsMembers(testing::odsTables({{sheet, rows}})));
  };
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  page.show();
  ASSERT_TRUE(page.openWorkbook(QString::fromStdString(book.string())));
  struct Press {
    std::string sheet;
    std::vector<std::string> packages;
    std::string said;
  };
  for (const Press& press : {
           Press{"Planning wk 19-20", {"P1", "P2"}, "Klaar om HH:MM: blad ‘Planning wk 19-20’: 2 pakketten met 2 inhoudsregels."},
           Press{"Planning wk 21-22", {"N1"}, "Klaar om HH:MM: blad ‘Planning wk 21-22’: 1 pakket met 1 inhoudsregel."},
           Press{"Adressen", {}, "Mislukt: in kolom A van blad ‘Adressen’ staat geen regel ‘pakket’, dus de lijst zou leeg zijn. Er is niets vervangen: de vorige lijst staat er nog."},
       }) {
    save(press.sheet, press.packages);
    QTest::mouseClick(page.button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
    std::string said = press.said;
    if (const auto at = said.find("HH:MM"); at != std::string::npos)
      said.replace(at, 5, QTime::currentTime().toString("HH:mm").toStdString());
    EXPECT_EQ(text(page.bodyLabel()), said);
    // A sheet without packages keeps the list before it in sight.
    EXPECT_EQ(page.packingListModel()->rowCount(), press.packages.empty() ? 2 : 2 * static_cast<int>(press.packages.size()));
  }
  EXPECT_EQ(page.bodyLabel()->property("tone").toString().toStdString(), "error");

  // The list itself, offered as the workbook, is refused before anything runs.
  std::ofstream(folder.path / "vorn.xlsx") << "last week";
  EXPECT_FALSE(page.openWorkbook(QString::fromStdString((folder.path / "vorn.xlsx").string())));
  EXPECT_EQ(text(page.bodyLabel()),
            "Dit bestand is de pakkettenlijst zelf (vorn.xlsx), geen planning. Kies de werkmap van "
            "deze week.");
  EXPECT_EQ(page.state().paths().workbook, book.string());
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
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar om "));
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

// With the office kept running (as the window starts it once it shows) every press uses that
// one LibreOffice; it ends with the window, also when the window goes during a run.
TEST(HomePage, PressesUseTheOfficeKeptRunning) {
  SheetsFolder folder;
  folder.create();
  std::vector<long> office;
  std::string argument;
  std::string before;
  {
    MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string()));
    page.show();
    page.keepOfficeRunning();
    ASSERT_NE(page.state().keptOffice(), nullptr);
    ASSERT_TRUE(waitFor([&] { return !page.state().keptOffice()->profileFolder().empty(); }));
    argument = "-env:UserInstallation=" + fileUrlFromPath(page.state().keptOffice()->profileFolder());
    for (int press = 1; press <= 2; ++press) {
      fs::remove(folder.path / "vorn.xlsx");
      QTest::mouseClick(page.button(), Qt::LeftButton);
      ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
      EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar om ")) << press;
      Spreadsheet copy{(folder.path / "vorn.xlsx").string()};
      copy.read().get();
      EXPECT_EQ(copy.getFirstSheet()->data[1][0], "Pakket 101 – Amsterdam Centrum");
      if (press == 1) office = realPlatform().processesWithArgument(argument);
      EXPECT_EQ(realPlatform().processesWithArgument(argument), office) << press;
    }
    // Gone during a third press: the run stops and replaces nothing.
    before = slurp(folder.path / "vorn.xlsx");
    QTest::mouseClick(page.button(), Qt::LeftButton);
  }
  EXPECT_TRUE(realPlatform().processesWithArgument(argument).empty());
  EXPECT_EQ(slurp(folder.path / "vorn.xlsx"), before);
  EXPECT_FALSE(office.empty());
}

#ifndef _WIN32
// A LibreOffice stand-in that works until it is stopped (a real child process, ended with all
// it started).
// A sleep of this test process alone, so that other runs on the machine are not counted.
const std::string kSleeper = "613." + std::to_string(::getpid());

struct SleepingOffice : testing::StandInOffice {
  SleepingOffice() : StandInOffice("sleep " + kSleeper + " & wait") {}
};

bool sleeperRunning() { return std::system(("pgrep -f '^sleep " + kSleeper + "$' >/dev/null").c_str()) == 0; }

// Find takes the quotes a keyboard types for those autocorrect made, and the other way round.
TEST(HomePage, FindTakesEveryApostrophe) {
  auto packages = std::make_shared<std::vector<RowData>>();
  packages->push_back({"Pakket 7 \u2013 \u2019s-Hertogenbosch", {{{"Poster \u201cZomer\u201d", "1x"}}}});
  packages->push_back({"Pakket 8 \u2013 Zaltbommel", {{{"Vlag 's Zomers", "2x"}}}});
  PackingListModel model;
  model.setList(packages, QStringLiteral("Week 1"));
  EXPECT_EQ(model.find(QStringLiteral("'s-hertogenbosch")), (std::vector<int>{0}));
  EXPECT_EQ(model.find(QStringLiteral("`s-HERTOGENBOSCH")), (std::vector<int>{0}));
  EXPECT_EQ(model.find(QStringLiteral("\"zomer\"")), (std::vector<int>{1}));
  EXPECT_EQ(model.find(QStringLiteral("\u2019s zomers")), (std::vector<int>{3}));
}

// Ctrl+C on rows of the list copies them as spreadsheets paste them; a press on the same
// workbook keeps the list where it was.
TEST(HomePage, TheListCopiesRowsAndKeepsItsPlace) {
  SheetsFolder folder;
  folder.create();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  showActive(page);
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  QTableView* list = page.packingList();
  list->setFocus();
  list->selectionModel()->select(QItemSelection(page.packingListModel()->index(0, 0), page.packingListModel()->index(2, 0)),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QTest::keySequence(list, QKeySequence::Copy);
  const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
  ASSERT_EQ(lines.size(), 4);  // three rows and the line end of the last
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(lines[row], page.packingListModel()->data(page.packingListModel()->index(row, 0)).toString() + '\t' +
                              page.packingListModel()->data(page.packingListModel()->index(row, 1)).toString());
  }
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum() / 2);
  const int at = bar->value();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  QTest::qWait(50);
  EXPECT_EQ(bar->value(), at);
}

// A workbook handed over during a run (a second start, a drop) waits for the run: its outcome
// stays on screen, and the workbook above is the next one.
TEST(HomePage, AWorkbookHandedOverDuringARunKeepsItsOutcome) {
  SheetsFolder folder;
  folder.create();
  const fs::path next = folder.path / "volgende.xlsx";
  fs::copy_file(folder.path / MyHomePageState::kWorkbookName, next);
  BlockingOffice office;
  auto converter = SpreadsheetService::create(office);
  MyHomePage page(MyApp::kTitle,
                  std::make_unique<MyHomePageState>(folder.path.string(), converter.get()));
  showActive(page);
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return office.conversionsWaiting() >= 1; }));
  EXPECT_TRUE(page.openWorkbook(QString::fromStdString(next.string())));
  office.release();
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar om"));
  EXPECT_EQ(page.packingListModel()->rowCount(), 36 + 133);
  EXPECT_EQ(page.state().paths().workbook, next.string());
  EXPECT_THAT(text(page.workbookLabel()), HasSubstr("volgende.xlsx"));
  QSettings().remove(MyHomePage::kWorkbookSetting);
}

// The close question follows the run: a run that ends while it is up takes the question
// away, and the window closes as the user asked.
TEST(HomePage, TheCloseQuestionGoesWithTheRun) {
  SheetsFolder folder;
  folder.create();
  BlockingOffice office;
  auto converter = SpreadsheetService::create(office);
  MyHomePage page(MyApp::kTitle,
                  std::make_unique<MyHomePageState>(folder.path.string(), converter.get()));
  showActive(page);
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return office.conversionsWaiting() >= 1; }));
  bool asked = false;
  whenOpen<QMessageBox>([&](QMessageBox*) {
    asked = true;
    office.release();  // the run ends while the question is up, unanswered
  });
  page.close();
  ASSERT_TRUE(waitFor([&] { return !page.isVisible(); }, 20'000));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(page.isRunning());
  EXPECT_EQ(openDialog<QMessageBox>(), nullptr);
  EXPECT_TRUE(fs::exists(folder.path / "vorn.xlsx"));
}

// Return starts a run, Escape stops it: no LibreOffice of the run is left and nothing is
// replaced. Closing during a run asks once, then stops and closes.
TEST(HomePage, ARunCanBeStoppedAndTheWindowClosedDuringIt) {
  SheetsFolder folder;
  folder.create();
  std::ofstream(folder.path / "vorn.html") << "last week";
  SleepingOffice office;
  auto converter = SpreadsheetService::create(office);
  MyHomePage page(MyApp::kTitle,
                  std::make_unique<MyHomePageState>(folder.path.string(), converter.get(), office));
  showActive(page);
  QTest::keyClick(&page, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return sleeperRunning(); }, 10'000));
  EXPECT_TRUE(page.stopButton()->isVisible());
  EXPECT_FALSE(page.button()->isEnabled());
  QTest::keyClick(&page, Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_EQ(text(page.bodyLabel()), "Gestopt: er is niets vervangen.");
  EXPECT_FALSE(sleeperRunning());
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week");
  EXPECT_FALSE(page.stopButton()->isVisible());
  EXPECT_TRUE(page.button()->hasFocus());

  // The stop button does the same.
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sleeperRunning(); }, 10'000));
  screenshot(page, "running");
  QTest::mouseClick(page.stopButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_EQ(text(page.bodyLabel()), "Gestopt: er is niets vervangen.");

  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sleeperRunning(); }, 10'000));
  int asked = 0;
  QString question;
  whenOpen<QMessageBox>([&](QMessageBox* box) {
    ++asked;
    question = box->text();
    // The answers say what they do; the safe one is the default.
    QStringList answers;
    QAbstractButton* stop = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      answers << b->text();
      if (b->text() == "Stoppen en sluiten") stop = b;
    }
    answers.sort();
    EXPECT_EQ(answers.join('|').toStdString(), "Doorgaan|Stoppen en sluiten");
    EXPECT_EQ(box->defaultButton()->text().toStdString(), "Doorgaan");
    ASSERT_NE(stop, nullptr);
    stop->click();
  });
  page.close();
  ASSERT_TRUE(waitFor([&] { return !page.isVisible(); }, 3000));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(question.toStdString(), "De lijst wordt nog gemaakt. Stoppen en sluiten?");
  EXPECT_FALSE(sleeperRunning());
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week");

  // A logout's SIGTERM: no question, the run ends, nothing replaced, the window closes.
  page.show();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sleeperRunning(); }, 10'000));
  // (A question, if one came, would be answered once; no check is left behind to answer the
  // next test's boxes.)
  auto questions = std::make_shared<int>(0);
  QTimer::singleShot(500, [questions] {
    if (auto* box = openDialog<QMessageBox>()) {
      ++*questions;
      box->reject();
    }
  });
  page.endForSignal();
  ASSERT_TRUE(waitFor([&] { return !page.isVisible(); }, 5000));
  QTest::qWait(600);
  EXPECT_EQ(*questions, 0);
  EXPECT_FALSE(sleeperRunning());
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week");
}

// The program itself ends on SIGTERM, SIGHUP and SIGINT with 128 + the signal, as duvo-pack.
TEST(StartUp, ASignalEndsTheWindow) {
  for (const auto& [signal, status] : {std::pair{"TERM", 143}, std::pair{"HUP", 129}}) {
    SCOPED_TRACE(signal);
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + DUVO_WINDOW +
                                "' & pid=$!; sleep 2; kill -" + signal +
                                " $pid; wait $pid; echo $?";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char said[64] = {};
    std::string out;
    while (fgets(said, sizeof said, pipe) != nullptr) out += said;
    pclose(pipe);
    EXPECT_THAT(out, ::testing::EndsWith(std::to_string(status) + "\n"));
  }
}
#endif

// Each failure the user can act on in Dutch, what happened and what to do; the original
// message under "Details", selectable.
TEST(HomePage, FailuresSayInDutchWhatToDo) {
  // Every kind has a sentence of its own.
  std::set<std::string> sentences;
  for (int kind = static_cast<int>(RunFailure::workbookMissing);
       kind <= static_cast<int>(RunFailure::other); ++kind) {
    RunOutcome outcome;
    outcome.failure = static_cast<RunFailure>(kind);
    outcome.openFile = "vorn.ods";
    outcome.openProgram = "LibreOffice";
    const std::string sentence = MyHomePage::failureText(outcome).toStdString();
    EXPECT_TRUE(sentence.starts_with("Mislukt: ") || sentence.starts_with("Gestopt: ")) << sentence;
    sentences.insert(sentence);
  }
  EXPECT_EQ(sentences.size(), static_cast<std::size_t>(RunFailure::other));
  {  // a publish whose undo failed: what was replaced is said, never "niets vervangen"
    RunOutcome halfway;
    halfway.failure = RunFailure::folderNotWritable;
    halfway.replaced = {"vorn.html"};
    const std::string sentence = MyHomePage::failureText(halfway).toStdString();
    EXPECT_THAT(sentence, StartsWith("Mislukt halverwege: vorn.html is al van deze week"));
    EXPECT_THAT(sentence, Not(HasSubstr("niets vervangen")));
  }

  SheetsFolder folder;  // not created: the workbook is missing
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  page.resize(page.minimumSize());
  showActive(page);
  ::testing::internal::CaptureStderr();
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text(page.bodyLabel()),
            "Mislukt: de werkmap is niet gevonden. Kies de werkmap opnieuw met “Kies een werkmap…”.");
  // At the smallest size the whole sentence is there to read.
  EXPECT_GE(page.bodyLabel()->height(), page.bodyLabel()->heightForWidth(page.bodyLabel()->width()));
  EXPECT_TRUE(page.chooseButton()->hasFocus());
  EXPECT_TRUE(page.detailsButton()->isVisible());
  EXPECT_FALSE(page.details()->isVisible());
  QTest::mouseClick(page.detailsButton(), Qt::LeftButton);
  EXPECT_TRUE(page.details()->isVisible());
  const std::string workbook = (folder.path / MyHomePageState::kWorkbookName).string();
  EXPECT_THAT(page.details()->toPlainText().toStdString(), StartsWith("cannot read '" + workbook + "'"));
  EXPECT_THAT(said, HasSubstr(page.details()->toPlainText().toStdString()));  // as on stderr
  EXPECT_TRUE(page.details()->textInteractionFlags() & Qt::TextSelectableByMouse);
  page.resize(560, 680);
  screenshot(page, "failed");

  // A file of the list open in LibreOffice: named, and replaced on the user's word.
  folder.create();
  std::ofstream(folder.path / "vorn.html") << "last week";
  // Who, on which computer and since when; a lock of days ago is probably left behind.
  const QDateTime lastWeek = QDateTime::currentDateTime().addDays(-6);
  std::ofstream(folder.path / ".~lock.vorn.html#")
      << ",Jan Jansen,kantoor-3," << lastWeek.toString("dd.MM.yyyy HH:mm").toStdString() << ",file:///x;";
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()),
              MatchesRegex("Mislukt: vorn.html is geopend in LibreOffice door Jan Jansen op "
                           "kantoor-3 sinds [0-9]+ [a-z]+\\.? [0-9][0-9]:[0-9][0-9]\\. Dat is meer dan "
                           "een dag geleden: .*"));
  const QTime now = QTime::currentTime();
  std::ofstream(folder.path / ".~lock.vorn.html#")
      << ",Jan Jansen,kantoor-3," << QDate::currentDate().toString("dd.MM.yyyy").toStdString() << " "
      << now.toString("HH:mm").toStdString() << ",file:///x;";
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_EQ(text(page.bodyLabel()),
            "Mislukt: vorn.html is geopend in LibreOffice door Jan Jansen op kantoor-3 sinds " +
                now.toString("HH:mm").toStdString() +
                ". Sluit het bestand en probeer het opnieuw, of kies “Toch vervangen” als het "
                "niet meer open is.");
  EXPECT_EQ(slurp(folder.path / "vorn.html"), "last week");
  ASSERT_TRUE(page.replaceButton()->isVisible());
  QTest::mouseClick(page.replaceButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar om "));
  EXPECT_NE(slurp(folder.path / "vorn.html"), "last week");
  // The lock that was overridden went with it: the next run does not stop on it again.
  EXPECT_FALSE(fs::exists(folder.path / ".~lock.vorn.html#"));
  QTest::keyClick(&page, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar"));
}

// Every control by keyboard: the list is one stop (the arrows move inside it), the files and
// "Toon map" are stops of their own, nothing invisible takes the focus, and Return presses
// the focused button, else the default one.
TEST(HomePage, EveryControlByKeyboard) {
  SheetsFolder folder;
  folder.create();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  showActive(page);
  EXPECT_FALSE(page.chooseIsDefault());
  EXPECT_TRUE(page.button()->hasFocus());
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  ASSERT_TRUE(page.packingList()->isVisible());

  page.chooseButton()->setFocus();
  std::vector<QWidget*> stops;
  for (int i = 0; i < 12; ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->isVisible()) << focused->objectName().toStdString();
    if (!stops.empty() && focused == stops.front()) break;
    stops.push_back(focused);
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  // (Without LibreOffice only vorn.html is written: the copies' links are not there.)
  const auto& links = page.fileLinks();
  EXPECT_EQ(stops, (std::vector<QWidget*>{page.chooseButton(), page.button(), links[0], links[3],
                                          page.printButton(), page.previewButton(), page.packingList()}));
  // Shift+Tab leaves the list as well.
  page.packingList()->setFocus();
  QTest::keyClick(page.packingList(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), page.previewButton());

  // Return on "Kies een werkmap…" chooses, it does not run.
  page.chooseButton()->setFocus();
  bool asked = false;
  whenOpen<QFileDialog>([&](QFileDialog* dialog) {
    asked = true;
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept).remove('&').toStdString(), "Openen");
    dialog->reject();
  });
  QTest::keyClick(page.chooseButton(), Qt::Key_Return);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(page.isRunning());
  // Elsewhere Return runs, while the workbook is there.
  page.packingList()->setFocus();
  QTest::keyClick(page.packingList(), Qt::Key_Return);
  EXPECT_TRUE(page.isRunning() || text(page.bodyLabel()).starts_with("Klaar om "));
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
}

// Every text at least 4.5:1 against its background, in the light and the dark palette; the
// window takes the dark look from a dark palette (a Mac in dark mode).
TEST(HomePage, ReadableInLightAndDark) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const HomePageLook look = HomePageLook::of(HomePageLook::palette(dark));
    EXPECT_EQ(look.dark, dark);
    for (const auto& pair : look.textPairs()) {
      EXPECT_GE(HomePageLook::contrast(pair.text, pair.background), 4.5) << pair.what;
    }
    EXPECT_THAT(look.styleSheet().toStdString(), HasSubstr(":focus { border: 2px solid"));
  }
  EXPECT_NEAR(HomePageLook::contrast(Qt::white, QColor("#2196F3")), 3.12, 0.01);  // the old blue

  SheetsFolder folder;
  folder.create();
  // As a Mac in dark mode: the application's palette is the dark one.
  const QPalette light = QApplication::palette();
  QApplication::setPalette(HomePageLook::palette(true));
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  page.show();
  EXPECT_TRUE(page.look().dark);
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_EQ(page.bodyLabel()->palette().color(QPalette::WindowText), page.look().ok);
  screenshot(page, "dark");
  QApplication::setPalette(light);
}

// At any scale the window opens on the screen; counts read the Dutch way; a file the desktop
// cannot open is said so.
TEST(HomePage, FitsTheScreenAndSaysWhatItCannotDo) {
  SheetsFolder folder;
  folder.create();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  page.show();
  const QRect room = page.screen()->availableGeometry();
  EXPECT_LE(page.frameGeometry().height(), room.height());
  EXPECT_LE(page.frameGeometry().width(), room.width());
  EXPECT_EQ(home_page_texts::count(66666).toStdString(), "66.666");
  EXPECT_EQ(home_page_texts::count(12).toStdString(), "12");
  EXPECT_EQ(home_page_texts::duration(std::chrono::seconds(80)).toStdString(), "1 min 20 s");
  EXPECT_EQ(home_page_texts::busy(RunStep::convertToOds, std::chrono::seconds(0)).toStdString(),
            "Bezig: kopieën maken voor Excel en LibreOffice…");

  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  // Maximised, "Verdeling" stays next to the names.
  page.resize(1600, 900);
  QTest::qWait(20);
  EXPECT_LT(page.packingList()->horizontalHeader()->sectionSize(0), 700);
  page.resize(560, 680);
  if (QStandardPaths::findExecutable("xdg-open").isEmpty()) {
    // No program to open files with, as on a bare machine.
    QTest::mouseClick(page.fileLinks()[0], Qt::LeftButton);
    EXPECT_TRUE(page.openFailedLabel()->isVisible());
    EXPECT_THAT(text(page.openFailedLabel()), StartsWith("vorn.html kan niet geopend worden"));
  }
}

// With the user's own, larger font (a desktop theme's), the window's buttons and lines are
// sized from it: at the smallest size nothing is cut at the right edge.
TEST(HomePage, TheUsersFontCutsNothing) {
  const QFont before = QApplication::font();
  QFont large = before;
  large.setPointSizeF(before.pointSizeF() * 1.4);
  QApplication::setFont(large);
  {
    SheetsFolder folder;
    folder.create();
    MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
    page.resize(page.minimumSize());
    showActive(page);
    QTest::mouseClick(page.button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
    page.resize(page.minimumSize());
    QTest::qWait(50);
    const int right = page.centralWidget()->width();
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
      if (!button->isVisible()) continue;
      SCOPED_TRACE(button->text().toStdString());
      EXPECT_GE(button->width(), button->sizeHint().width());
      EXPECT_LE(button->mapTo(page.centralWidget(), QPoint(button->width(), 0)).x(), right);
    }
    QLabel* body = page.bodyLabel();
    EXPECT_LE(body->mapTo(page.centralWidget(), QPoint(body->width(), 0)).x(), right);
    EXPECT_GE(body->height(), body->heightForWidth(body->width()));
  }
  QApplication::setFont(before);
}

// The platform's keys, and what a screen reader says.
TEST(HomePage, KeysAndNames) {
  // Quit and Close as on Linux and Windows (Cmd+Q and Cmd+W on a Mac).
  for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    SheetsFolder folder;
    MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
    showActive(page);
    QTest::keySequence(&page, key);
    EXPECT_TRUE(waitFor([&] { return !page.isVisible(); })) << key.toString().toStdString();
  }
  SheetsFolder folder;
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  EXPECT_EQ(page.button()->toolTip().toStdString(), "Increment");
  EXPECT_FALSE(page.button()->accessibleName().isEmpty());
  EXPECT_FALSE(page.button()->accessibleDescription().isEmpty());
  for (QWidget* control : std::initializer_list<QWidget*>{page.chooseButton(), page.stopButton(), page.replaceButton(), page.detailsButton()}) {
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    EXPECT_FALSE(control->accessibleDescription().isEmpty()) << control->objectName().toStdString();
  }
}

// A list of 200,000 rows is shown from the run's own data: the model holds every row and the
// window goes on answering (the time it takes is measured in bench/window_list, not here).
TEST(HomePage, ABigListIsShownAtOnce) {
  SheetsFolder folder;
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  page.show();
  auto packages = std::make_shared<std::vector<RowData>>();
  for (int p = 0; p < 66'667; ++p) {
    packages->push_back({"Pakket " + std::to_string(p), {{{"Affiche A" + std::to_string(p), "1x"}, {"Vlag", "2x"}}}});
  }
  RunOutcome outcome;
  outcome.ok = true;
  outcome.packageCount = packages->size();
  outcome.contentCount = 2 * packages->size();
  outcome.header = "Week 1";
  outcome.sheet = "Planning wk 19-20";
  outcome.packages = packages;
  for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"}) outcome.written.push_back((folder.path / name).string());
  page.showOutcome(outcome);
  QTest::qWait(20);
  EXPECT_EQ(page.packingListModel()->rowCount(), 200'001);
  EXPECT_TRUE(page.packingList()->isVisible());
  page.resize(700, 800);
  QTest::qWait(20);
  page.packingList()->scrollToBottom();
  QTest::qWait(20);
  EXPECT_EQ(text(page.bodyLabel()), "Klaar om " + QTime::currentTime().toString("HH:mm").toStdString() + ": blad ‘Planning wk 19-20’: 66.667 pakketten met 133.334 inhoudsregels.");
  page.resize(560, 680);
  screenshot(page, "done");
}

// Without LibreOffice no window opens: the hint goes to standard error and into a message box.
#ifndef _WIN32
// The contrast of a control's text as drawn: its most common colour is the background, the
// colour farthest from it (seen on a few pixels at least) the text. The edge, where a frame or
// a focus ring is drawn, is left out.
struct Drawn {
  double contrast = 21;
  QColor background, text;
};

Drawn drawnContrast(QWidget* widget) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Inside the border, where there is one; a small label is read to its edge.
  const int inset = std::min(4, widget->height() / 6) * static_cast<int>(widget->devicePixelRatioF());
  std::map<QRgb, int> counts;
  for (int y = inset; y < image.height() - inset; ++y)
    for (int x = inset; x < image.width() - inset; ++x) ++counts[image.pixel(x, y)];
  if (counts.empty()) return {};
  const QRgb background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  Drawn drawn{1, QColor(background), QColor(background)};
  for (const auto& [colour, n] : counts) {
    const double contrast = HomePageLook::contrast(QColor(colour), QColor(background));
    if (n >= 4 && contrast > drawn.contrast) drawn = {contrast, QColor(background), QColor(colour)};
  }
  return drawn;
}

// Every button and label with a text in a dialog, with the worst contrast found.
std::pair<std::string, double> worstInDialog(QWidget* dialog) {
  std::pair<std::string, double> worst{"", 21};
  for (QWidget* widget : dialog->findChildren<QWidget*>()) {
    QString shown;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    // (A "…" of three dots is no text to read: its pixels are too few to measure.)
    const bool readable = std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.isLetterOrNumber(); });
    // (Controls that cannot be used now, such as the page range before it is chosen, are
    // exempt, as the contrast guidelines exempt inactive components.)
    if (!readable || !widget->isVisible() || !widget->isEnabled() || widget->width() < 12) continue;
    const Drawn drawn = drawnContrast(widget);
    if (drawn.contrast < worst.second)
      worst = {shown.toStdString() + " (" + drawn.text.name().toStdString() + " on " +
                   drawn.background.name().toStdString() + ")",
               drawn.contrast};
  }
  return worst;
}

// The window's dialogs are as readable as the window, in light and dark: the close question
// (the safe answer filled as the main one, the destructive one not) and the file dialog,
// which speaks Dutch through Qt's translations, is wide enough for the weekly names and does
// not offer the list's own files.
TEST(HomePage, EveryDialogIsReadable) {
  const QPalette before = QApplication::palette();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QApplication::setPalette(HomePageLook::palette(dark));
    SheetsFolder folder;
    folder.create();
    std::ofstream(folder.path / "vorn.xlsx") << "last week";
    std::ofstream(folder.path / "vorn.html") << "last week";
    SleepingOffice office;
    auto converter = SpreadsheetService::create(office);
    MyHomePage page(MyApp::kTitle,
                    std::make_unique<MyHomePageState>(folder.path.string(), converter.get(), office));
    showActive(page);

    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      // The folder is read in the background: until the workbook is listed.
      waitFor([&] {
        for (QTreeView* view : dialog->findChildren<QTreeView*>()) {
          if (view->isVisible() && view->model()->rowCount(view->rootIndex()) > 0) return true;
        }
        return false;
      }, 10'000);
      QTest::qWait(100);
      const auto [what, contrast] = worstInDialog(dialog);
      EXPECT_GE(contrast, 4.5) << what;
      QStringList heads;
      QStringList names;
      for (QTreeView* view : dialog->findChildren<QTreeView*>()) {
        if (!view->isVisible()) continue;
        for (int c = 0; c < view->model()->columnCount(view->rootIndex()); ++c)
          heads << view->model()->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
          names << view->model()->index(r, 0, view->rootIndex()).data().toString();
        const int wanted = view->fontMetrics().horizontalAdvance(QString::fromStdString(MyHomePageState::kWorkbookName));
        EXPECT_GE(view->header()->sectionSize(0), wanted);
      }
      if (!MyApp::qtLanguage().isEmpty()) {
        EXPECT_TRUE(heads.contains("Naam")) << heads.join('|').toStdString();
      }
      EXPECT_TRUE(names.contains(QString::fromStdString(MyHomePageState::kWorkbookName))) << names.join('|').toStdString();
      EXPECT_FALSE(names.contains("vorn.xlsx"));
      EXPECT_FALSE(names.contains("vorn.html"));
      if (const QScreen* screen = dialog->screen()) {
        EXPECT_LE(dialog->width(), screen->availableGeometry().width());
        EXPECT_LE(dialog->height(), screen->availableGeometry().height());
      }
      if (!dark) screenshot(*dialog, "file-dialog");
      dialog->reject();
    });
    QTest::mouseClick(page.chooseButton(), Qt::LeftButton);

    QTest::mouseClick(page.button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return sleeperRunning(); }, 10'000));
    bool asked = false;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
      asked = true;
      QTest::qWait(50);
      const auto [what, contrast] = worstInDialog(box);
      EXPECT_GE(contrast, 4.5) << what;
      QAbstractButton* goOn = box->defaultButton();
      ASSERT_NE(goOn, nullptr);
      EXPECT_EQ(goOn->text().toStdString(), "Doorgaan");
      for (QAbstractButton* b : box->buttons()) {
        // The destructive answer is drawn on the dialog's own ground, not filled.
        const QImage drawn = b->grab().toImage();
        const QColor middle = drawn.pixelColor(drawn.width() / 8, drawn.height() / 2);
        if (b == goOn) {
          EXPECT_EQ(middle.name(), page.look().accent.name());
        } else {
          EXPECT_NE(middle.name(), page.look().accent.name());
        }
      }
      if (!dark) screenshot(*box, "close-question");
      goOn->click();
    });
    page.close();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(page.isVisible());
    page.stopButton()->click();
    ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  }
  QApplication::setPalette(before);
}

#endif

// Return runs what is ready: + has the focus once a workbook is chosen. The last good list
// stays in sight after a failure and a refused choice, marked as the earlier one, with its
// files; Ctrl+F finds in it.
TEST(HomePage, TheLastGoodListStaysAndCanBeSearched) {
  SheetsFolder folder;
  folder.create();
  const fs::path other = folder.path / "planning.csv";
  std::ofstream(other) << "Type,Week\npakket,x,,,,,,,Doos Één,,,,,,,,,,,t\ninhoud,,,,,,,,,,Poster A2,,,,,2,,,,,t\n"
                          "pakket,x,,,,,,,Doos 2,,,,,,,,,,,t\ninhoud,,,,,,,,,,Wobbler,,,,,4,,,,,t\n"
                          "inhoud,,,,,,,,,,Poster A1,,,,,1,,,,,t\n";
  fs::last_write_time(other, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>((folder.path / "empty").string(), nullptr));
  showActive(page);
  whenOpen<QFileDialog>([&](QFileDialog* dialog) {
    // As typed into its name field.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(other.string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(page.chooseButton(), Qt::LeftButton);
  // (Offscreen, the window is not made active again when the dialog goes: its focus widget
  // is what has the focus once it is.)
  ASSERT_TRUE(waitFor([&] { return page.focusWidget() == page.button(); }, 3000));
  showActive(page);
  QTest::keyClick(&page, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  ASSERT_THAT(text(page.bodyLabel()), StartsWith("Klaar om "));
  EXPECT_FALSE(page.listCaption()->isVisible());

  // Ctrl+F: "poster" is in two rows; Return goes to the next, and around.
  QTest::keySequence(&page, QKeySequence::Find);
  ASSERT_TRUE(page.findBar()->isVisible());
  QTest::keyClicks(page.findField(), "poster");
  EXPECT_EQ(page.findCount()->text().toStdString(), "1 van 2");
  EXPECT_EQ(page.packingList()->currentIndex().row(), 1);
  QTest::keyClick(page.findField(), Qt::Key_Return);
  EXPECT_EQ(page.findCount()->text().toStdString(), "2 van 2");
  EXPECT_EQ(page.packingList()->currentIndex().row(), 4);
  QTest::keyClick(page.findField(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(page.packingList()->currentIndex().row(), 1);
  page.findField()->setText("een");  // accents as typed aside
  EXPECT_EQ(page.findCount()->text().toStdString(), "1 van 1");
  EXPECT_EQ(page.packingList()->currentIndex().row(), 0);
  page.findField()->setText("nergens");
  EXPECT_EQ(page.findCount()->text().toStdString(), "niet gevonden");
  QTest::keyClick(page.findField(), Qt::Key_Escape);
  EXPECT_FALSE(page.findBar()->isVisible());

  // A failed run keeps the list in sight, as the earlier one.
  const int rows = page.packingListModel()->rowCount();
  std::ofstream(other) << "";
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Mislukt: de werkmap is leeg"));
  EXPECT_TRUE(page.packingList()->isVisible());
  EXPECT_EQ(page.packingListModel()->rowCount(), rows);
  EXPECT_THAT(page.listCaption()->text().toStdString(), MatchesRegex("Lijst van [0-9][0-9]:[0-9][0-9]"));
  EXPECT_TRUE(page.listCaption()->isVisible());
  EXPECT_TRUE(page.filesRow()->isVisible());
  // So does a refused choice.
  EXPECT_FALSE(page.openWorkbook(QString::fromStdString((folder.path / "vorn.html").string())));
  EXPECT_TRUE(page.packingList()->isVisible());
  EXPECT_TRUE(page.listCaption()->isVisible());
}

// The planning on the second sheet: the window offers the sheet that holds packages, reads
// it at a click, and remembers it for that workbook. Last week's workbook under this week's
// name gives the list with a warning.
TEST(HomePage, TheSheetWithThePlanningIsOfferedAndTheWeekSaid) {
  SheetsFolder folder;
  folder.create();
  const fs::path book = folder.path / "adressen eerst.xlsx";
  fs::copy_file(fs::path(DUVO_RUN_TESTDATA) / "adressen eerst.xlsx", book);
  QSettings().remove(MyHomePage::kSheetSetting);
  {
    MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
    showActive(page);
    ASSERT_TRUE(page.openWorkbook(QString::fromStdString(book.string())));
    QTest::mouseClick(page.button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
    EXPECT_EQ(text(page.bodyLabel()),
              "Mislukt: in kolom A van blad ‘Adressen’ staat geen regel ‘pakket’, dus de lijst zou leeg "
              "zijn. Er is niets vervangen: de vorige lijst staat er nog. Op blad ‘Planning wk 19-20’ "
              "staan 36 pakketten.");
    auto* use = page.findChild<QPushButton*>("sheetChoice0");
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->isVisible());
    EXPECT_EQ(use->text().toStdString(), "Blad ‘Planning wk 19-20’ gebruiken");
    EXPECT_TRUE(use->hasFocus());
    EXPECT_FALSE(page.findChild<QPushButton*>("sheetChoice1")->isVisible());
    EXPECT_FALSE(fs::exists(folder.path / "vorn.html"));
    screenshot(page, "sheet-choice");
    QTest::mouseClick(use, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
    EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar om"));
    EXPECT_THAT(text(page.bodyLabel()), HasSubstr("blad ‘Planning wk 19-20’: 36 pakketten"));
    EXPECT_FALSE(use->isVisible());
    EXPECT_EQ(page.packingListModel()->rowCount(), 36 + 133);
  }
  {
    // The choice is kept for that workbook.
    MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
    showActive(page);
    ASSERT_TRUE(page.openWorkbook(QString::fromStdString(book.string())));
    EXPECT_EQ(page.state().sheet(), "Planning wk 19-20");
    // Last week's workbook saved under another week's name.
    const fs::path renamed = folder.path / "DUVO DC POS winkelmateriaal wk 21-22 Qel en Umo 2022.xlsx";
    fs::copy_file(folder.path / MyHomePageState::kWorkbookName, renamed);
    ASSERT_TRUE(page.openWorkbook(QString::fromStdString(renamed.string())));
    EXPECT_EQ(page.state().sheet(), "");
    QTest::mouseClick(page.button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
    EXPECT_THAT(text(page.bodyLabel()),
                EndsWith("36 pakketten met 133 inhoudsregels. Let op: de bestandsnaam noemt week 21-22, "
                         "de kop van de lijst week 19-20: is dit de werkmap van deze week?"));
    EXPECT_EQ(page.bodyLabel()->property("tone").toString().toStdString(), "warning");
  }
  QSettings().remove(MyHomePage::kSheetSetting);
  QSettings().remove(MyHomePage::kWorkbookSetting);
}

// A workbook encrypted to open: the window asks for its password (hidden as it is typed),
// says a wrong one and asks again, reads the list with the right one, and keeps it for that
// workbook only while the window is open.
TEST(HomePage, AWorkbookWithAPasswordIsAskedForAndRead) {
  SheetsFolder folder;
  folder.create();
  const fs::path book = folder.path / "geheim wk 19-20.xlsx";
  fs::copy_file(fs::path(DUVO_RUN_TESTDATA) / "encrypted-wk19-20.xlsx", book);
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  showActive(page);
  ASSERT_TRUE(page.openWorkbook(QString::fromStdString(book.string())));
  // Each dialog is answered in turn, as it opens (an empty answer cancels it).
  std::vector<std::string> asked;
  std::deque<QString> answers{"fout", ""};
  QTimer answering;
  QObject::connect(&answering, &QTimer::timeout, [&] {
    auto* dialog = openDialog<QInputDialog>();
    if (!dialog || answers.empty()) return;
    asked.push_back(dialog->labelText().toStdString());
    EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Wachtwoord");
    const QString password = answers.front();
    answers.pop_front();
    if (asked.size() <= 2 && !password.isEmpty()) {
      dialog->setTextValue(password);
      screenshot(*dialog, "password");
    } else if (asked.size() == 2) {
      screenshot(*dialog, "password-wrong");
    }
    if (password.isEmpty()) {
      dialog->reject();
    } else {
      dialog->setTextValue(password);
      dialog->accept();
    }
  });
  answering.start(25);
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return asked.size() == 2 && openDialog<QInputDialog>() == nullptr && !page.isRunning(); }));
  EXPECT_EQ(asked[0], "Wachtwoord voor geheim wk 19-20.xlsx");
  EXPECT_EQ(asked[1], "Onjuist wachtwoord, probeer het opnieuw.\n\nWachtwoord voor geheim wk 19-20.xlsx");
  EXPECT_EQ(text(page.bodyLabel()), "Mislukt: het wachtwoord is onjuist. Druk op de plus en probeer het opnieuw.");
  EXPECT_FALSE(fs::exists(folder.path / "vorn.html"));

  // The press again: the wrong one kept is said, and the right one reads the list.
  answers = {"geheim"};
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning() && text(page.bodyLabel()).starts_with("Klaar"); }));
  EXPECT_EQ(page.packingListModel()->rowCount(), 36 + 133);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2], asked[1]);
  // Kept for the next press, not asked again; another workbook forgets it.
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar"));
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_TRUE(page.state().hasPassword());
  ASSERT_TRUE(page.openWorkbook(QString::fromStdString((folder.path / MyHomePageState::kWorkbookName).string())));
  EXPECT_FALSE(page.state().hasPassword());
  QSettings().remove(MyHomePage::kWorkbookSetting);

  // In the dark, the dialog in the window's dark colours.
  const QPalette light = QApplication::palette();
  QApplication::setPalette(HomePageLook::palette(true));
  MyHomePage dark(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  showActive(dark);
  ASSERT_TRUE(dark.openWorkbook(QString::fromStdString(book.string())));
  bool seen = false;
  QObject::disconnect(&answering, nullptr, nullptr, nullptr);
  QObject::connect(&answering, &QTimer::timeout, [&] {
    auto* dialog = openDialog<QInputDialog>();
    if (!dialog || seen) return;
    seen = true;
    EXPECT_EQ(dialog->palette().color(QPalette::Window), HomePageLook::dialogPalette(true).color(QPalette::Window));
    dialog->setTextValue("geheim");
    // Return opens: the default button is "Openen".
    for (auto* button : dialog->findChildren<QPushButton*>()) {
      if (button->isDefault()) {
        EXPECT_EQ(button->text().toStdString(), "Openen");
      }
    }
    screenshot(*dialog, "password-dark");
    dialog->reject();
  });
  QTest::mouseClick(dark.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return seen && openDialog<QInputDialog>() == nullptr && !dark.isRunning(); }));
  QApplication::setPalette(light);
  QSettings().remove(MyHomePage::kWorkbookSetting);
}

// A share that stops answering while the window looks at a workbook: the window's thread
// never waits on it. The window says it is looking, answers meanwhile (another workbook can be
// chosen), and takes the answer when it comes.
TEST(HomePage, AStalledShareLeavesTheWindowAnswering) {
  SheetsFolder folder;
  folder.create();
  struct StalledShare : RealPlatform {
    std::string stalled;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool answering = false;
    std::optional<FileStamp> fileStamp(const std::string& path) const override {
      if (path == stalled) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return answering; });
      }
      return RealPlatform::fileStamp(path);
    }
    void answer() {
      std::lock_guard lock(mutex);
      answering = true;
      changed.notify_all();
    }
  } share;
  const fs::path workbook = folder.path / MyHomePageState::kWorkbookName;
  share.stalled = workbook.string();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(
                                     RunPaths{workbook.string(), folder.path.string()}, nullptr, share));
  showActive(page);
  EXPECT_EQ(text(page.bodyLabel()), "Bezig: werkmap bekijken\u2026");
  EXPECT_FALSE(page.button()->isEnabled());
  EXPECT_TRUE(page.chooseButton()->isEnabled());
  QTest::qWait(100);  // events go on
  share.answer();
  ASSERT_TRUE(waitFor([&] { return page.button()->isEnabled(); }));
  EXPECT_EQ(text(page.bodyLabel()), "Klik op de plus button en ga.");
  EXPECT_FALSE(page.chooseIsDefault());
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  EXPECT_THAT(text(page.bodyLabel()), StartsWith("Klaar"));
}

// Opening a file says so while the desktop starts a program, and says when it could not.
TEST(HomePage, OpeningAFileSaysWhatHappens) {
  SheetsFolder folder;
  folder.create();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  std::function<void(bool)> finish;
  QUrl asked;
  page.setOpener([&](const QUrl& url, std::function<void(bool)> done) {
    asked = url;
    finish = std::move(done);
  });
  showActive(page);
  QTest::mouseClick(page.button(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !page.isRunning(); }));
  QTest::mouseClick(page.fileLinks()[0], Qt::LeftButton);
  EXPECT_EQ(asked.toLocalFile().toStdString(), (folder.path / "vorn.html").string());
  EXPECT_EQ(page.openFailedLabel()->text().toStdString(), "vorn.html wordt geopend…");
  EXPECT_TRUE(page.openFailedLabel()->isVisible());
  finish(false);
  EXPECT_EQ(page.openFailedLabel()->text().toStdString(),
            "vorn.html kan niet geopend worden: er is op deze computer geen programma voor "
            "ingesteld. Open vorn.html vanuit de map: “Toon map”.");
  // The folder that cannot be shown says where the files are.
  QTest::mouseClick(page.fileLinks()[3], Qt::LeftButton);
  finish(false);
  EXPECT_EQ(page.openFailedLabel()->text().toStdString(),
            "De map kan niet geopend worden: er is op deze computer geen programma voor ingesteld. "
            "De bestanden staan in " + folder.path.string() + ".");
}

#ifndef _WIN32
// The list on paper: Ctrl+P and "Afdrukken…" open the print dialog; printed (here to a PDF
// file, read back), every page has the heading and "Pagina N van M", and every name is whole.
// Room for the list: at least twelve of its rows in the first window on any screen the window
// fits (ctest runs this again at twice the scale on a 1920x1080 screen), and the heading elided,
// never cut.
TEST(HomePage, RoomForTheList) {
  SheetsFolder folder;
  folder.create();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  showActive(page);
  RunOutcome outcome;
  outcome.ok = true;
  outcome.sheet = "Planning wk 19-20";
  outcome.header = "Duvo Pakket Inhoud Week 19-20 Qel en Umo met een heel lange kop die niet past";
  for (const char* name : {"vorn.html", "vorn.ods", "vorn.xlsx"}) outcome.written.push_back((folder.path / name).string());
  auto packages = std::make_shared<std::vector<RowData>>();
  for (int p = 1; p <= 40; ++p) packages->push_back({"Pakket " + std::to_string(p), {{{"Affiche A2", "1x winkel"}, {"Vlag", "2x winkel"}}}});
  outcome.packages = packages;
  outcome.packageCount = packages->size();
  outcome.contentCount = 2 * packages->size();
  page.showOutcome(outcome);
  QTest::qWait(50);
  QTableView* list = page.packingList();
  const int rowHeight = list->verticalHeader()->defaultSectionSize();
  const int rowsInSight = list->viewport()->height() / rowHeight;
  EXPECT_GE(rowsInSight, 12) << "window " << page.height() << " px high at "
                             << page.devicePixelRatio() << "x, list " << list->height() << " px";
  QHeaderView* heading = list->horizontalHeader();
  EXPECT_GE(heading->height(), heading->fontMetrics().height() + 2) << "the heading's text is cut";
  EXPECT_TRUE(page.button()->isVisible());
  if (page.devicePixelRatio() >= 2) screenshot(page, "2x");
}

// The text of a PDF's page `n` (or of all of it, for 0), as pdftotext lays it out.
std::string pdfText(const QString& pdf, int n, bool layout = true) {
  const std::string pages = n > 0 ? " -f " + std::to_string(n) + " -l " + std::to_string(n) : std::string();
  FILE* out = popen(("pdftotext" + std::string(layout ? " -layout" : "") + pages + " '" + pdf.toStdString() + "' -").c_str(), "r");
  std::string read;
  char buffer[4096];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, out)) read.append(buffer, got);
  pclose(out);
  return read;
}

int pdfPages(const QString& pdf) {
  FILE* out = popen(("pdfinfo '" + pdf.toStdString() + "' 2>/dev/null").c_str(), "r");
  std::string read;
  char buffer[4096];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, out)) read.append(buffer, got);
  pclose(out);
  const auto at = read.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(read.substr(at + 6));
}

TEST(HomePage, TheListPrintsAsAList) {
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is missing";
  SheetsFolder folder;
  folder.create();
  MyHomePage page(MyApp::kTitle, std::make_unique<MyHomePageState>(folder.path.string(), nullptr));
  showActive(page);
  RunOutcome outcome;
  outcome.ok = true;
  outcome.sheet = "Planning wk 19-20";
  outcome.header = "Week 19-20";
  outcome.written = {(folder.path / "vorn.html").string()};
  auto packages = std::make_shared<std::vector<RowData>>();
  const std::string longName = "Raamsticker ‘Nieuw: crème brûlée’ met een naam die zo lang is dat hij op "
                               "papier over twee regels moet worden gezet";
  for (int p = 1; p <= 60; ++p) {
    std::vector<ContentPair> lines;
    for (int c = 1; c <= 4; ++c) lines.push_back({"Poster P" + std::to_string(p * 10 + c), std::to_string(c) + "x winkel " + std::to_string(p)});
    if (p == 7) lines.push_back({longName, "Bel 06-12345678 bij aankomst en haal de ophanghaakjes op"});
    // One package longer than a page: it runs on, named again.
    if (p == 12) for (int c = 5; c <= 70; ++c) lines.push_back({"Folder F" + std::to_string(c), "1x"});
    packages->push_back({"Pakket " + std::to_string(p), {lines}});
  }
  outcome.packages = packages;
  outcome.packageCount = packages->size();
  page.showOutcome(outcome);
  ASSERT_TRUE(page.printButton()->isVisible());
  ASSERT_TRUE(page.previewButton()->isVisible());

  // The print dialog: readable in light and dark, a PDF named for the list's weeks where the
  // list is, and the page range, the selection and the current page on offer.
  const QPalette before = QApplication::palette();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QApplication::setPalette(HomePageLook::palette(dark));
    bool asked = false;
    whenOpen<QPrintDialog>([&](QPrintDialog* dialog) {
      asked = true;
      QTest::qWait(50);
      // With its options (the copies, the pages) shown.
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text().contains(QStringLiteral(">>"))) button->click();
      }
      QTest::qWait(50);
      const auto [what, contrast] = worstInDialog(dialog);
      EXPECT_GE(contrast, 4.5) << what;
      screenshot(*dialog, dark ? "print-dialog-dark" : "print-dialog");
      EXPECT_EQ(dialog->printer()->outputFileName().toStdString(),
                (folder.path / "Pakkettenlijst week 19-20.pdf").string());
      EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintPageRange));
      EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintCurrentPage));
      dialog->reject();
    });
    showActive(page);
    QTest::keySequence(&page, QKeySequence::Print);
    EXPECT_TRUE(asked);
  }
  QApplication::setPalette(before);
  // The preview shows the pages as they print.
  bool previewed = false;
  whenOpen<QPrintPreviewDialog>([&](QPrintPreviewDialog* dialog) {
    previewed = true;
    QTest::qWait(200);
    dialog->reject();
  });
  QTest::mouseClick(page.previewButton(), Qt::LeftButton);
  EXPECT_TRUE(previewed);

  const QString pdf = QString::fromStdString((folder.path / "lijst.pdf").string());
  int pages = 0;
  {
    QPdfWriter writer(pdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    pages = page.printList(writer);
  }
  ASSERT_GE(pages, 5);
  if (!qEnvironmentVariableIsEmpty("DUVO_SCREENSHOTS")) {
    std::system(("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + pdf.toStdString() + "' '" +
                 qEnvironmentVariable("DUVO_SCREENSHOTS").toStdString() + "/print-page'").c_str());
  }
  bool ranOn = false;
  for (int n = 1; n <= pages; ++n) {
    SCOPED_TRACE(n);
    const std::string text = pdfText(pdf, n);
    EXPECT_THAT(text, HasSubstr("Duvo Pakket Inhoud Week 19-20"));
    EXPECT_THAT(text, HasSubstr("Verdeling"));
    EXPECT_THAT(text, HasSubstr("Pagina " + std::to_string(n) + " van " + std::to_string(pages)));
    EXPECT_THAT(text, HasSubstr("blad ‘Planning wk 19-20’"));
    std::istringstream lines(text);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
      if (line.find_first_not_of(" \f") != std::string::npos) rows.push_back(line);
    ASSERT_GE(rows.size(), 3u);
    // A package is never the last line of a page, and every page begins with one.
    EXPECT_THAT(rows[rows.size() - 2], ::testing::Not(HasSubstr("Pakket ")));
    EXPECT_THAT(rows[1], HasSubstr("Pakket ")) << rows[1];
    ranOn = ranOn || rows[1].find("Pakket 12 (vervolg)") != std::string::npos;
  }
  EXPECT_TRUE(ranOn) << "the long package is not named again on the next page";
  // Every name whole, the long one wrapped over two lines at its spaces; words never broken.
  const std::string all = pdfText(pdf, 0, false);
  for (int p = 1; p <= 60; ++p) {
    EXPECT_THAT(all, HasSubstr("Pakket " + std::to_string(p) + "\n"));
    EXPECT_THAT(all, HasSubstr("Poster P" + std::to_string(p * 10 + 4)));
  }
  for (const char* word : {"Raamsticker", "crème", "brûlée", "papier", "gezet", "06-12345678", "ophanghaakjes"})
    EXPECT_THAT(all, HasSubstr(word));

  // Pages 2 to 3 of them: two pages, numbered as in the whole list.
  const QString part = QString::fromStdString((folder.path / "deel.pdf").string());
  {
    QPdfWriter writer(part);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    EXPECT_EQ(page.printList(writer, QPrinter::PageRange, 2, 3), 2);
  }
  EXPECT_EQ(pdfPages(part), 2);
  EXPECT_THAT(pdfText(part, 1), HasSubstr("Pagina 2 van " + std::to_string(pages)));
  // The selection: the packages of the selected rows, whole.
  page.packingList()->selectRow(0);
  {
    QPdfWriter writer(part);
    writer.setPageSize(QPageSize(QPageSize::A4));
    EXPECT_EQ(page.printList(writer, QPrinter::Selection), 1);
  }
  const std::string selected = pdfText(part, 0, false);
  EXPECT_THAT(selected, HasSubstr("Pakket 1\n"));
  EXPECT_THAT(selected, HasSubstr("Poster P14"));
  EXPECT_THAT(selected, ::testing::Not(HasSubstr("Pakket 2\n")));
  // The current page: the page of the package the list is at.
  const int atRow = 12 * 5 + 40;  // a line of Pakket 12 (eleven packages of five rows before it, and one of six)
  page.packingList()->setCurrentIndex(page.packingList()->model()->index(atRow, 0));
  {
    QPdfWriter writer(part);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    EXPECT_EQ(page.printList(writer, QPrinter::CurrentPage), 1);
  }
  EXPECT_THAT(pdfText(part, 1), HasSubstr("Pakket 12"));
}

// A second start brings the open window to the front and hands it its workbook.
TEST(StartUp, ASecondStartHandsItsWorkbookToTheOpenWindow) {
  QTemporaryDir home;
  SheetsFolder folder;
  folder.create();
  const QString env = QStringLiteral("QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='%1' ").arg(home.path());
  const std::string first = (env + "'" DUVO_WINDOW "' >/dev/null 2>&1 & echo $!").toStdString();
  FILE* started = popen(first.c_str(), "r");
  char pid[32] = {};
  ASSERT_NE(fgets(pid, sizeof pid, started), nullptr);
  pclose(started);
  // Once the first window listens, a second start returns at once.
  bool up = false;
  for (int attempt = 0; attempt < 200 && !up; ++attempt) {
    QTest::qWait(100);
    QLocalSocket probe;
    probe.connectToServer(windowInstanceName());
    up = probe.waitForConnected(200);
  }
  ASSERT_TRUE(up);
  // The socket is where no other account can take its name or connect.
  struct stat folderInfo {};
  ASSERT_EQ(::stat(QFileInfo(windowInstanceName()).absolutePath().toLocal8Bit().constData(), &folderInfo), 0);
  EXPECT_EQ(folderInfo.st_uid, ::getuid());
  EXPECT_EQ(folderInfo.st_mode & 077, 0u);
  const std::string workbook = (folder.path / MyHomePageState::kWorkbookName).string();
  const std::string second = (env + "timeout 20 '" DUVO_WINDOW "' '" + QString::fromStdString(workbook) +
                              "' >/dev/null 2>&1").toStdString();
  EXPECT_EQ(std::system(second.c_str()), 0);
  QFile file(home.path() + "/DUVO/DUVO - pakkettenlijst.conf");
  const bool handed = file.open(QIODevice::ReadOnly) && file.readAll().contains("winkelmateriaal");
  std::system(("kill " + std::string(pid)).c_str());
  EXPECT_TRUE(handed);
}

#endif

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
