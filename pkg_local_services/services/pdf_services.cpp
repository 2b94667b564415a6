/*
 * Describes three command-line tools, pdfinfo, pdftotext and ImageMagick's converter, to the
 * shared ToolService base. Each constructor only passes on a specification with the command's
 * names, a folder to look in and an install hint per platform; the classes add no checks of their
 * own. Every class has its own singleton, separate from the instances that create() gives its
 * callers to own.
 */
#include "pkg_local_services/services/pdf_info_service.h"
#include "pkg_local_services/detail/single_instance.h"
#include "pkg_local_services/services/pdf_to_jpg_service.h"
#include "pkg_local_services/services/pdf_to_text_service.h"

namespace duvo {

namespace {

// Both Poppler tools come from one package, so only the command differs: "pdfinfo" also gives
// "pdfinfo.exe", and the hints stay the same.
detail::ToolSpec poppler(const char* command) {
  // The values are matched by position, and swapped hints would still compile: Linux comes first,
  // then macOS, Windows and any other platform.
  return {command,
          "/usr/local/bin",
          std::string(command) + ".exe",
          std::nullopt,
          "Use 'sudo apt install poppler-utils' to install Poppler PDF utilities.",
          "Use 'brew install poppler' to install Poppler PDF utilities.",
          "Use 'choco install poppler' to install Poppler PDF utilities.",
          "Poppler PDF utilities not installed. Unhandled platform."};
}

}  // namespace

// A default unique_ptr is null before any dynamic initialisation runs, so instance() may be called
// from another file's static initialiser.
std::unique_ptr<PdfInfoService> PdfInfoService::_singleton;
PdfInfoService::PdfInfoService(Platform& platform) : ToolService(platform, poppler("pdfinfo")) {}
PdfInfoService& PdfInfoService::instance() {
  return detail::instanceOf(_singleton, [] { return create(realPlatform()); });
}
std::unique_ptr<PdfInfoService> PdfInfoService::create(Platform& platform) {
  return std::unique_ptr<PdfInfoService>(new PdfInfoService(platform));
}

std::unique_ptr<PdfToTextService> PdfToTextService::_singleton;
PdfToTextService::PdfToTextService(Platform& platform)
    : ToolService(platform, poppler("pdftotext")) {}
PdfToTextService& PdfToTextService::instance() {
  return detail::instanceOf(_singleton, [] { return create(realPlatform()); });
}
std::unique_ptr<PdfToTextService> PdfToTextService::create(Platform& platform) {
  return std::unique_ptr<PdfToTextService>(new PdfToTextService(platform));
}

std::unique_ptr<PdfToJpgService> PdfToJpgService::_singleton;
// The program has two names here: "convert", and "magick.exe" for Windows, where the system has an
// unrelated convert.exe of its own. That is why this specification is spelled out and not derived
// from one command name as poppler() does.
PdfToJpgService::PdfToJpgService(Platform& platform)
    : ToolService(platform, {"convert", "/usr/local/bin", "magick.exe", std::nullopt,
                             "Use 'sudo apt install imagemagick' to install ImageMagick.",
                             "Use 'brew install imagemagick' to install ImageMagick.",
                             "Use 'choco install imagemagick' to install ImageMagick.",
                             "Imagemagick not installed. Unhandled platform."}) {}
PdfToJpgService& PdfToJpgService::instance() {
  return detail::instanceOf(_singleton, [] { return create(realPlatform()); });
}
std::unique_ptr<PdfToJpgService> PdfToJpgService::create(Platform& platform) {
  return std::unique_ptr<PdfToJpgService>(new PdfToJpgService(platform));
}

}  // namespace duvo
