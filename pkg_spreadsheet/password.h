#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pkg_core/platform/files.h"
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// The password of a workbook that is encrypted to open, for the readers that take one.
///
///   duvo::RowReader::read("personeel.xlsx", {}, {}, onRow, duvo::realFiles(),
///                         duvo::Password("geheim"));
///   auto book = duvo::Workbook::open("plan.ods", duvo::Password::asking(
///       [](const std::string& file, bool wrongBefore) -> std::optional<std::string> {
///         return askTheUser(file, wrongBefore);  // nothing: give up
///       }));
///
/// A workbook that is not encrypted is read as without one, and nothing is asked. An
/// encrypted xlsx or xlsm that opens with the password office programs try first (a workbook
/// only protected against changes) is read without asking, as they read it.
///
/// The text is held once, however often the Password is copied, only as long as a copy
/// lives, and overwritten when the last one goes; the library never logs or stores it, and
/// wipes the keys it derives from it once a file is read.
class DUVO_SPREADSHEET_EXPORT Password {
 public:
  /// Asked when a file turns out to be encrypted: the file's name as the reader was given
  /// it, and whether a password was given for it before and was not the one. Nothing gives
  /// up (the read fails as encrypted, or as a wrong password after a wrong one).
  using Ask = std::function<std::optional<std::string>(const std::string& file, bool wrongBefore)>;

  /// No password: an encrypted workbook fails as `encrypted`, unless it opens with the
  /// password office programs try first.
  Password() = default;
  /// This password; a file it does not open fails as `wrongPassword`.
  explicit Password(std::string text);
  /// A password asked for only when a file turns out to be encrypted, and again (at most
  /// five times in all) while the one given is not the one.
  static Password asking(Ask ask);
  /// The first line of a file (without its line break), as scripts keep a password: in a
  /// file only its user may read, never on a command line that every user can see.
  /// @throws SpreadsheetError fileMissing or unreadable, naming the file; overLimit for a
  ///   first line beyond 1,024 bytes.
  static Password fromFile(const std::string& path, const Files& files = realFiles());

  /// Whether a password is given or can be asked for.
  bool given() const { return _held != nullptr; }

  /// The next password to try for the file `file`: the given one (nothing after it was
  /// wrong), or what `Ask` answers. The readers ask five times at most for one file.
  std::optional<std::string> tryNext(const std::string& file, bool wrongBefore) const;

 private:
  struct Held;
  std::shared_ptr<Held> _held;
};

/// Overwrites the text's bytes (where the compiler cannot leave the writes out) and empties
/// it, for a secret that is no longer needed.
DUVO_SPREADSHEET_EXPORT void wipe(std::string& secret) noexcept;

}  // namespace duvo
