#pragma once

// The shapes that LibreOffice's jobs share inside the conversion service: where a copy goes,
// the profile a LibreOffice runs on, and one list's copies job. Not installed.

#include <memory>
#include <optional>
#include <string>

#include "pkg_local_services/services/spreadsheet_service.h"

namespace duvo {

// Where a conversion puts its copy, and how LibreOffice is told so.
struct SpreadsheetService::Target {
  std::string output;
  std::string workingDirectory;
  std::string outdir;  ///< "" for the classic command line: the copy lands in the working folder
  std::string input;
  std::string filter;  ///< LibreOffice's import filter, "" to let it guess
};

// A profile held for one conversion: its folder and the lock that keeps it ours, or a
// temporary folder that goes when the conversion is over.
struct SpreadsheetService::Profile {
  std::string folder;
  std::unique_ptr<FileLock> lock;
  Platform* temporaryOn = nullptr;
  Profile() = default;
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  ~Profile() {
    if (temporaryOn != nullptr) temporaryOn->removeAll(folder);
  }
};

// One list's copies: where they go, what they were before, the job that asks for them, and
// what to make of the outcome.
struct SpreadsheetService::CopiesJob {
  CopiesJob(SpreadsheetService& service, const std::string& list, const ListLayout& layout);
  ~CopiesJob() { platform.removeAll(report); }

  bool fresh(int which) const;
  bool written() const { return fresh(0) && fresh(1); }
  /// The copy named is the ods, or both when neither was written.
  ConversionError failure(ConversionError::Kind kind, const std::string& reason) const;
  bool reported() const;
  /// What the macro reported: "" for "ok" or no report.
  std::string said() const;

  SpreadsheetService& service;
  Platform& platform;
  const Target ods;
  const Target xlsx;
  const std::string report;
  const std::optional<FileStamp> before[2];
  std::string text;
};

namespace libreoffice {

// Whether a reason (our module's report, or what LibreOffice printed) says the disk is full.
bool saysDiskFull(const std::string& reason);

}  // namespace libreoffice

}  // namespace duvo
