#include "pkg_spreadsheet/decoder/impl/ods_decoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <atomic>
#include <deque>
#include <mutex>

#include "pkg_core/extensions/string_extension.h"
#include "pkg_spreadsheet/base/column_letters.h"
#include "pkg_spreadsheet/base/number_format.h"
#include "pkg_spreadsheet/decoder/detail/limits.h"
#include "pkg_spreadsheet/base/text_encoding.h"
#include "pkg_spreadsheet/base/number_text.h"
#include "pkg_spreadsheet/decoder/detail/xml.h"
#include "pkg_spreadsheet/decoder/detail/xml_pull_reader.h"
#include "pkg_spreadsheet/decoder/detail/decoding.h"
#include "pkg_spreadsheet/decoder/detail/zip_archive.h"

namespace duvo {

namespace {

const std::string kContent = "content.xml";
using Event = detail::XmlPullReader::Event;

std::int64_t repeatCount(const std::optional<std::string>& text, const char* name) {
  if (!text) return 1;
  const auto v = detail::parseInteger(*text);
  if (!v) throw DecodeError(kContent + ": " + name + " \"" + *text + "\" is not an integer");
  return *v;
}

// Repeat counts as written: 1 when absent, no upper limit here (the table bounds apply).
std::int64_t _getRowRepeated(const std::optional<std::string>& text) {
  return repeatCount(text, "table:number-rows-repeated");
}
std::int64_t _getCellRepeated(const std::optional<std::string>& text) {
  return repeatCount(text, "table:number-columns-repeated");
}

// A cell as read: its value, its style, and its repeat count as written.
struct CellRecord {
  detail::ImportValue value;
  StyleRef style;
  std::optional<std::string> repeat;
  std::string unreadable;  // why its value could not be read: it comes as its text
};

// A row as read. Rows of a table nested in a cell also belong to the outer table, right after
// the row that holds them, so a row is handed to its tables in the order rows start.
struct RowRecord {
  std::vector<CellRecord> cells;
  std::optional<std::string> repeat;
  bool complete = false;
};

// The most of content.xml that a shared package keeps inflated, so that its tables can be read
// one by one without reading the part from its start each time (tests set less).
std::atomic<std::size_t>& keptContent() {
  static std::atomic<std::size_t> bytes{32u << 20};
  return bytes;
}
std::size_t keptContentBound() { return keptContent().load(); }

}  // namespace

using Place = detail::XmlPullReader::Place;

struct OdsDecoder::Index {
  std::shared_ptr<const std::string> content;  ///< UTF-8; none when too large to keep
  bool seekable = false;  ///< not kept: inflated again from points the archive notes
  std::mutex mutex;
  /// The styles as they stand where the first table begins; none until a reading got there.
  std::shared_ptr<const Styles> styles;
  struct Table {
    std::string name;
    bool hidden = false;
    Place start;  ///< just before its start tag
  };
  std::vector<Table> tables;  ///< the tables outside any cell, in order, as far as found
  std::optional<Place> after;  ///< after the end of the last of them, once a reading got there
  /// Styles follow the first table: where later tables begin is no longer noted (a table read
  /// from a place would miss the styles before it).
  bool closed = false;
};

std::shared_ptr<OdsDecoder::Styles> OdsDecoder::Styles::copy() const {
  auto out = std::make_shared<Styles>();
  out->durationStyles = durationStyles;
  out->booleanStyles = booleanStyles;
  out->dataStyleOf = dataStyleOf;
  for (const auto& [name, style] : cellStyles) out->cellStyles.emplace(name, std::make_unique<CellStyle>(*style));
  out->hiddenTableStyles = hiddenTableStyles;
  out->appliedOrder = appliedOrder;
  out->styleOrder = styleOrder;
  return out;
}

OdsDecoder::Styles& OdsDecoder::changedStyles() {
  if (_given && !_copied) {
    _styles = std::move(*_given->copy());
    for (auto& [name, style] : _unknownStyles) _styles.cellStyles.emplace(name, std::move(style));
    _unknownStyles.clear();
    _copied = true;
  }
  return _styles;
}

StyleRef OdsDecoder::styleNamed(std::string_view name) {
  if (_given && !_copied) {
    if (const auto it = _given->cellStyles.find(name); it != _given->cellStyles.end()) return it->second.get();
    auto it = _unknownStyles.find(name);
    if (it == _unknownStyles.end()) it = _unknownStyles.emplace(std::string(name), std::make_unique<CellStyle>()).first;
    return it->second.get();
  }
  auto it = _styles.cellStyles.find(name);
  if (it == _styles.cellStyles.end()) {
    it = _styles.cellStyles.emplace(std::string(name), std::make_unique<CellStyle>()).first;
  }
  return it->second.get();
}

// The state of one pass over content.xml.
struct OdsDecoder::Parse {
  OdsDecoder& decoder;
  detail::XmlPullReader reader;

