/*
 * Tests the tool, mount and crash checks, and the combined requirement, against a fake platform,
 * so the programs installed on the machine play no part. Services bundles new service objects on
 * one FakePlatform: a test sets the system, files and variables there, then asks a service
 * directly or through `require`, which hands the bundle to LocalServices as the resolver.
 * Successful answers are cached in the service objects, so a case that must start without them
 * makes its own Services. Changing the platform between two checks shows whether the second answer
 * came from the cache or from a new lookup.
 */
#include "pkg_local_services/local_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pkg_core/testing/fake_platform.h"
#include "pkg_local_services/detail/tool_service.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"
#include "pkg_local_services/services/crash_service.h"
#include "pkg_local_services/services/kalvora_mount_service.h"
#include "pkg_local_services/services/pdf_info_service.h"
#include "pkg_local_services/services/pdf_to_jpg_service.h"
#include "pkg_local_services/services/pdf_to_text_service.h"
#include "pkg_local_services/services/spreadsheet_service.h"
#include "pkg_local_services/services/sql_query_service.h"

namespace duvo {
namespace {

using testing::FakePlatform;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using LS = LocalService;

const std::string kPopplerLinux =
    "Use 'sudo apt install poppler-utils' to install Poppler PDF utilities.";
const std::string kPopplerMac = "Use 'brew install poppler' to install Poppler PDF utilities.";
const std::string kOfficeLinux = "Use 'sudo apt install libreoffice' to install LibreOffice.";

// Fresh service instances on one fake platform, as a process would have them.
struct Services {
  // Has to stay the first member: the initializers below pass it to the services, and since
  // members are destroyed in reverse order it outlives them.
  FakePlatform platform;
  std::unique_ptr<PdfInfoService> pdfInfo = PdfInfoService::create(platform);
  std::unique_ptr<PdfToTextService> pdfToText = PdfToTextService::create(platform);
  std::unique_ptr<PdfToJpgService> pdfToJpg = PdfToJpgService::create(platform);
  std::unique_ptr<SqlQueryService> sql = SqlQueryService::create(platform);
  // The two strings come back in the fstab hint, as the host and the user name.
  std::unique_ptr<KalvoraMountService> mount =
      KalvoraMountService::create(platform, {"media.example", "scanner"});
  std::unique_ptr<CrashService> crash = CrashService::create();
  std::unique_ptr<SpreadsheetService> office = SpreadsheetService::create(platform);

