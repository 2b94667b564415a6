// The copies of a list: our Basic module installed in a profile, and the job it reads, from
// one import of the list to both copies.
#include "pkg_local_services/services/spreadsheet_service.h"

#include <algorithm>

#include "pkg_local_services/libreoffice/internals.h"
#include "pkg_local_services/libreoffice/list_copies_macro.h"

namespace duvo {

// Returns nothing once the module is in place, and a result only when the first start was stopped
// or timed out. Callers must then give up on this profile: _runListCopies passes the result on,
// KeptOffice::_serve throws.
std::optional<ProcessResult> SpreadsheetService::_installListCopies(
    const Profile& profile, const std::string& workingDirectory, StopToken stop) {
  const std::string sep = _platform.pathSeparator();
  const std::string user = profile.folder + sep + "user";
  const std::string standard = user + sep + "basic" + sep + "Standard";
  // A new profile is made by LibreOffice itself first: its first start writes the Basic
  // library list, which would not name our module.
  if (!_platform.isFile(standard + sep + "script.xlb")) {
    const ProcessResult init = _platform.runWithin(
        _executable, {_profileArgument(profile.folder), "--headless", "--norestore", "--terminate_after_init"},
        workingDirectory, _timeLimit, stop);
    // A first start that ends with another exit status does not end the installation: the folders
    // and library files are written below either way.
    if (init.stopped || init.timedOut) return init;
  }
  _recordVersion(profile.folder, stop);
  _platform.createDirectories(standard);
  std::string elements;
  // The list is rewritten on each call, so Module1 has to be named again when its file is there,
  // or the Standard library would no longer list it.
  if (_platform.isFile(standard + sep + "Module1.xba")) elements += " <library:element library:name=\"Module1\"/>\n";
  elements += std::string(" <library:element library:name=\"") + detail::kListCopiesModule + "\"/>\n";
  _platform.writeFile(standard + sep + "script.xlb",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE library:library PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"library.dtd\">\n"
                      "<library:library xmlns:library=\"http://openoffice.org/2000/library\" library:name=\"Standard\" "
                      "library:readonly=\"false\" library:passwordprotected=\"false\">\n" +
                          elements + "</library:library>\n");
  std::string source;
  // The macro becomes text inside an XML element. Going over the source once, character by
  // character, keeps the ampersands of the escapes themselves from being escaped again: a<b turns
  // into a&lt;b, not a&amp;lt;b.
  for (const char* c = detail::kListCopiesMacro; *c != '\0'; ++c) {
    switch (*c) {
      case '&': source += "&amp;"; break;
      case '<': source += "&lt;"; break;
      case '>': source += "&gt;"; break;
      case '"': source += "&quot;"; break;
      default: source += *c;
    }
  }
  _platform.writeFile(standard + sep + detail::kListCopiesModule + ".xba",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE script:module PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"module.dtd\">\n"
                      "<script:module xmlns:script=\"http://openoffice.org/2000/script\" script:name=\"" +
                          std::string(detail::kListCopiesModule) + "\" script:language=\"StarBasic\">" + source +
                          "</script:module>\n");
  return std::nullopt;
}

// The members are initialised in the order the struct declares them: report and before are built
// from ods and xlsx, which must stay ahead of them. The stamps are taken before LibreOffice runs,
// since fresh() compares against them.
SpreadsheetService::CopiesJob::CopiesJob(SpreadsheetService& service, const std::string& list,
                                         const ListLayout& layout)
      : service(service),
        platform(service._platform),
        ods(service._target(list, "ods", "")),
        xlsx(service._target(list, "xlsx", "")),
        report(ods.output + ".report"),
        before{platform.fileStamp(ods.output), platform.fileStamp(xlsx.output)} {
    auto url = [&](const std::string& path) { return fileUrlFromPath(platform.absolutePath(path)); };
    // One "key=value" a line: a value never holds a line break.
    auto line = [](const char* key, std::string value) {
      // A line break in a sheet name or footer would otherwise start a line of its own, read as
      // another key: "Week 1\nods=x" becomes "Week 1 ods=x".
      std::replace(value.begin(), value.end(), '\n', ' ');
      std::replace(value.begin(), value.end(), '\r', ' ');
      return std::string(key) + "=" + value + "\n";
    };
    text = line("list", url(ods.input)) + line("ods", url(ods.output)) + line("xlsx", url(xlsx.output)) +
           line("report", url(report)) + line("sheet", layout.sheetName) +
           line("footer", layout.pageFooter) + line("width", std::to_string(layout.widestColumn));
    // A report left by an earlier run would make reported() true before this job was even taken.
    platform.removeAll(report);
  }

// Takes 0 for the ods and 1 for the xlsx, no other value, as it indexes before. A copy that
// already existed counts only if its stamp changed, so an old file left untouched is not taken for
// a new one; an empty file never counts.
bool SpreadsheetService::CopiesJob::fresh(int which) const {
  const std::string& path = which == 0 ? ods.output : xlsx.output;
  const std::optional<FileStamp> after = platform.fileStamp(path);
  return after && after->regularFile && after->size > 0 && (!before[which] || *after != *before[which]);
}
// With only the ods fresh, the xlsx is named; with only the xlsx fresh, the ods; with neither,
// both. When both are fresh but the macro still gave a reason, the xlsx is named.
ConversionError SpreadsheetService::CopiesJob::failure(ConversionError::Kind kind, const std::string& reason) const {
  const bool none = !fresh(0);
  const std::string copy = none ? ods.output : xlsx.output;
  const bool neither = none && !fresh(1);
  return service._notWritten(kind, copy, neither ? ods.output + " and " + xlsx.output : copy, reason);
}
bool SpreadsheetService::CopiesJob::reported() const { return platform.isFile(report); }
// Reading uses the report up: it is removed although the method is const, so a second call returns
// "" as if all went well. Call it once and keep the answer. As "" also stands for a missing
// report, success needs written() too.
std::string SpreadsheetService::CopiesJob::said() const {
  std::string said = platform.readFileStart(report, 4096).value_or("");
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  platform.removeAll(report);
  return said == "ok" ? std::string() : said;
}


ProcessResult SpreadsheetService::_runListCopies(const CopiesJob& job, const Profile& profile,
                                                 StopToken stop) {
  if (std::optional<ProcessResult> start = _installListCopies(profile, job.ods.workingDirectory, stop))
    return *start;  // stopped, or past the time limit, before the job could be handed over
  const std::string sep = _platform.pathSeparator();
  // Written in place, without the rename KeptOffice::listCopies needs, because the LibreOffice
  // that reads it is started only afterwards.
  _platform.writeFile(profile.folder + sep + "user" + sep + "duvo-copies.job", job.text);
  ProcessResult run = _platform.runWithin(
      _executable,
      {_profileArgument(profile.folder), "--headless", "--norestore",
       std::string("macro:///Standard.") + detail::kListCopiesModule + ".MakeCopies"},
      job.ods.workingDirectory, _timeLimit, stop);
  _platform.writeOut(run.out);
  _platform.writeErr(run.err);
  return run;
}

SpreadsheetService::ListCopies SpreadsheetService::listCopies(const std::string& list,
                                                              const ListLayout& layout,
                                                              StopToken stop) {
  _requirePresent();
  // Built once, ahead of the attempts, so that the stamps show the copies as they were before the
  // first of them. Its destructor removes the report on every way out, a thrown failure included.
  const CopiesJob job(*this, list, layout);
  _attempt([&](const Profile& profile) { return _runListCopies(job, profile, stop); },
           [&] { return job.written(); },
           [&](ConversionError::Kind kind, const std::string& reason) { return job.failure(kind, reason); },
           stop, [&] { return job.said(); });
  return {job.ods.output, job.xlsx.output};
}

}  // namespace duvo
