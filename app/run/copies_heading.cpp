#include "app/run/copies_heading.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <memory>
#include <stdexcept>

namespace duvo {

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One member of a ZIP archive in memory replaced by what `edit` makes of it; the other
// members are kept as they are (the ods's "mimetype" stays first and stored).
std::string withMemberEdited(const std::string& archive, const char* member,
                             const std::function<std::string(std::string)>& edit,
                             const std::string& name) {
  auto fail = [&](const std::string& why) {
    return std::runtime_error("cannot freeze the heading of " + name + ": " + why);
  };
  // libzip is given buffers of its own to free (with free()): writing the archive back into
  // its buffer source may release the buffer it started from.
  auto ownedCopy = [](const std::string& bytes) {
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (copy != nullptr && !bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
  };
  zip_error_t error;
  zip_error_init(&error);
  void* start = ownedCopy(archive);
  if (start == nullptr) throw fail("out of memory");
  zip_source_t* source = zip_source_buffer_create(start, archive.size(), 1, &error);
  if (source == nullptr) {
    std::free(start);
    throw fail(zip_error_strerror(&error));
  }
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> owned(source, &zip_source_free);
  zip_t* zip = zip_open_from_source(source, 0, &error);
  if (zip == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw fail("not a ZIP archive (" + why + ")");
  }
  zip_source_keep(source);  // the archive written back is read from it after zip_close
  auto discard = [&](const std::string& why) {
    zip_discard(zip);
    return fail(why);
  };
  const zip_int64_t index = zip_name_locate(zip, member, 0);
  zip_stat_t stat;
  if (index < 0 || zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > (64u << 20))
    throw discard(std::string("it has no ") + member);
  std::string text(static_cast<std::size_t>(stat.size), '\0');
  zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr || zip_fread(file, text.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
    if (file != nullptr) zip_fclose(file);
    throw discard(std::string("cannot read its ") + member);
  }
  zip_fclose(file);
  std::string edited = edit(std::move(text));
  if (edited.empty()) throw discard(std::string("its ") + member + " is not as LibreOffice writes it");
  void* bytes = ownedCopy(edited);
  if (bytes == nullptr) throw discard("out of memory");
  zip_source_t* replacement = zip_source_buffer(zip, bytes, edited.size(), 1);
  if (replacement == nullptr) std::free(bytes);
  const bool replaced = replacement != nullptr &&
                        zip_file_replace(zip, static_cast<zip_uint64_t>(index), replacement, ZIP_FL_ENC_UTF_8) == 0;
  if (!replaced) {
    if (replacement != nullptr) zip_source_free(replacement);
    zip_discard(zip);
    throw fail("cannot write the archive");
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    throw fail("cannot write the archive");
  }
  std::string result;
  if (zip_source_open(source) != 0) throw fail("cannot read the archive written");
  zip_source_seek(source, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(source);
  zip_source_seek(source, 0, SEEK_SET);
  if (size > 0) {
    result.resize(static_cast<std::size_t>(size));
    if (zip_source_read(source, result.data(), static_cast<zip_uint64_t>(size)) != size) result.clear();
  }
  zip_source_close(source);
  if (result.empty()) throw fail("cannot read the archive written");
  return result;
}

bool hasMember(const std::string& archive, const char* member) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) return false;
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    zip_source_free(source);
    return false;
  }
  const bool there = zip_name_locate(zip, member, 0) >= 0;
  zip_discard(zip);
  return there;
}

std::string readWhole(const Files& platform, const std::string& path) {
  const auto stamp = platform.fileStamp(path);
  std::optional<std::string> bytes;
  if (stamp && stamp->regularFile) bytes = platform.readFileStart(path, static_cast<std::size_t>(stamp->size));
  if (!bytes || bytes->size() != stamp->size)
    throw std::runtime_error("cannot freeze the heading of " + path + ": it cannot be read");
  return *bytes;
}

// The first sheet's view with a pane frozen below row 1; "" when there is no view to change.
std::string xlsxFrozen(std::string sheet) {
  const std::size_t view = sheet.find("<sheetView ");
  if (view == std::string::npos || sheet.find("<pane ", view) != std::string::npos) return {};
  const std::size_t end = sheet.find('>', view);
  if (end == std::string::npos || sheet[end - 1] == '/') return {};
  sheet.insert(end + 1, "<pane xSplit=\"0\" ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>");
  const std::size_t selection = sheet.find("<selection pane=\"topLeft\"", end);
  if (selection != std::string::npos) sheet.replace(selection, 25, "<selection pane=\"bottomLeft\"");
  return sheet;
}