  // Resolves a value to this bundle's own object. Both image values give the same one, so a lookup
  // made for pdfToPng also answers pdfToJpg.
  AbstractService& operator()(LS s) {
    switch (s) {
      case LS::pdfInfo:
        return *pdfInfo;
      case LS::pdfToText:
        return *pdfToText;
      case LS::pdfToPng:
      case LS::pdfToJpg:
        return *pdfToJpg;
      case LS::sqlQuery:
        return *sql;
      case LS::kalvoraMount:
        return *mount;
      case LS::crashService:
        return *crash;
      case LS::spreadsheet:
        return *office;
    }
    throw std::logic_error("unknown");
  }
  bool require(const std::vector<LS>& list) {
    // The return type is spelled out because a lambda would otherwise deduce a value, and
    // AbstractService is abstract and cannot be returned by value.
    return LocalServices::require(list, [this](LS s) -> AbstractService& { return (*this)(s); });
  }
  // Gives the combined hint text, or a marker that equals no hint, so a comparison fails visibly
  // when nothing was thrown. Other exceptions pass through to the test.
  std::string failure(const std::vector<LS>& list) {
    try {
      require(list);
    } catch (const LocalServiceNotPresentException& e) {
      EXPECT_STREQ(e.what(), e.message.c_str());
      return e.message;
    }
    return "(no failure)";
  }
};

TEST(LocalServiceEnum, TextForm) {
  EXPECT_EQ(toString(LS::pdfInfo), "LocalService.pdfInfo");
  EXPECT_EQ(toString(LS::kalvoraMount), "LocalService.kalvoraMount");
}

TEST(ToolChecks, HintsPerOperatingSystem) {
  struct Case {
    OsKind os;
    LS service;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {OsKind::linuxOs, LS::pdfInfo, kPopplerLinux},
      {OsKind::macOs, LS::pdfToText, kPopplerMac},
      {OsKind::windowsOs, LS::pdfInfo,
       "Use 'choco install poppler' to install Poppler PDF utilities."},
      {OsKind::otherOs, LS::pdfInfo, "Poppler PDF utilities not installed. Unhandled platform."},
      {OsKind::linuxOs, LS::pdfToJpg, "Use 'sudo apt install imagemagick' to install ImageMagick."},
      {OsKind::macOs, LS::pdfToPng, "Use 'brew install imagemagick' to install ImageMagick."},
      {OsKind::windowsOs, LS::pdfToJpg, "Use 'choco install imagemagick' to install ImageMagick."},
      {OsKind::otherOs, LS::pdfToJpg, "Imagemagick not installed. Unhandled platform."},
      {OsKind::linuxOs, LS::spreadsheet, kOfficeLinux},
      {OsKind::macOs, LS::spreadsheet,
       "Use 'brew install --cask libreoffice' to install LibreOffice."},
      {OsKind::windowsOs, LS::spreadsheet,
       "Use 'choco install libreoffice-fresh' to install LibreOffice."},
      {OsKind::otherOs, LS::spreadsheet, "LibreOffice not installed. Unhandled platform."},
      {OsKind::linuxOs, LS::sqlQuery,
       "Go to 'https://www.mono-project.com/download/stable/' and follow the directions to install "
       "the Mono .NET framework."},
      {OsKind::otherOs, LS::sqlQuery, "Mono .NET framework not installed. Unhandled platform."},
      {OsKind::windowsOs, LS::kalvoraMount,
       "KalvoraMountService is only implemented for Linux and MacOS."},
      {OsKind::macOs, LS::kalvoraMount,
       "Be sure to mount the Kalvora volume on local path: /Volumes/media."},
  };
  // Each case starts with no files or executables on the platform, so a tool lookup finds nothing
  // and the hint for that system must come out word for word.
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.service));
    Services s;
    s.platform.osKind = c.os;
    // ThrowsMessage takes a callable, runs it and compares what(), hence the lambda around the
    // check.
    EXPECT_THAT([&] { s(c.service).isPresent(); },
                ThrowsMessage<LocalServiceNotPresentException>(StrEq(c.hint)));
  }
}

TEST(ToolChecks, FoundToolsAreCachedAndMissingFilesGiveFalse) {
  Services s;
  s.platform.environment["PATH"] = "/usr/bin";
  // pdfinfo lies outside PATH here, so finding it shows that the tool's own search folders are
  // used.
  s.platform.executables = {"/usr/local/bin/pdfinfo", "/usr/bin/soffice"};
  EXPECT_TRUE(s.pdfInfo->isPresent());
  EXPECT_EQ(s.pdfInfo->executable(), "/usr/local/bin/pdfinfo");
  // A new lookup would now throw, so a second true can only be the remembered one.
  s.platform.executables.clear();
  EXPECT_TRUE(s.pdfInfo->isPresent());  // cached

  // Windows: found on PATH, but no file at the path any more when it is tested.
  Services w;
  w.platform.osKind = OsKind::windowsOs;
  // The fake does not derive the separator from `osKind`; both have to be set for Windows paths to
  // be put together properly.
  w.platform.separator = "\\";
  w.platform.environment["PATH"] = "C:\\bin";
  // Listed as a plain file without an execute bit, which is enough for the lookup on Windows.
  w.platform.files = {"C:\\bin\\pdftotext.exe"};
  EXPECT_TRUE(w.pdfToText->isPresent());
  // The office suite is looked up in its program folder first on Windows.
  w.platform.files.insert("C:\\Program Files\\LibreOffice\\program\\soffice.exe");
  EXPECT_TRUE(w.office->isPresent());
  EXPECT_EQ(w.office->executable(), "C:\\Program Files\\LibreOffice\\program\\soffice.exe");

  // A throwing check records nothing: once installed, the next check finds it.
  Services later;
  EXPECT_THROW(later.pdfToJpg->isPresent(), LocalServiceNotPresentException);
  later.platform.executables.insert("/usr/local/bin/convert");
  EXPECT_TRUE(later.pdfToJpg->isPresent());
}