  struct TableState {
    std::unique_ptr<detail::TableBuilder> table;
    std::string name;
    std::size_t depth;
    std::deque<std::shared_ptr<RowRecord>> queue;
    std::vector<std::optional<std::string>> pendingEmptyRows;  // not yet known to be trailing
  };
  std::vector<TableState> tables;

  struct OpenRow {
    std::shared_ptr<RowRecord> record;
    std::size_t depth;
  };
  std::vector<OpenRow> rows;

  // The cells being read, innermost last (a table nested in a cell has cells of its own).
  struct OpenCell {
    std::size_t depth;
    CellRecord record;
    bool typed = false;
    bool formula = false;  // computed: a number whose text is an error code is that error
    bool computedText = false;  // a formula of a string result (not a quoted text alone)
    bool anyParagraph = false;
    std::string paragraphs;
    std::size_t paragraphDepth = 0;      // of the open "text:p" child, 0 outside one
    std::vector<std::string> textStack;  // one entry per open element inside the paragraph
    std::int64_t markerBytes = 0;        // spaces that space markers stand for, so far
  };
  std::vector<OpenCell> cells;

  // Styles being read; entries apply in the order their elements start.
  struct OpenStyle {
    std::string name;
    std::size_t depth;
    std::size_t order;
    bool haveProperties = false;
    std::optional<CellStyle> entry;
  };
  std::vector<OpenStyle> styles;

  std::optional<DecodeError> tableError;  // the first failure inside a table
  std::vector<detail::ImportValue> rowValues;  // reused from row to row
  std::vector<StyleRef> rowStyles;

  // Where tables begin, noted for the other readings of a shared package.
  Index* index = nullptr;
  std::size_t topTables = 0;  ///< tables outside any cell started so far, those passed included
  std::unique_ptr<detail::TableBuilder> pending;  ///< the table that begins where reading began

  Parse(OdsDecoder& d, detail::XmlPullReader r) : decoder(d), reader(std::move(r)) {}

  void noteStylesAfterTables() {
    if (index == nullptr || topTables == 0) return;
    const std::lock_guard lock(index->mutex);
    index->closed = true;
  }
  void noteTable(std::string name, bool hidden) {
    if (index == nullptr) return;
    const std::lock_guard lock(index->mutex);
    if (index->closed || topTables != index->tables.size()) return;
    if (topTables == 0) index->styles = decoder.styles().copy();
    index->tables.push_back({std::move(name), hidden, reader.placeBeforeStart()});
    index->after.reset();
  }
  void noteTableEnd() {
    if (index == nullptr) return;
    const std::lock_guard lock(index->mutex);
    if (!index->closed && topTables == index->tables.size()) index->after = reader.placeAfter();
  }

