#pragma once

namespace duvo::detail {

/// The name of the Basic module that makes a list's copies, and its source: its Sub
/// MakeCopies reads "duvo-copies.job" in the profile's user folder (see SpreadsheetService::
/// listCopies), writes the copies and a report, and ends LibreOffice.
extern const char* const kListCopiesModule;
extern const char* const kListCopiesMacro;

}  // namespace duvo::detail
