#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pkg_core/platform/platform.h"
#include "pkg_local_services/export.h"
#include "pkg_local_services/interfaces/abstract_service.h"

namespace duvo {

/// Where the media volume is served from; shown in the /etc/fstab hint. No password is kept:
/// the hint carries a placeholder.
struct DUVO_LOCAL_SERVICES_EXPORT KalvoraMountSettings {
  std::string host = "kalvora.local";
  std::string user = "media";
};

/// The media volume, mounted at /mnt/kalvora (Linux) or /Volumes/media (macOS). A failed check
/// is never cached: the next check looks again.
class DUVO_LOCAL_SERVICES_EXPORT KalvoraMountService : public AbstractService {
 public:
  static KalvoraMountService& instance();
  static std::unique_ptr<KalvoraMountService> create(Platform& platform,
                                                     KalvoraMountSettings settings = {});
  /// Settings for the process-wide instance; takes effect only before its first use.
  static void configure(KalvoraMountSettings settings);

  bool isPresent() override;
  const std::optional<std::string>& mountDirectory() const { return _mountDirectory; }

 private:
  KalvoraMountService(Platform& platform, KalvoraMountSettings settings)
      : _platform(platform), _settings(std::move(settings)) {}

  Platform& _platform;
  KalvoraMountSettings _settings;
  std::optional<bool> _present;
  std::optional<std::string> _mountDirectory;
  static std::unique_ptr<KalvoraMountService> _singleton;
};

}  // namespace duvo
