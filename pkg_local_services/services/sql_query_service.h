#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pkg_core/platform/platform.h"
#include "pkg_local_services/export.h"
#include "pkg_local_services/interfaces/abstract_service.h"

namespace duvo {

/// The SQL query program "SocketSql.exe" among the application's asset files, run through the
/// Mono runner on Linux and macOS and directly on Windows.
class DUVO_LOCAL_SERVICES_EXPORT SqlQueryService : public AbstractService {
 public:
  static SqlQueryService& instance();
  static std::unique_ptr<SqlQueryService> create(Platform& platform);

  /// Throws the Mono hint when the runner is missing on Linux or macOS; false (no hint) when
  /// the program is not in its folder.
  bool isPresent() override;

  /// The folder of the pkg_sql_socket_connection package: beside the executable, inside a
  /// macOS bundle, else $PKG_SQL_SOCKET_CONNECTION, else ".". No trailing separator.
  std::string _findBinFolder() const;

  const std::string& executable() const { return _executable; }
  const std::string& socketSqlExecutable() const { return _socketSqlExecutable; }

  static constexpr const char* kMonoAddress = "https://www.mono-project.com/download/stable/";

 private:
  explicit SqlQueryService(Platform& platform) : _platform(platform) {}

  Platform& _platform;
  std::optional<bool> _present;
  std::string _executable;
  std::string _socketSqlExecutable;
  static std::unique_ptr<SqlQueryService> _singleton;
};

}  // namespace duvo
