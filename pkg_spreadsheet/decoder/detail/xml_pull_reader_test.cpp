#include "pkg_spreadsheet/decoder/detail/xml_pull_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg_spreadsheet/decoder/testing/zip_builder.h"

namespace duvo::detail {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using Event = XmlPullReader::Event;

// Every event as one line, so that readings with different chunk sizes can be compared.
std::string trace(const ZipArchive& zip, std::size_t chunk) {
  XmlPullReader reader(*zip.open("part.xml"), chunk);
  std::string out;
  for (Event e = reader.next(); e != Event::end; e = reader.next()) {
    switch (e) {
      case Event::startElement:
        // Appended piece by piece (GCC 12 warns falsely on "literal" + a temporary string).
        out.append("<").append(reader.name());
        for (const char* a : {"r", "t", "q"}) {
          if (auto v = reader.attribute(a)) out.append(" ").append(a).append("=[").append(*v).append("]");
        }
        out.append("@").append(std::to_string(reader.depth())).append("\n");
        break;
      case Event::endElement:
        out.append("</").append(reader.name()).append("@").append(std::to_string(reader.depth())).append("\n");
        break;
      case Event::text:
        out += "T[" + std::string(reader.text()) + "]\n";
        break;
      case Event::other:
        out += "O\n";
        break;
      case Event::end:
        break;
    }
  }
  return out;
}

ZipArchive zipOf(const std::string& xml) {
  return ZipArchive(testing::makeZip({{"part.xml", xml}}));
}

TEST(XmlPullReader, SameEventsWhateverTheChunkSize) {
  // The document type holds a ">" inside quotes and a "]" inside a comment; neither may end it
  // early.
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE w [<!ATTLIST w q CDATA \"a>b\"> <!-- ] -->]>"
      "<w><c r=\"A1\" t='s' q=\"x &gt; y &amp; &#233;&#x20AC; &bogus;\"> <v>1&#13;\n2</v><!-- c "
      "--></c>"
      "<c r=\"B&lt;1\"/><t>Crème brûlée € 𝄞<![CDATA[<raw> &amp;]]>&x;tail</t><?pi data?>\r\n</w>";
  const ZipArchive zip = zipOf(xml);
  const std::string expected = trace(zip, 1 << 18);
  EXPECT_EQ(
      expected,
      "<w@1\n<c r=[A1] t=[s] q=[x > y & é€ &bogus;]@2\nT[ ]\n<v@3\nT[1\r\n2]\n</v@2\nO\n</c@1\n"
      "<c r=[B<1]@2\n</c@1\n<t@2\nT[Crème brûlée € 𝄞]\nT[<raw> "
      "&amp;]\nT[&x;tail]\n</t@1\nO\nT[\n]\n</w@0\n");
  // A chunk of 1 puts a seam between any two bytes, and sizes 1 to 3 must split the four-byte 𝄞.
  for (std::size_t chunk = 1; chunk <= 24; ++chunk) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(trace(zip, chunk), expected);
  }
}

TEST(XmlPullReader, LineEndsAsXmlRequires) {
  // Raw CR LF and lone CR read as LF in text, CDATA and attributes; references stay.
  const ZipArchive zip = zipOf(
      "<w q=\"p\rq\r\nr&#13;\"><t>a\rb\r\nc\r</t><t>&#13;\n&#xD;</t><![CDATA[x\ry\r\n]]>\r</w>");
  const std::string expected =
      "<w q=[p\nq\nr\r]@1\n<t@2\nT[a\nb\nc\n]\n</t@1\n<t@2\nT[\r\n\r]\n</t@1\nT[x\ny\n]\nT[\n]\n</"
      "w@0\n";
  // With a chunk of 1 the CR and LF of a pair arrive separately, yet must still give one LF.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 18}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(trace(zip, chunk), expected);
  }
}

