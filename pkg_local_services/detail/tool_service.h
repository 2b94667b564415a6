#pragma once

#include <optional>
#include <string>

#include "pkg_core/platform/platform.h"
#include "pkg_local_services/export.h"
#include "pkg_local_services/interfaces/abstract_service.h"

namespace duvo::detail {

/// Where Homebrew links its programs on Apple silicon. Apps started from the Finder get the
/// PATH /usr/bin:/bin:/usr/sbin:/sbin, so on macOS the lookup searches it by itself.
inline constexpr const char* kHomebrewBin = "/opt/homebrew/bin";

/// The directories searched on macOS: the tool's own, then `macosOnly` (where the tool's
/// macOS installer puts it, if anywhere), then Homebrew's; the lookup adds PATH after them.
DUVO_LOCAL_SERVICES_EXPORT std::string macosSearchPath(const std::optional<std::string>& own,
                                                       const std::string& macosOnly = "");

/// What distinguishes one command-line tool check from another.
struct DUVO_LOCAL_SERVICES_EXPORT ToolSpec {
  std::string unixCommand;
  std::optional<std::string> unixSearchPath;
  std::string windowsCommand;
  std::optional<std::string> windowsSearchPath;
  std::string linuxHint;
  std::string macosHint;
  std::string windowsHint;
  std::string unhandledPlatform;
  std::string macosOnlySearchPath = "";  ///< searched on macOS only, before Homebrew's folder
};

/// The presence check shared by the command-line tools: look the program up for the operating
/// system (Linux, macOS, Windows, in that order), throw the system's hint when it is not found,
/// else cache whether a file is at the found path.
class DUVO_LOCAL_SERVICES_EXPORT ToolService : public AbstractService {
 public:
  bool isPresent() override;
  /// The path the lookup found, "" before or without one.
  const std::string& executable() const { return _executable; }

 protected:
  ToolService(Platform& platform, ToolSpec tool) : _platform(platform), _spec(std::move(tool)) {}

  Platform& _platform;
  ToolSpec _spec;
  std::optional<bool> _present;
  std::string _executable;
};

}  // namespace duvo::detail