  void run();
  void _startElement();
  void _endElement();
  void text(std::string_view t);
  void _parseCell();
  void _finishRow(OpenRow& row);
  void _drainRows(TableState& t);
  void _parseRow(TableState& t, RowRecord& row);
  void _parseTable();
};

OdsDecoder::OdsDecoder(std::unique_ptr<detail::ZipArchive> archive, detail::TableSink* sink)
    : SpreadsheetDecoder(std::make_unique<Decoding>(std::move(archive), sink)) {
  try {
    _parseContent();
  } catch (const DecodeError&) {
    decoding->archive->throwIfDamaged();  // a damaged member says so before what it may have caused
    throw;
  }
  decoding->sink->finish();
}

OdsDecoder::~OdsDecoder() = default;

void OdsDecoder::_parseDataStyles() {
  auto stream = decoding->archive->open("styles.xml");
  if (!stream) return;
  detail::XmlPullReader reader(std::move(*stream));
  for (Event e = reader.next(); e != Event::end; e = reader.next()) {
    if (e == Event::startElement) _noteDataStyle(reader.name(), reader);
  }
}

// content.xml of a shared package, inflated once and kept with it (an index without content
// when it is too large to keep or not readable as text); nothing for a package read once.
std::shared_ptr<OdsDecoder::Index> OdsDecoder::_keptIndex(const detail::ZipArchive& archive) {
  if (!archive.sharedAmongReadings()) return nullptr;
  if (auto kept = archive.kept()) {
    return std::const_pointer_cast<OdsDecoder::Index>(std::static_pointer_cast<const OdsDecoder::Index>(kept));
  }
  auto stream = archive.open(kContent);
  if (!stream) return nullptr;
  auto index = std::make_shared<OdsDecoder::Index>();
  const std::size_t bound = keptContentBound();
  if (stream->declaredSize() <= bound) {
    std::string content;
    content.reserve(static_cast<std::size_t>(stream->declaredSize()));
    char buffer[1 << 16];
    while (const std::size_t n = stream->read(buffer, sizeof buffer)) {
      content.append(buffer, n);
      if (content.size() > bound) break;
    }
    if (content.size() <= bound) {
      if (const auto order = detail::xmlInUtf16(content)) {
        if (auto converted = detail::utf16ToUtf8(content, *order)) {
          index->content = std::make_shared<const std::string>(std::move(*converted));
        }
      } else {
        index->content = std::make_shared<const std::string>(std::move(content));
      }
    }
  }
  if (!index->content) {
    // Too large to keep: inflated again from the nearest point noted before each table, when
    // the part is UTF-8 and stored or deflated.
    if (auto from = archive.openFrom(kContent, 0)) {
      char head[4];
      std::size_t got = 0;
      while (got < sizeof head) {
        const std::size_t n = from->read(head + got, sizeof head - got);
        if (n == 0) break;
        got += n;
      }
      index->seekable = !detail::xmlInUtf16(std::string_view(head, got));
    }
  }
  archive.keep(index);
  return std::const_pointer_cast<OdsDecoder::Index>(std::static_pointer_cast<const OdsDecoder::Index>(archive.kept()));
}

void OdsDecoder::_parseContent() {
  if (auto index = _keptIndex(*decoding->archive); index && (index->content || index->seekable)) {
    _index = index;
    _parseIndexed(*index);
    return;
  }
  _parseDataStyles();
  auto stream = decoding->archive->open(kContent);
  if (!stream) throw DecodeError("no \"content.xml\" in the package");
  Parse parse(*this, detail::XmlPullReader(std::move(*stream)));
  parse.run();
}

void OdsDecoder::setKeptContentBound(std::size_t bytes) { keptContent() = bytes; }

detail::ZipArchive::Stream OdsDecoder::_contentFrom(const Index& index, std::uint64_t offset) const {
  if (index.content) return decoding->archive->openKept(kContent, index.content, static_cast<std::size_t>(offset));
  auto stream = decoding->archive->openFrom(kContent, offset);
  if (!stream) throw DecodeError("no \"content.xml\" in the package");
  return std::move(*stream);
}

void OdsDecoder::_parseIndexed(Index& index) {
  std::unique_lock lock(index.mutex);
  if (!index.styles || index.tables.empty()) {
    // No reading got to a table yet: from the start, noting where the tables begin.
    lock.unlock();
    _parseDataStyles();
    Parse parse(*this, detail::XmlPullReader(_contentFrom(index, 0)));
    parse.index = &index;
    parse.run();
    return;
  }
  // The tables before the first the sink takes are passed, untold where the sink allows, else
  // told as a reading tells them; the reading begins at that table, or at the last one known,
  // or after it.
  _given = index.styles;
  const std::size_t known = index.tables.size();
  // (The last one is passed untold only when a reading got past its end.)
  std::size_t k = detail::TableBuilder::passed(
      *decoding->sink, index.after ? known : known - 1, [&index](std::size_t i) -> const std::string& { return index.tables[i].name; },
      decoding->budget);
  std::unique_ptr<detail::TableBuilder> pending;
  Place start;
  for (; k < known; ++k) {
    const Index::Table& table = index.tables[k];
    auto builder = std::make_unique<detail::TableBuilder>(*decoding->sink, table.name, decoding->budget);
    if (table.hidden) builder->hide(false);
    if (builder->wanted() || (k + 1 == known && !index.after)) {
      pending = std::move(builder);
      start = table.start;
      break;
    }
    builder->finish();
  }
  if (!pending) start = *index.after;  // every table known passed: the reading begins after them
  lock.unlock();
  Parse parse(*this, detail::XmlPullReader(_contentFrom(index, start.offset), start));
  parse.index = &index;
  parse.topTables = k;
  parse.pending = std::move(pending);
  parse.run();
}

void OdsDecoder::Parse::run() {
  for (Event e = reader.next(); e != Event::end; e = reader.next()) {
    switch (e) {
      case Event::startElement:
        _startElement();
        break;
      case Event::endElement:
        _endElement();
        break;
      case Event::text:
        text(reader.text());
        break;
      default:
        break;
    }
  }
  // Styles are read from the whole document before any table counts, and a failure inside a
  // table stops the decoding only once the part has been read to its end.
  if (tableError) throw *tableError;
}

void OdsDecoder::Parse::_startElement() {
  const std::string_view name = reader.name();
  const std::size_t depth = reader.depth();

  if (name == "style:style") {
    const auto styleName = reader.attribute("style:name");
    if (!styleName || !reader.attribute("style:family")) {
      throw DecodeError(kContent + ": style without \"style:name\" or \"style:family\"");
    }
    noteStylesAfterTables();
    Styles& known = decoder.changedStyles();
    styles.push_back({std::string(*styleName), depth, known.styleOrder++, false, std::nullopt});
    if (const auto data = reader.attribute("style:data-style-name"))
      known.dataStyleOf[std::string(*styleName)] = std::string(*data);
  } else if (name.starts_with("number:")) {
    noteStylesAfterTables();
    decoder._noteDataStyle(name, reader);
  } else if (name == "style:table-properties") {
    const auto display = reader.attribute("table:display");
    if (display && *display == "false" && !styles.empty()) {
      noteStylesAfterTables();
      decoder.changedStyles().hiddenTableStyles.insert(styles.back().name);
    }
  } else if (name == "style:table-cell-properties") {
    noteStylesAfterTables();
    const auto color = reader.attribute("fo:background-color");
    for (OpenStyle& s : styles) {
      if (s.haveProperties) continue;
      s.haveProperties = true;
      CellStyle entry;
      // "transparent" means the cell has no fill of its own.
      if (color && !StringExtension::equalsIgnoreCase(*color, "transparent")) {
        std::string text(*color);
        const auto hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash, 1);
        for (char& c : text) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        entry = CellStyle{"FF000000", "FF" + text};
      }
      s.entry = std::move(entry);
    }
  }
  if (tableError) return;

