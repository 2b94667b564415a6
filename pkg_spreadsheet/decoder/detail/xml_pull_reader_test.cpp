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

}  // namespace
}  // namespace duvo::detail