// The styles with the accounting formats 41 to 44 LibreOffice refers to in its named styles
// (Comma, Currency) but does not define taken back to General: Excel knows them built in,
// Gnumeric does not ("Undefined number format id '42'"), and the list uses none of them.
std::string xlsxWithKnownFormats(std::string styles) {
  for (const char* id : {"41", "42", "43", "44"}) {
    const std::string reference = std::string("numFmtId=\"") + id + "\"";
    // Defined after all (a later LibreOffice): kept.
    if (styles.find("<numFmt " + reference) != std::string::npos) continue;
    for (std::size_t at = styles.find(reference); at != std::string::npos; at = styles.find(reference, at))
      styles.replace(at, reference.size(), "numFmtId=\"0\"");
  }
  return styles;
}

// Elements LibreOffice writes that change nothing and that Gnumeric warns of: an empty
// workbook protection (xlsx), first-page headers and footers that are not shown (ods).
std::string withoutEmpty(std::string part, std::initializer_list<const char*> elements) {
  for (const char* element : elements) {
    for (std::size_t at = part.find(element); at != std::string::npos; at = part.find(element, at))
      part.erase(at, std::char_traits<char>::length(element));
  }
  return part;
}

// The view settings with the sheet's split frozen below row 1; "" when there are none.
std::string odsFrozen(std::string settings, const std::string& sheetName) {
  const std::string set = "<config:config-item-set config:name=\"ooo:view-settings\">";
  const std::size_t at = settings.find(set);
  if (at == std::string::npos || settings.find("config:name=\"Views\"") != std::string::npos) return {};
  auto item = [](const char* name, const char* type, const std::string& value) {
    return std::string("<config:config-item config:name=\"") + name + "\" config:type=\"" + type + "\">" +
           value + "</config:config-item>";
  };
  const std::string views =
      "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>" +
      item("ViewId", "string", "view1") +
      "<config:config-item-map-named config:name=\"Tables\"><config:config-item-map-entry config:name=\"" +
      escaped(sheetName) + "\">" + item("CursorPositionX", "int", "0") + item("CursorPositionY", "int", "1") +
      item("HorizontalSplitMode", "short", "0") + item("VerticalSplitMode", "short", "2") +
      item("HorizontalSplitPosition", "int", "0") + item("VerticalSplitPosition", "int", "1") +
      item("ActiveSplitRange", "short", "2") + item("PositionLeft", "int", "0") +
      item("PositionRight", "int", "0") + item("PositionTop", "int", "0") +
      item("PositionBottom", "int", "1") +
      "</config:config-item-map-entry></config:config-item-map-named>" +
      item("ActiveTable", "string", escaped(sheetName)) +
      "</config:config-item-map-entry></config:config-item-map-indexed>";
  settings.insert(at + set.size(), views);
  return settings;
}

}  // namespace

void freezeHeading(Files& platform, const std::string& xlsx, const std::string& ods,
                   const std::string& sheetName) {
  const std::string xlsxBytes = readWhole(platform, xlsx);
  const std::string odsBytes = readWhole(platform, ods);
  // Only ZIP archives are copies to lay out (a stand-in's bytes are left as they are).
  const auto isZip = [](const std::string& bytes) { return bytes.starts_with("PK\x03\x04"); };
  if (isZip(xlsxBytes)) {
    std::string edited = withMemberEdited(xlsxBytes, "xl/worksheets/sheet1.xml", xlsxFrozen, xlsx);
    edited = withMemberEdited(edited, "xl/styles.xml", xlsxWithKnownFormats, xlsx);
    if (hasMember(edited, "xl/workbook.xml"))
      edited = withMemberEdited(edited, "xl/workbook.xml", [](std::string w) { return withoutEmpty(std::move(w), {"<workbookProtection/>"}); }, xlsx);
    platform.writeFile(xlsx, edited);
  }
  if (isZip(odsBytes)) {
    std::string edited = withMemberEdited(odsBytes, "settings.xml",
                                          [&](std::string s) { return odsFrozen(std::move(s), sheetName); }, ods);
    if (hasMember(edited, "styles.xml"))
      edited = withMemberEdited(edited, "styles.xml", [](std::string s) {
        return withoutEmpty(std::move(s), {"<style:header-first style:display=\"false\"/>",
                                           "<style:footer-first style:display=\"false\"/>"});
      }, ods);
    platform.writeFile(ods, edited);
  }
}

}  // namespace duvo
