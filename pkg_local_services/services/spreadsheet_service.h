#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pkg_core/platform/stop.h"

#include "pkg_local_services/detail/tool_service.h"
#include "pkg_local_services/exceptions/conversion_error.h"
#include "pkg_local_services/export.h"

namespace duvo {

class LocalLink;

/// LibreOffice as a converter: finds `soffice` and runs it headless to turn a file into an
/// ods or xlsx copy beside it.
///
/// Every conversion runs its own LibreOffice with a profile of this service's own (under the
/// user's cache folder), never the user's: a LibreOffice the user has open is not touched, and
/// no two conversions, in this process or another, use one profile at once. So conversions
/// may run concurrently, from several threads.
///
/// Profiles heal: one whose lock cannot be had is passed over; without a usable cache folder a
/// conversion gets a temporary profile. A conversion that fails in a way that points at its
/// profile (no copy and no "Error:" about the file: a crash, a kill, a first start that could
/// not complete) is tried once more with a fresh temporary profile, and the damaged profile is
/// set aside as "profile-N.broken-<time>" so that the next conversion builds a new one.
class DUVO_LOCAL_SERVICES_EXPORT SpreadsheetService : public detail::ToolService {
 public:
  /// How long one conversion may take before LibreOffice is ended: generous, since a first
  /// start with a new profile is slow on an old machine.
  static constexpr std::chrono::minutes kTimeLimit{5};

  /// The process-wide instance, on the real platform, made on first use.
  static SpreadsheetService& instance();
  /// A fresh instance on the given platform (tests, embedding).
  static std::unique_ptr<SpreadsheetService> create(Platform& platform);

  /// Converts to "<name>.ods" in the input's folder; returns that path.
  std::string toODS(const std::string& file) { return _convert(file, "ods"); }
  /// Converts to "<name>.xlsx" in the input's folder; returns that path.
  std::string toXLSX(const std::string& file) { return _convert(file, "xlsx"); }

  /// What one conversion left behind: the path of the copy it was to write and LibreOffice's
  /// run (its exit status, its output, whether it was ended at the time limit).
  struct Conversion {
    std::string output;
    ProcessResult run;
  };
  /// Converts `file` into "<name>.<extension>" in `outputFolder`, or beside the input when
  /// that is "". LibreOffice's output is passed on as by `toODS`; nothing is checked. Safe to
  /// call from several threads at once; does not change `lastRun`.
  Conversion convert(const std::string& file, const std::string& extension,
                     const std::string& outputFolder = "");

  /// Converts as `convert` does and checks the copy: returns its path once it is a non-empty
  /// file that this conversion wrote. Otherwise throws ConversionError naming the copy and
  /// LibreOffice's reason; a stop requested through `stop` ends LibreOffice with everything it
  /// started (ConversionError::Kind::stopped). A missing suite throws its hint as `toODS`
  /// does. Safe to call from several threads at once. With an `outputFolder`, `inputFormat`
  /// ("xls", "xlsb", "fods", "numbers", ...: see importFilterFor) tells LibreOffice how to
  /// read the file, so that a damaged one fails instead of being read as text.
  std::string convertInto(const std::string& file, const std::string& extension,
                          const std::string& outputFolder = "", StopToken stop = {},
                          const std::string& inputFormat = "");
  /// How the copies of a list read and print.
  struct ListLayout {
    std::string sheetName = "Sheet1";
    /// The page footer: "&P" is the page's number, "&N" the number of pages; "" for none.
    std::string pageFooter;
    /// The widest a column gets, in 1/100 mm; a longer text wraps in it.
    int widestColumn = 12'000;
  };
  /// The two copies `listCopies` wrote.
  struct ListCopies {
    std::string ods;
    std::string xlsx;
  };
  /// Both copies of an HTML table, "<name>.ods" and "<name>.xlsx" beside it, from one import
  /// by one LibreOffice (through a Basic module installed in this service's profile), laid
  /// out as a list: the sheet named, each column as wide as its texts (within
  /// `widestColumn`), the first row repeated on every printed page, A4 portrait scaled to the
  /// width of one page, no page header, the footer as given. The cells, texts and colours
  /// are LibreOffice's import's. Fails as `convertInto` does (the copy named is the ods, or
  /// both when neither was written); the same profile, time limit and stop rules hold.
  ListCopies listCopies(const std::string& list, const ListLayout& layout, StopToken stop = {});

  class KeptOffice;

  /// LibreOffice's import filter for a workbook format ("xls": "MS Excel 97"), "" when unknown.
  static std::string importFilterFor(const std::string& format);

  /// What a LibreOffice run that wrote no copy says, by rule: its lines without the known
  /// noise (the javaldx warning, "convert … using filter", "Overwriting:", empty lines),
  /// "Error:" lines and its explanations kept; a signal that ended it named; else its exit
  /// status. "" when there is nothing to tell.
  static std::string reasonOf(const ProcessResult& run);
  /// The reason given for a full disk.
  static constexpr const char* kNoSpace = "no space left on the disk: free space and start again";
  /// Whether a run that wrote no copy points at its profile rather than at the file: it was
  /// neither stopped nor timed out and printed no "Error:" line about the file.
  static bool pointsAtProfile(const ProcessResult& run);

  /// What the suite left behind in the last `toODS` or `toXLSX` of this instance (exit
  /// status and its output), for callers that check the copy; empty before the first.
  const ProcessResult& lastRun() const { return _lastRun; }

  /// The time limit of later conversions (`kTimeLimit` unless set).
  void setTimeLimit(std::chrono::milliseconds limit) { _timeLimit = limit; }
  std::chrono::milliseconds timeLimit() const { return _timeLimit; }