  try {
    if (!cells.empty() && cells.back().paragraphDepth != 0) {
      // An element inside a paragraph; the markers for spaces, tabs and line breaks stand for
      // their characters.
      OpenCell& cell = cells.back();
      std::string& text = cell.textStack.emplace_back();
      if (name == "text:s") {
        std::int64_t count = 1;
        if (const auto c = reader.attribute("text:c")) {
          count = std::max<std::int64_t>(detail::parseInteger(*c).value_or(1), 1);
        }
        if (count > decoder.decoding->budget.limits.textBytes - cell.markerBytes) {
          throw DecodeError(kContent + ": text:s of " + std::to_string(count) +
                            " spaces beyond the limit of " + std::to_string(decoder.decoding->budget.limits.textBytes) +
                            " bytes of text");
        }
        cell.markerBytes += count;
        text.assign(static_cast<std::size_t>(count), ' ');
      } else if (name == "text:tab") {
        text = "\t";
      } else if (name == "text:line-break") {
        text = "\n";
      }
      return;
    }
    if (!cells.empty() && depth == cells.back().depth + 1 && name == "text:p") {
      cells.back().paragraphDepth = depth;
      cells.back().textStack.assign(1, std::string());
      return;
    }
    if (name == "table:table") {
      const auto tableName = reader.attribute("table:name");
      if (!tableName) throw DecodeError(kContent + ": table without \"table:name\"");
      const bool outside = tables.empty();  // of any cell: a sheet of its own
      TableState t{nullptr, std::string(*tableName), depth, {}, {}};
      if (outside && pending) {
        t.table = std::move(pending);  // passed to the sink already, where the reading began
      } else {
        t.table = std::make_unique<detail::TableBuilder>(*decoder.decoding->sink, t.name, decoder.decoding->budget);
        const auto tableStyle = reader.attribute("table:style-name");
        const bool hidden = tableStyle && decoder.styles().hiddenTableStyles.count(std::string(*tableStyle)) != 0;
        if (hidden) t.table->hide(false);
        if (outside) noteTable(t.name, hidden);
      }
      if (outside) ++topTables;
      if (outside && !t.table->wanted()) {
        // Read past, only as far as the part must be well-formed: what the table holds is no
        // business of this reading.
        for (Event e = reader.next(); e != Event::end; e = reader.next()) {
          if (e == Event::endElement && reader.depth() + 1 == depth) break;
        }
        noteTableEnd();
        t.table->finish();
        return;
      }
      tables.push_back(std::move(t));
      return;
    }
    if (name == "table:table-row" && !tables.empty()) {
      auto record = std::make_shared<RowRecord>();
      if (const auto r = reader.attribute("table:number-rows-repeated")) record->repeat.emplace(*r);
      for (TableState& t : tables) t.queue.push_back(record);
      rows.push_back({record, depth});
      return;
    }
    if (!rows.empty() && depth == rows.back().depth + 1 &&
        (name == "table:table-cell" || name == "table:covered-table-cell")) {
      OpenCell& cell = cells.emplace_back();
      cell.depth = depth;
      if (const auto r = reader.attribute("table:number-columns-repeated"))
        cell.record.repeat.emplace(*r);
      const auto styleName = reader.attribute("table:style-name");
      cell.record.style = styleName ? decoder.styleNamed(*styleName) : &CellStyle::defaultStyle();
      auto lookup = [this](const char* n) { return reader.attribute(n); };
      try {
        auto value = OdsDecoder::_readCell(lookup);
        cell.typed = value.has_value();
        const auto formula = reader.attribute("table:formula");
        cell.formula = formula.has_value();
        const auto valueType = reader.attribute("office:value-type");
        if (formula && valueType && *valueType == "string") {
          // ="#N/A" is a text; NA() an error, which Gnumeric keeps as its code's text.
          const std::string_view f = *formula;
          const std::size_t equals = f.find('=');
          const std::string_view body = equals == std::string_view::npos ? f : f.substr(equals + 1);
          cell.computedText = !(body.size() >= 2 && body.front() == '"' && body.back() == '"');
        }
        if (value) cell.record.value = std::move(*value);
        decoder._refine(lookup, styleName, cell.record.value);
        // An error's code is its paragraph's text.
        if (std::holds_alternative<detail::ErrorValue>(cell.record.value)) cell.typed = false;
      } catch (const DecodeError& e) {
        // A value that cannot be read (office:date-value="") comes as the cell's text, the
        // sink told once the row is placed: a cleaned sheet fails at it, typed rows take the
        // text, as LibreOffice shows it.
        if (e.kind() != SpreadsheetError::Kind::damaged) throw;
        std::string why = e.what();
        if (const std::string at = kContent + ": "; why.starts_with(at)) why.erase(0, at.size());
        cell.record.value = {};
        cell.record.unreadable = std::move(why);
        cell.typed = false;
      }
    }
  } catch (const detail::MalformedPartError&) {
    throw;
  } catch (const DecodeError& e) {
    tableError = e;
  }
}

