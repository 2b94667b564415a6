/*
 * Makes small xlsx and ods packages as byte strings for a reader to open. The xlsx and ods
 * functions only assemble part names and XML into Members; makeZip then packs such a list, in its
 * order, into one archive. For an ods, the text odsTables returns goes through odsMembers first.
 * Arguments are spliced into the XML as they are, so a caller must escape an ampersand or angle
 * bracket in a cell's text.
 */
#pragma once

// Test helper: packs members into a ZIP held in memory, straight through libzip.

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace duvo::testing {

using Members = std::vector<std::pair<std::string, std::string>>;

/// How members are packed: deflated, as office programs write them, or stored, which costs the
/// builder no compressor (the fuzzers build a package per input).
enum class Packing { deflate, store };

// libzip writes the archive into a growable memory source, which is read back into a string once
// the archive is closed. Failing to open or to close the archive throws std::runtime_error.
inline std::string makeZip(const Members& members, Packing packing = Packing::deflate) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source");
  // zip_close drops the archive's reference to the source; this extra one keeps the written bytes
  // alive for reading, and zip_source_free below gives it back.
  zip_source_keep(buffer);
  for (const auto& [name, content] : members) {
    // The final 0 leaves the bytes with the caller: libzip neither copies nor frees them and reads
    // them in zip_close, so `members` must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // Only storing needs a call, as libzip deflates added files by default.
    if (packing == Packing::store && index >= 0) {
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  zip_source_open(buffer);
  // The size is the position at the end; going back to the start lets the read below cover the
  // whole archive.
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// Bound to the prefix r in workbook.xml, so that a sheet's r:id is read as a relationship id.
inline const char* kRelsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

/// A minimal xlsx: one worksheet "Sheet1" with the given sheetData content, optional styles
/// and shared strings.
inline Members xlsxMembers(const std::string& sheetData, const std::string& styles = "",
                           const std::string& sharedStrings = "") {
  // Targets are relative to xl/: worksheets/sheet1.xml is the member xl/worksheets/sheet1.xml.
  std::string rels =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)";
  // A relationship is written only for a part that is packed, so these tests must match those at
  // the end; with shared strings alone the ids are rId1 and rId3.
  if (!styles.empty()) {
    rels +=
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
  }
  if (!sharedStrings.empty()) {
    rels +=
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
  }
  rels += "</Relationships>";
  Members m{
      {"xl/workbook.xml",
       std::string(R"(<workbook xmlns:r=")") + kRelsNs +
           R"("><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/worksheets/sheet1.xml",
       "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>"},
  };
  // Unlike sheetData, which is wrapped above, these texts are packed as whole parts and bring
  // their own root element.
  if (!styles.empty()) m.emplace_back("xl/styles.xml", styles);
  if (!sharedStrings.empty()) m.emplace_back("xl/sharedStrings.xml", sharedStrings);
  return m;
}

/// An xlsx of several worksheets, "Sheet1", "Sheet2", …, one a sheetData content, with optional
/// styles, shared strings and attributes of the workbook's workbookPr (`date1904="1"`).
inline Members xlsxSheetsMembers(const std::vector<std::string>& sheetData, const std::string& styles = "",
                                 const std::string& sharedStrings = "", const std::string& workbookPr = "") {
  const std::string kinds = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string rels =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  // rS and rT cannot clash with the sheets' ids, which are rId and a number.
  if (!styles.empty()) rels += "<Relationship Id=\"rS\" Type=\"" + kinds + "styles\" Target=\"styles.xml\"/>";
  if (!sharedStrings.empty()) {
    rels += "<Relationship Id=\"rT\" Type=\"" + kinds + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  std::string sheets;
  Members m;
  // Counts from 1 as the names do, hence i - 1 below: the second content, sheetData[1], becomes
  // Sheet2 with sheetId 2, rId2 and xl/worksheets/sheet2.xml.
  for (std::size_t i = 1; i <= sheetData.size(); ++i) {
    const std::string n = std::to_string(i);
    sheets += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kinds + "worksheet\" Target=\"worksheets/sheet" + n +
            ".xml\"/>";
    m.emplace_back("xl/worksheets/sheet" + n + ".xml",
                   "<worksheet><sheetData>" + sheetData[i - 1] + "</sheetData></worksheet>");
  }
  // Comes after the loop because the sheet list and the relationships are complete only then.
  m.emplace_back("xl/workbook.xml", std::string(R"(<workbook xmlns:r=")") + kRelsNs + "\">" +
                                        (workbookPr.empty() ? "" : "<workbookPr " + workbookPr + "/>") +
                                        "<sheets>" + sheets + "</sheets></workbook>");
  m.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  if (!styles.empty()) m.emplace_back("xl/styles.xml", styles);
  if (!sharedStrings.empty()) m.emplace_back("xl/sharedStrings.xml", sharedStrings);
  return m;
}

/// A minimal ods whose content.xml body holds `tables` (and automatic `styles`).
inline Members odsMembers(const std::string& tables, const std::string& styles = "") {
  // The mimetype member comes first, as OpenDocument packages want it. The root declares the
  // prefixes office, table, text, style and fo; `tables` and `styles` must declare any other they
  // use.
  return {
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
      {"content.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"><office:automatic-styles>)" +
           styles + "</office:automatic-styles><office:body><office:spreadsheet>" + tables +
           "</office:spreadsheet></office:body></office:document-content>"},
  };
}

/// The table elements of an ods for sheets given as rows of texts (string cells; "" an empty
/// cell), for odsMembers.
inline std::string odsTables(
    const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& sheets) {
  std::string tables;
  for (const auto& [name, rows] : sheets) {
    tables += "<table:table table:name=\"" + name + "\">";
    for (const auto& row : rows) {
      tables += "<table:table-row>";
      for (const std::string& cell : row) {
        // An empty text still gets a cell element, so that later cells keep their column: "x", "",
        // "y" puts y in the third. An empty row likewise yields a row element without cells.
        tables += cell.empty() ? "<table:table-cell/>"
                               : "<table:table-cell office:value-type=\"string\"><text:p>" + cell +
                                     "</text:p></table:table-cell>";
      }
      tables += "</table:table-row>";
    }
    tables += "</table:table>";
  }
  return tables;
}

}  // namespace duvo::testing