  /// Where the profiles live: "<cache folder>/duvo-pakkettenlijst/libreoffice", or "" when
  /// the user has no cache folder (each conversion then gets a temporary one).
  std::string profilesFolder() const;

 private:
  explicit SpreadsheetService(Platform& platform);
  /// Runs the presence check (its hint passes out), then `soffice
  /// -env:UserInstallation=<profile> --calc --headless --convert-to <ext>
  /// --infilter="csv:9,,UTF8," <absolute input>` in the input's folder and waits. The suite's
  /// output is copied to ours; its exit status is not consulted, and the expected output path
  /// is returned whether or not the suite wrote it.
  std::string _convert(const std::string& file, const std::string& extension);

  struct Target;
  struct Profile;
  void _requirePresent();
  Target _target(const std::string& file, const std::string& extension,
                 const std::string& outputFolder) const;
  void _takeProfile(Profile& profile);
  /// Takes the profile folder `name` when no other process holds its lock and no LibreOffice
  /// left on it stays; false, holding nothing, otherwise.
  bool _tryProfile(Profile& profile, const std::string& name);
  void _temporaryProfile(Profile& profile);
  void _setAside(const Profile& profile);
  std::string _profileArgument(const std::string& folder) const;
  bool _endProcessesOn(const std::string& folder);
  void _recordVersion(const std::string& folder, StopToken stop);
  ProcessResult _run(const Target& target, const std::string& extension, const Profile& profile,
                     StopToken stop);
  using Failure = std::function<ConversionError(ConversionError::Kind, const std::string&)>;
  /// "LibreOffice did not write <what>", with why: the time limit, a stop, or `reason`.
  ConversionError _notWritten(ConversionError::Kind kind, const std::string& output,
                              const std::string& what, const std::string& reason) const;
  void _attempt(const std::function<ProcessResult(const Profile&)>& run,
                const std::function<bool()>& written, const Failure& fail, StopToken stop,
                const std::function<std::string()>& macroSaid = {});
  /// Installs our Basic module in the profile, after LibreOffice has made a new profile
  /// itself. Returns that first start when it was stopped or ended at the time limit (nothing
  /// is installed then).
  std::optional<ProcessResult> _installListCopies(const Profile& profile,
                                                  const std::string& workingDirectory,
                                                  StopToken stop);
  struct CopiesJob;
  ProcessResult _runListCopies(const CopiesJob& job, const Profile& profile, StopToken stop);

  std::mutex _mutex;  // the presence check, `_lastRun` and `_version`
  ProcessResult _lastRun;
  std::string _version;  // LibreOffice's "7.4", "-" when it did not say; asked once
  std::chrono::milliseconds _timeLimit = kTimeLimit;
  static std::unique_ptr<SpreadsheetService> _singleton;
};

/// A LibreOffice kept running for the lists of one owner, such as a window: started in the
/// background, it imports each list handed to it and writes both copies as `listCopies`
/// does, without a start-up of its own (a third of a second for a list of a few hundred
/// rows, where a LibreOffice of its own takes seconds).
///
/// It runs on a profile of its own ("kept" beside the conversions' profiles, or a temporary
/// one when another process holds that), on which one left behind by an owner that died is
/// ended when the next one starts; and it ends by itself about a minute after its owner's
/// heartbeat stops. An office that died, failed a list or held one up past the time limit is
/// ended and a fresh one started in the background; a list that it could not make because
/// it died is made by a LibreOffice of its own (`listCopies`). Ends with this object, within
/// a second. One list at a time; safe to call from any thread.
class DUVO_LOCAL_SERVICES_EXPORT SpreadsheetService::KeptOffice {
 public:
  explicit KeptOffice(SpreadsheetService& service);
  KeptOffice(const KeptOffice&) = delete;
  KeptOffice& operator=(const KeptOffice&) = delete;
  /// Ends the office, and everything it started, and waits for it (within a second).
  ~KeptOffice();

  /// Starts the office in the background when none runs; returns at once.
  void start();
  /// Whether an office runs: starting, or waiting for a list.
  bool running() const;
  /// The profile folder the office runs on; "" while it has none (not started, or ended).
  std::string profileFolder() const;

  /// Both copies of `list`, as SpreadsheetService::listCopies makes them and with its
  /// failures, through this office: one that is still starting is waited for; when none
  /// runs, one is started first.
  ListCopies listCopies(const std::string& list, const ListLayout& layout, StopToken stop = {});

  /// After so many lists, or a list of at least `kLargeList` bytes, the office is renewed
  /// between lists: what LibreOffice keeps from list to list is given back.
  static constexpr int kListsPerOffice = 10;
  static constexpr std::uintmax_t kLargeList = 1u << 20;

 private:
  void _serve(StopToken stop);
  void _beat(StopToken stop, const std::string& file);
  void _end();
  void _restart();
  void _renewSoon();

  SpreadsheetService& _service;
  std::mutex _listMutex;  // one list at a time
  std::mutex _renewing;   // the renewer thread
  std::thread _renewer;
  bool _renewPending = false;  // the renewer has not yet renewed (under `_renewing`)
  LocalLink* _link = nullptr;  // the running office's link, where it has one
  int _lists = 0;              // lists the running office has made
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  bool _running = false;  // an office started and not ended
  bool _ready = false;    // its profile made: a job may be handed to it
  std::string _folder;
  StopSource _stop;
  std::thread _office;
};

/// A time limit as people say it: "5 minutes", "1 minute", "90 seconds", "250 ms".
DUVO_LOCAL_SERVICES_EXPORT std::string describeDuration(std::chrono::milliseconds limit);

}  // namespace duvo