void OdsDecoder::Parse::text(std::string_view t) {
  if (tableError || cells.empty() || cells.back().paragraphDepth == 0) return;
  detail::appendNormalizingNewLines(cells.back().textStack.back(), t);
}

void OdsDecoder::Parse::_endElement() {
  const std::size_t depth = reader.depth();  // open elements after this one closed

  if (!styles.empty() && styles.back().depth == depth + 1) {
    OpenStyle s = std::move(styles.back());
    styles.pop_back();
    if (s.entry) {
      // A later style of the same name replaces an earlier one, whatever the families.
      Styles& known = decoder.changedStyles();
      auto applied = known.appliedOrder.find(s.name);
      if (applied == known.appliedOrder.end() || applied->second < s.order) {
        *const_cast<CellStyle*>(decoder.styleNamed(s.name)) = *s.entry;
        known.appliedOrder[s.name] = s.order;
      }
    }
  }
  if (tableError) return;

  try {
    if (!cells.empty() && cells.back().paragraphDepth != 0) {
      OpenCell& cell = cells.back();
      if (depth + 1 == cell.paragraphDepth) {
        // The paragraph ends: its text is the concatenation of its parts.
        if (cell.anyParagraph) cell.paragraphs += '\n';
        cell.paragraphs += cell.textStack.front();
        cell.anyParagraph = true;
        cell.paragraphDepth = 0;
        cell.textStack.clear();
      } else {
        std::string done = std::move(cell.textStack.back());
        cell.textStack.pop_back();
        cell.textStack.back() += detail::normalizeNewLine(std::move(done));
      }
      return;
    }
    if (!cells.empty() && depth + 1 == cells.back().depth) {
      _parseCell();
      return;
    }
    if (!rows.empty() && depth + 1 == rows.back().depth) {
      _finishRow(rows.back());
      rows.pop_back();
      return;
    }
    if (!tables.empty() && depth + 1 == tables.back().depth) _parseTable();
  } catch (const detail::MalformedPartError&) {
    throw;
  } catch (const DecodeError& e) {
    tableError = e;
  }
}