// On macOS the tools are also found where macOS installs them: LibreOffice's own installer in
// its app bundle, Homebrew on Apple silicon in /opt/homebrew/bin, which a Finder-started app
// does not have on its PATH. The tool's own folders come first, PATH last; Linux is unchanged.
TEST(ToolChecks, WhereMacOsInstallsThem) {
  // The cases keep pointers from c_str() into this string, so it must stay alive and unchanged
  // until the loop ends.
  const std::string bundle = "/Applications/LibreOffice.app/Contents/MacOS/soffice";
  struct Case {
    OsKind os;
    std::set<std::string> executables;
    LS service;
    const char* found;  // nullptr: not found
  };
  // The pairs pin the search order. /usr/bin/soffice wins over Homebrew's although PATH is
  // searched last, because /usr/bin is also among the tool's own folders; /bin/soffice loses,
  // because only PATH names it. The Linux cases show that neither the bundle nor Homebrew's folder
  // is searched there.
  for (const Case& c : std::vector<Case>{
           {OsKind::macOs, {bundle}, LS::spreadsheet, bundle.c_str()},
           {OsKind::macOs, {bundle, "/opt/homebrew/bin/soffice"}, LS::spreadsheet, bundle.c_str()},
           {OsKind::macOs, {"/usr/local/bin/soffice", bundle}, LS::spreadsheet,
            "/usr/local/bin/soffice"},
           {OsKind::macOs, {"/opt/homebrew/bin/soffice", "/usr/bin/soffice"}, LS::spreadsheet,
            "/usr/bin/soffice"},
           {OsKind::macOs, {"/opt/homebrew/bin/soffice", "/bin/soffice"}, LS::spreadsheet,
            "/opt/homebrew/bin/soffice"},
           {OsKind::macOs, {"/opt/homebrew/bin/pdfinfo"}, LS::pdfInfo, "/opt/homebrew/bin/pdfinfo"},
           {OsKind::macOs, {"/opt/homebrew/bin/convert"}, LS::pdfToPng, "/opt/homebrew/bin/convert"},
           {OsKind::linuxOs, {bundle}, LS::spreadsheet, nullptr},
           {OsKind::linuxOs, {"/opt/homebrew/bin/pdfinfo"}, LS::pdfInfo, nullptr},
       }) {
    // Names the first path in the set's sorted order, so a case needs at least one executable.
    SCOPED_TRACE(std::string(c.os == OsKind::macOs ? "macOS " : "Linux ") + *c.executables.begin());
    Services s;
    s.platform.osKind = c.os;
    s.platform.environment["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";  // a Finder-started app's
    s.platform.executables = c.executables;
    // AbstractService has no executable(), so the cast goes to the class that has; it throws
    // std::bad_cast for a service that is not a ToolService.
    auto& tool = dynamic_cast<detail::ToolService&>(s(c.service));
    if (c.found == nullptr) {
      EXPECT_THROW(tool.isPresent(), LocalServiceNotPresentException);
    } else {
      EXPECT_TRUE(tool.isPresent());
      EXPECT_EQ(tool.executable(), c.found);
    }
  }
  // Mono from Homebrew, for the SQL query program.
  Services mono;
  mono.platform.osKind = OsKind::macOs;
  mono.platform.environment["PATH"] = "/usr/bin:/bin";
  mono.platform.executables = {"/opt/homebrew/bin/mono"};
  // The answer itself is not compared, as SocketSql.exe is not set up here; finding mono must
  // merely keep the hint from being thrown.
  EXPECT_NO_THROW(mono.sql->isPresent());
  EXPECT_EQ(mono.sql->executable(), "/opt/homebrew/bin/mono");
}

TEST(Require, CombinesHints) {
  Services s;
  EXPECT_TRUE(s.require({}));
  // The buffer is the hint and two newlines, which split into the hint and two empty lines. One
  // empty line is kept, and joining leaves a single newline at the end.
  EXPECT_EQ(s.failure({LS::spreadsheet}), kOfficeLinux + "\n");
  // Switching the system on the same services works because the failed checks before it cached
  // nothing.
  s.platform.osKind = OsKind::macOs;
  // Both tools give the same hint, which appears once.
  EXPECT_EQ(s.failure({LS::pdfInfo, LS::pdfToText}), kPopplerMac + "\n");
  s.platform.osKind = OsKind::linuxOs;
  // The empty line between the hints is the one that is kept, so the later ones at the end fall
  // away and the text ends without a newline.
  EXPECT_EQ(s.failure({LS::pdfInfo, LS::spreadsheet}), kPopplerLinux + "\n\n" + kOfficeLinux);
  // The mount hint already holds an empty line, so the one that would part the two hints is
  // dropped and the LibreOffice hint follows the fstab line directly.
  EXPECT_EQ(s.failure({LS::kalvoraMount, LS::spreadsheet}),
            "Be sure to mount the Kalvora volume on local path: /mnt/kalvora.\n\n"
            "Place an entry in your /etc/fstab file:\n"
            "//media.example/media /mnt/kalvora cifs "
            "ro,username=scanner,password=<your-password>,vers=2.0\n" +
                kOfficeLinux);
}

TEST(Require, SharedImageConverterAndCrashService) {
  Services s;
  s.platform.executables = {"/usr/local/bin/convert"};
  EXPECT_TRUE(s.require({LS::pdfToPng, LS::pdfToJpg}));
  EXPECT_EQ(s.platform.lookups, 2);  // one lookup and one file test, then the cache

  // The first check of the crash service throws and later ones answer false. `require` still
  // returns true the second time, since it looks at exceptions and not at the answer.
  EXPECT_EQ(s.failure({LS::crashService}),
            "Crash service should always throw the first time.\nLook here: "
            "https://en.wikipedia.org/wiki/Crash_(computing)\n");
  EXPECT_TRUE(s.require({LS::crashService}));
  EXPECT_FALSE(s.crash->isPresent());
}

TEST(Require, OtherFailuresPassThroughAtOnce) {
  Services s;
  s.platform.directories["/mnt/kalvora"] = {};
  // The folder exists on this platform but cannot be listed, so the mount check gets as far as
  // listing it and meets an error that is not a missing-service exception.
  struct Refusing : FakePlatform {
    std::vector<std::string> listDirectory(const std::string&) const override {
      throw std::runtime_error("permission denied");
    }
  } refusing;
  refusing.directories["/mnt/kalvora"] = {};
  auto mount = KalvoraMountService::create(refusing);
  EXPECT_THAT(
      [&] {
        // LibreOffice is missing and comes first, so its hint has already been gathered when the
        // mount check fails. The runtime_error leaves `require` at once and that hint is lost with
        // it.
        LocalServices::require({LS::spreadsheet, LS::kalvoraMount}, [&](LS v) -> AbstractService& {
          return v == LS::kalvoraMount ? static_cast<AbstractService&>(*mount) : s(v);
        });
      },
      ThrowsMessage<std::runtime_error>(StrEq("permission denied")));
}

TEST(MountCheck, NeverCachesAFailure) {
  Services s;
  s.platform.directories["/mnt/kalvora"] = {};
  EXPECT_THROW(s.mount->isPresent(), LocalServiceNotPresentException);  // empty: not mounted
  EXPECT_EQ(s.mount->mountDirectory(), "/mnt/kalvora");
  // A single hidden entry is enough for the folder to count as mounted.
  s.platform.directories["/mnt/kalvora"] = {".hidden"};
  EXPECT_TRUE(s.mount->isPresent());
  // With the folder gone a new check would fail, so this true comes from the cache: success is
  // remembered, failure is not.
  s.platform.directories.clear();
  EXPECT_TRUE(s.mount->isPresent());
}

// The line names the source, mount point, file system type and options. The two numeric fields
// that fstab allows after them may be left out and then count as 0.
TEST(MountCheck, FstabLineHasFourFields) {
  FakePlatform platform;
  auto byDefault = KalvoraMountService::create(platform);
  auto configured = KalvoraMountService::create(platform, {"nas.duvo.example", "dc-scan"});
  const std::string lead =
      "Be sure to mount the Kalvora volume on local path: /mnt/kalvora.\n\n"
      "Place an entry in your /etc/fstab file:\n";
  // The service is asked directly, so its text comes without the newline that `require` leaves
  // after a single hint.
  EXPECT_THAT([&] { byDefault->isPresent(); },
              ThrowsMessage<LocalServiceNotPresentException>(StrEq(
                  lead + "//kalvora.local/media /mnt/kalvora cifs "
                         "ro,username=media,password=<your-password>,vers=2.0")));
  EXPECT_THAT([&] { configured->isPresent(); },
              ThrowsMessage<LocalServiceNotPresentException>(StrEq(
                  lead + "//nas.duvo.example/media /mnt/kalvora cifs "
                         "ro,username=dc-scan,password=<your-password>,vers=2.0")));
}

TEST(SqlQueryCheck, FindsTheProgramFolder) {
  {
    Services s;  // Linux, runner present, package beside the executable
    s.platform.executables = {"/usr/local/bin/mono"};
    s.platform.ownExecutable = "/opt/app/duvo";
    // The package is looked for under data/ beside the executable: /opt/app/duvo leads to
    // /opt/app/data. Only the folder is listed, not the program in it.
    s.platform.directories["/opt/app/data/wexa_assets/packages/pkg_sql_socket_connection"] = {};
    EXPECT_FALSE(s.sql->isPresent());  // the program itself is missing: false, no hint
    EXPECT_EQ(
        s.sql->socketSqlExecutable(),
        "/opt/app/data/wexa_assets/packages/pkg_sql_socket_connection/bin/linux/SocketSql.exe");
    // False from the check is not a missing service, so the requirement still holds.
    EXPECT_TRUE(s.require({LS::sqlQuery}));
  }
  {
    Services s;  // macOS bundle layout
    s.platform.osKind = OsKind::macOs;
    s.platform.ownExecutable = "/Applications/Duvo.app/Contents/MacOS/duvo";
    // The ".." stays in the expected path because the fake compares plain strings; a shortened
    // path would be a different key.
    const std::string bundle =
        "/Applications/Duvo.app/Contents/MacOS/../Frameworks/App.framework/Resources/wexa_assets/"
        "packages/pkg_sql_socket_connection";
    s.platform.directories[bundle] = {};
    EXPECT_EQ(s.sql->_findBinFolder(), bundle);
  }
  {
    Services s;  // no candidate: the variable, less its trailing separator
    // Without the trailing separator removed, the program's path would hold "//" and miss the
    // entry in `executables`, which must match letter for letter.
    s.platform.environment["PKG_SQL_SOCKET_CONNECTION"] = "/srv/sql/";
    s.platform.executables = {"/usr/local/bin/mono", "/srv/sql/bin/linux/SocketSql.exe"};
    EXPECT_TRUE(s.sql->isPresent());
    EXPECT_EQ(s.sql->socketSqlExecutable(), "/srv/sql/bin/linux/SocketSql.exe");
  }
  {
    Services s;  // nothing at all: the current directory
    // Neither a package folder nor the variable is set, so the search falls through to its last
    // resort.
    EXPECT_EQ(s.sql->_findBinFolder(), ".");
  }
  {
    Services s;  // Windows without Mono still checks the program
    s.platform.osKind = OsKind::windowsOs;
    s.platform.separator = "\\";
    s.platform.ownExecutable = "C:\\App\\duvo.exe";
    s.platform.directories["C:\\App\\data\\wexa_assets\\packages\\pkg_sql_socket_connection"] = {};
    s.platform.files = {
        "C:\\App\\data\\wexa_assets\\packages\\pkg_sql_socket_connection\\bin\\windows\\SocketSql."
        "exe"};
    EXPECT_TRUE(s.sql->isPresent());
    // No runner was found, yet the check above is true: on Windows it rests on SocketSql.exe
    // alone.
    EXPECT_EQ(s.sql->executable(), "");
  }
}

}  // namespace
}  // namespace duvo