TEST(XmlPullReader, MalformedPartsAndInvalidUtf8) {
  struct Case {
    std::string xml;
    const char* message;
  };
  // Byte positions count from 0 and name the first byte of the bad sequence: in "<a>ok</a>" the
  // root ends at byte 8, so the cut-off sequence after it is reported at 9.
  for (const Case& c :
       {Case{"<a><b></a>", "Start-end tags mismatch"}, Case{"<a>", "Start-end tags mismatch"},
        Case{"", "No document element found"}, Case{"<a x=1/>", "Error parsing element attribute"},
        Case{"<a><!-- open", "Error parsing comment"}, Case{"<a><![CDATA[x", "Error parsing CDATA"},
        Case{"< a/>", "Error parsing start element tag"},
        Case{"<a>x\xC3\x28</a>", "invalid UTF-8 at byte 4"},
        Case{"<a>\xF0\x9D\x84</a>", "invalid UTF-8 at byte 3"},
        Case{"<a>ok</a>\xE2\x82", "invalid UTF-8 at byte 9"},
        Case{"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", "declares entities"},
        Case{"<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://x/y\"> %p;]><a/>", "declares entities"}}) {
    SCOPED_TRACE(c.xml);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 18}) {
      const ZipArchive zip = zipOf(c.xml);
      EXPECT_THAT([&] { trace(zip, chunk); },
                  ThrowsMessage<MalformedPartError>(HasSubstr(c.message)));
    }
  }
}

// A member read from any place: from its start (which notes points at the ends of deflate
// blocks) and then from offsets before, at and after those points, deflated and stored, each
// the same bytes; damage found by a reading from the start (its CRC) or by inflating.
TEST(ZipArchive, AMemberReadFromAnyPlace) {
  std::string text;
  std::uint64_t mix = 88172645463325252ull;  // compresses little: several deflate blocks
  while (text.size() < 700'000) {
    mix ^= mix << 13;
    mix ^= mix >> 7;
    mix ^= mix << 17;
    text += std::to_string(mix) + (mix % 3 == 0 ? "\n" : " ");
  }
  auto readFrom = [](const ZipArchive& zip, std::uint64_t from) {
    auto stream = zip.openFrom("part.xml", from);
    if (!stream) return std::string("none");
    std::string out;
    char buffer[5000];
    while (const std::size_t n = stream->read(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
  };
  ZipArchive::setSeekSpan(1);
  for (const auto packing : {testing::Packing::deflate, testing::Packing::store}) {
    const ZipArchive zip(testing::makeZip({{"other.txt", "x"}, {"part.xml", text}}, packing));
    EXPECT_EQ(readFrom(zip, 0), text);
    for (const std::uint64_t from : {1ull, 65'535ull, 65'536ull, 300'001ull, 699'999ull}) {
      EXPECT_EQ(readFrom(zip, from), text.substr(from)) << from;
    }
    EXPECT_EQ(readFrom(zip, text.size()), "");
    EXPECT_EQ(readFrom(zip, text.size() + 10), "");
    EXPECT_EQ(readFrom(zip, 0), text);  // from the start again, past the points noted
    ZipArchive small = zip;
    small.limitTo(1000, {});
    EXPECT_THAT([&] { readFrom(small, 0); }, ThrowsMessage<DecodeError>(HasSubstr("more than the limit of 1000")));
  }
  ZipArchive::setSeekSpan(4u << 20);
  EXPECT_FALSE(ZipArchive(testing::makeZip({{"a", "b"}})).openFrom("part.xml", 0));

  // Damage: a changed byte of stored data fails the CRC at the end of a reading from the
  // start; one of deflated data fails the inflating.
  const std::string marker = "DUVO-MARKER-0123456789";
  const std::string body = marker + text;
  std::string stored = testing::makeZip({{"part.xml", body}}, testing::Packing::store);
  stored[stored.find(marker) + 3] ^= 0x20;
  EXPECT_THAT([&] { readFrom(ZipArchive(stored), 0); }, ThrowsMessage<DecodeError>("part.xml: CRC error"));
  std::string deflated = testing::makeZip({{"part.xml", body}});
  for (std::size_t i = 60; i < 90; ++i) deflated[i] = static_cast<char>(deflated[i] ^ 0x5A);
  EXPECT_THROW(readFrom(ZipArchive(deflated), 0), DecodeError);
}

}  // namespace
}  // namespace duvo::detail