namespace {

// The error codes of spreadsheet programs as a cell shows them ("#NAME?", LibreOffice's
// "Err:502").
bool isErrorCode(std::string_view text) {
  static constexpr std::string_view kCodes[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?",
                                                "#NUM!",  "#N/A",    "#GETTING_DATA"};
  for (std::string_view code : kCodes) {
    if (text == code) return true;
  }
  if (text.size() == 7 && text.starts_with("Err:")) {
    return std::all_of(text.begin() + 4, text.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

}  // namespace

void OdsDecoder::Parse::_parseCell() {
  OpenCell cell = std::move(cells.back());
  cells.pop_back();
  if (auto* error = std::get_if<detail::ErrorValue>(&cell.record.value)) {
    error->code = std::move(cell.paragraphs);
  } else if (cell.formula && isErrorCode(cell.paragraphs) &&
             (std::holds_alternative<std::int64_t>(cell.record.value) ||
              std::holds_alternative<double>(cell.record.value))) {
    // Older writers keep a formula's error as the number 0 with the error as its text:
    // LibreOffice shows the error. A cleaned sheet shows the number stored, as for an error
    // typed as one.
    detail::ErrorValue error;
    error.stored = std::make_shared<const CellValue>(detail::shownCellValue(std::move(cell.record.value)));
    error.code = std::move(cell.paragraphs);
    cell.record.value = std::move(error);
  } else if (cell.computedText && !cell.typed && isErrorCode(cell.paragraphs)) {
    // Gnumeric keeps a formula's error as the text of its code: an error (LibreOffice, which
    // computes the formula anew, shows one); a cleaned sheet shows that text, as before.
    detail::ErrorValue error;
    error.stored = std::make_shared<const CellValue>(std::in_place_type<std::string>, cell.paragraphs);
    error.code = std::move(cell.paragraphs);
    cell.record.value = std::move(error);
  } else if (!cell.typed && cell.anyParagraph) {
    cell.record.value.emplace<std::string>(std::move(cell.paragraphs));
  }
  rows.back().record->cells.push_back(std::move(cell.record));
}

void OdsDecoder::Parse::_finishRow(OpenRow& row) {
  row.record->complete = true;
  for (TableState& t : tables) _drainRows(t);
}

void OdsDecoder::Parse::_drainRows(TableState& t) {
  while (!t.queue.empty() && t.queue.front()->complete) {
    const std::shared_ptr<RowRecord> row = std::move(t.queue.front());
    t.queue.pop_front();
    _parseRow(t, *row);
  }
}

void OdsDecoder::Parse::_parseRow(TableState& t, RowRecord& row) {
  detail::TableBuilder& table = *t.table;
  // Trailing cells without a value go before their repeat counts are looked at.
  std::size_t used = row.cells.size();
  while (used > 0 && !detail::isPresent(row.cells[used - 1].value) && row.cells[used - 1].unreadable.empty())
    --used;
  if (used == 0) {
    // An empty row counts only when a row with a value follows.
    t.pendingEmptyRows.push_back(row.repeat);
    return;
  }
  auto where = [&] { return kContent + ": row " + std::to_string(table.rowCount() + 1); };
  auto appendRows = [&](std::vector<detail::ImportValue>& values,
                        const std::vector<StyleRef>& styles,
                        const std::optional<std::string>& repeatText, std::int64_t rowText) {
    const std::int64_t repeat = _getRowRepeated(repeatText);
    if (repeat <= 0) return;
    table.checkRows(repeat, where);
    table.countText(repeat * rowText, where);
    table.countCells(repeat * static_cast<std::int64_t>(values.size()), where);
    if (values.empty()) {
      table.appendEmptyRows(repeat, where);
    } else {
      table.appendRow(values, styles, repeat, where);
    }
  };

  std::vector<detail::ImportValue>& values = rowValues;
  std::vector<StyleRef>& styles = rowStyles;
  values.clear();
  styles.clear();
  for (const auto& repeat : t.pendingEmptyRows) appendRows(values, styles, repeat, 0);
  t.pendingEmptyRows.clear();

  std::int64_t rowText = 0;
  for (std::size_t i = 0; i < used; ++i) {
    CellRecord& c = row.cells[i];
    const std::int64_t repeat = _getCellRepeated(c.repeat);
    if (repeat <= 0) continue;
    if (!c.unreadable.empty()) {
      table.unreadableCell(values.size(), c.unreadable,
                           where() + ": cell " + columnName(values.size()) +
                               std::to_string(table.rowCount() + 1) + ": " + c.unreadable);
    }
    table.checkColumns(static_cast<std::int64_t>(values.size()) + repeat, where);
    if (const std::size_t bytes = detail::ownTextBytes(c.value); bytes > 0) {
      rowText += repeat * static_cast<std::int64_t>(bytes);
      table.checkRowText(rowText, where);
    }
    for (std::int64_t k = 0; k < repeat; ++k) {
      values.push_back(c.value);
      styles.push_back(c.style);
    }
  }
  appendRows(values, styles, row.repeat, rowText);
}

void OdsDecoder::Parse::_parseTable() {
  TableState t = std::move(tables.back());
  tables.pop_back();
  if (tables.empty()) noteTableEnd();
  _drainRows(t);
  try {
    t.table->finish();
  } catch (const DecodeError& e) {
    throw DecodeError(kContent + ": table \"" + t.name + "\": " + e.what());
  }
}

std::string OdsDecoder::formatDateValue(const std::string& text) {
  auto date = detail::isoDateText(text);
  if (!date) throw DecodeError(kContent + ": office:date-value \"" + text + "\" is not a date");
  return std::move(*date);
}

}  // namespace duvo
