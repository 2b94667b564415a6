/*
 * Holds either a fixed text or an Ask in one block shared by the copies of a Password; tryNext
 * answers by whether an Ask is set, and a null block means no password.
 */
#include "pkg_spreadsheet/password.h"

#include "pkg_spreadsheet/base/spreadsheet_error.h"


namespace duvo {

struct Password::Held {
  std::string text;
  Ask ask;
  ~Held() { wipe(text); }
};

Password::Password(std::string text) : _held(std::make_shared<Held>()) {
  _held->text = std::move(text);
  // A move may leave the characters behind, as short strings are commonly stored inside the object
  // itself.
  wipe(text);
}

Password Password::asking(Ask ask) {
  Password password;
  password._held = std::make_shared<Held>();
  password._held->ask = std::move(ask);
  return password;
}

Password Password::fromFile(const std::string& path, const Files& files) {
  constexpr std::size_t kMost = 1024;
  const auto stamp = files.fileStamp(path);
  if (!stamp || !stamp->regularFile)
    throw SpreadsheetError(SpreadsheetError::Kind::fileMissing, "no password file at '" + path + "'");
  std::optional<std::string> bytes = files.readFileStart(path, kMost + 2);
  if (!bytes) throw SpreadsheetError(SpreadsheetError::Kind::unreadable, "cannot read the password file '" + path + "'");
  const std::size_t end = bytes->find_first_of("\r\n");
  if (end == std::string::npos && bytes->size() > kMost) {
    wipe(*bytes);
    throw SpreadsheetError(SpreadsheetError::Kind::overLimit, "the password file '" + path + "' holds no line of at most 1024 bytes");
  }
  // Without a line break `end` is npos and substr takes the whole text; an empty first line gives
  // an empty password, which still counts as given.
  Password password(bytes->substr(0, end));
  wipe(*bytes);
  return password;
}

std::optional<std::string> Password::tryNext(const std::string& file, bool wrongBefore) const {
  if (!_held) return std::nullopt;
  if (!_held->ask) {
    if (wrongBefore) return std::nullopt;
    return _held->text;
  }
  return _held->ask(file, wrongBefore);
}

}  // namespace duvo
