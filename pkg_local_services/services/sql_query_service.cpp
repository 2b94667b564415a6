/*
 * Locates the runner and the SocketSql.exe program for the current system and remembers both
 * paths. isPresent() works in two stages: it looks for the runner with findExecutable, then for
 * the program under the folder that _findBinFolder() picks. The outcome is cached in _present, and
 * both path strings stay empty until isPresent() has filled them.
 */
#include "pkg_local_services/services/sql_query_service.h"

#include "pkg_local_services/detail/single_instance.h"
#include "pkg_core/extensions/file_extension.h"
#include "pkg_core/platform/executable_lookup.h"
#include "pkg_local_services/detail/tool_service.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"

namespace duvo {

std::unique_ptr<SqlQueryService> SqlQueryService::_singleton;

SqlQueryService& SqlQueryService::instance() {
  return detail::instanceOf(_singleton, [] { return create(realPlatform()); });
}

// The object keeps only a reference, so platform must outlive it. The private constructor rules
// out std::make_unique here.
std::unique_ptr<SqlQueryService> SqlQueryService::create(Platform& platform) {
  return std::unique_ptr<SqlQueryService>(new SqlQueryService(platform));
}

bool SqlQueryService::isPresent() {
  // A stored true or false is final for this object. A throw below leaves _present unset, so the
  // next call searches again.
  if (_present) return *_present;
  const OsKind os = _platform.os();
  if (os == OsKind::linuxOs || os == OsKind::macOs) {
    const std::string own =
        "/usr/local/bin:/Library/Frameworks/Mono.framework/Versions/Current/Commands/";
    const auto found = findExecutable(
        _platform, "mono", os == OsKind::macOs ? detail::macosSearchPath(own) : own);
    _executable = found.value_or("");
    if (!found) {
      throw LocalServiceNotPresentException(
          std::string("Go to '") + kMonoAddress +
          "' and follow the directions to install the Mono .NET framework.");
    }
    _present = _platform.isFile(*found);
  } else if (os == OsKind::windowsOs) {
    const auto found = findExecutable(_platform, "mono.exe");
    _executable = found.value_or("");
    // Windows runs the program directly: no runner needed.
    _present = found ? _platform.isFile(*found) : true;
  } else {
    throw LocalServiceNotPresentException("Mono .NET framework not installed. Unhandled platform.");
  }
  if (!*_present) return false;

  // Each location starts with a separator because _findBinFolder() returns none at the end.
  const char* location = os == OsKind::linuxOs ? "/bin/linux/SocketSql.exe"
                         : os == OsKind::macOs ? "/bin/macos/SocketSql.exe"
                                               : "\\bin\\windows\\SocketSql.exe";
  _socketSqlExecutable = _findBinFolder() + location;
  // Replaces the runner's answer, so the cached value now speaks for the program file.
  _present = _platform.isFile(_socketSqlExecutable);
  return *_present;
}

std::string SqlQueryService::_findBinFolder() const {
  const std::string sep = _platform.pathSeparator();
  const std::string base = FileExtension::parentOf(_platform.executablePath(), sep);
  const std::string doubled = sep + sep;
  // "." doubles as the mark for "no candidate exists" tested after the loop.
  std::string folder = ".";
  for (std::string candidate :
       {std::string("data\\wexa_assets\\packages\\pkg_sql_socket_connection"),
        std::string("../Frameworks/App.framework/Resources/wexa_assets/packages/"
                    "pkg_sql_socket_connection")}) {
    std::string replaced;
    for (char c : candidate) {
      if (c == '\\') {
        replaced += sep;
      } else {
        replaced += c;
      }
    }
    const std::string joined = base + sep + replaced;
    // One left-to-right pass over non-overlapping doubled separators.
    std::string path;
    // With base "/opt/" and sep "/", "/opt//data" becomes "/opt/data"; a run of three separators
    // would leave two.
    for (std::size_t i = 0; i < joined.size();) {
      if (joined.compare(i, doubled.size(), doubled) == 0) {
        path += sep;
        i += doubled.size();
      } else {
        path += joined[i++];
      }
    }
    if (_platform.isDirectory(path)) {
      folder = path;
      break;
    }
  }
  if (folder == ".") {
    // The variable's value is taken as it is, with no directory check.
    if (auto fromEnv = _platform.env("PKG_SQL_SOCKET_CONNECTION")) folder = *fromEnv;
  }
  if (folder.ends_with(sep)) folder.resize(folder.size() - sep.size());
  return folder;
}

}  // namespace duvo
