#include "pdf/document.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <string>
#include <utility>

#include "core/digest128.h"

namespace pdf = quorvane_lib::pdf;

namespace {

// The object model's fixed identifier, which the content digest replaces.
const std::string kStandIn = "31415926535897932384626433832795";

// A small document of three pages, written with a table or with object
// streams (and so a cross-reference stream), with an identifier of its own
// when `first_id` is not empty and none otherwise.
std::string source_pdf(bool object_streams, const std::string& first_id) {
  QPDF document;
  document.emptyPDF();
  for (int i = 0; i < 3; ++i) {
    auto page = document.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>"));
    // The three pages draw rectangles 10, 11 and 12 units wide, so no two have equal content.
    page.replaceKey("/Contents", document.newStream("0 0 " + std::to_string(10 + i) + " 10 re f\n"));
    document.addPage(page, false);
  }
  QPDFWriter writer(document);
  writer.setOutputMemory();
  writer.setObjectStreamMode(object_streams ? qpdf_o_generate : qpdf_o_disable);
  // A fixed identifier makes the bytes repeatable and leaves an /ID of known width to overwrite
  // below.
  writer.setStaticID(true);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  // The text is 74 characters long: 6 for the opening, 32 digits, 2 for "><", 32 digits and 2 for
  // ">]". The first half therefore starts at 6 and the second at 6 + 32 + 2 = 40.
  std::size_t id = bytes.rfind("/ID [<");
  if (first_id.empty()) {
    // Blanks in its place keep every offset.
    bytes.replace(id, 74, std::string(74, ' '));
  } else {
    // first_id has to be exactly 32 hexadecimal digits; another length would shift the bytes
    // behind it and spoil the offsets.
    bytes.replace(id + 6, 32, first_id);
    bytes.replace(id + 40, 32, first_id);
  }
  return bytes;
}

struct Saved {
  std::string bytes;
  std::string first;   // hexadecimal halves of the trailer's /ID
  std::string second;
  std::size_t at = 0;  // where the first half starts
};

// Opens a copy of the source and saves it without edits, so differences in the identifier come
// from content_id and the source alone.
Saved save(const std::string& source, bool content_id) {
  auto opened = pdf::open_pdf_bytes(std::make_shared<std::string>(source));
  EXPECT_TRUE(opened) << opened.error().text;
  pdf::PdfSaveOptions options;
  options.content_identifier = content_id;
  auto saved = pdf::save_pdf_to_bytes(opened->document(), options);
  EXPECT_TRUE(saved) << saved.error().text;
  Saved out{std::move(saved).value(), {}, {}, 0};
  // Searched from the end because the trailer, or the cross-reference stream in its place, is
  // written after the page objects.
  std::size_t id = out.bytes.rfind("/ID [<");
  EXPECT_NE(id, std::string::npos);
  out.at = id + 6;
  out.first = out.bytes.substr(out.at, 32);
  out.second = out.bytes.substr(out.at + 34, 32);
  return out;
}

// The identifier read back by the object model, as hexadecimal text.
std::pair<std::string, std::string> read_identifier(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto hex = [](const std::string& raw) {
    std::string text;
    // The unsigned type keeps the index within 0 to 15: byte 0xAF gives 10 and 15, hence "af".
    for (unsigned char c : raw) text += {kHex[c >> 4], kHex[c & 15]};
    return text;
  };
  QPDF document;
  document.setSuppressWarnings(true);
  document.processMemoryFile("", bytes.data(), bytes.size());
  // Finding all three pages shows that the file still parses after its identifier was replaced.
  EXPECT_EQ(document.getAllPages().size(), 3u);
  QPDFObjectHandle id = document.getTrailer().getKey("/ID");
  return {hex(id.getArrayItem(0).getStringValue()), hex(id.getArrayItem(1).getStringValue())};
}

}  // namespace

TEST(SaveIdentifier, DigestOfTheFileInBothHalvesWithoutAStoredOne) {
  for (bool object_streams : {false, true}) {
    Saved saved = save(source_pdf(object_streams, ""), true);
    // Proves that the loop really covers both file forms: just the one with object streams has a
    // cross-reference stream.
    EXPECT_EQ(saved.bytes.find("/Type /XRef") != std::string::npos, object_streams);
    EXPECT_NE(saved.second, kStandIn);
    EXPECT_EQ(saved.first, saved.second);
    // The digest is over the file as written with the stand-in.
    std::string written = saved.bytes;
    written.replace(saved.at, 32, kStandIn);
    written.replace(saved.at + 34, 32, kStandIn);
    EXPECT_EQ(saved.second, quorvane_lib::digest128_hex(written)) << object_streams;
    EXPECT_EQ(saved.bytes.find(kStandIn), std::string::npos);
    auto [first, second] = read_identifier(saved.bytes);
    EXPECT_EQ(first, saved.first);
    EXPECT_EQ(second, saved.second);
  }
}

TEST(SaveIdentifier, AStoredFirstHalfStays) {
  const std::string own = "00112233445566778899aabbccddeeff";
  for (bool object_streams : {false, true}) {
    Saved saved = save(source_pdf(object_streams, own), true);
    EXPECT_EQ(saved.first, own) << object_streams;
    EXPECT_NE(saved.second, own);
    EXPECT_NE(saved.second, kStandIn);
    std::string written = saved.bytes;
    // Only the second half is put back: the digest was taken with the document's own first half
    // already in place.
    written.replace(saved.at + 34, 32, kStandIn);
    EXPECT_EQ(saved.second, quorvane_lib::digest128_hex(written));
  }
  // A stored first half equal to the stand-in is the document's own too.
  Saved saved = save(source_pdf(false, kStandIn), true);
  EXPECT_EQ(saved.first, kStandIn);
  EXPECT_NE(saved.second, kStandIn);
}

TEST(SaveIdentifier, EqualDocumentsEqualBytesOthersAnotherIdentifier) {
  std::string source = source_pdf(false, "");
  Saved a = save(source, true);
  Saved b = save(source, true);
  EXPECT_EQ(a.bytes, b.bytes);

  auto opened = pdf::open_pdf_bytes(std::make_shared<std::string>(source));
  ASSERT_TRUE(opened);
  QPDFObjectHandle page = opened->document().getAllPages().front();
  // One digit differs from the original first page: the rectangle is 11 wide instead of 10.
  page.replaceKey("/Contents", opened->document().newStream("0 0 11 10 re f\n"));
  pdf::PdfSaveOptions options;
  options.content_identifier = true;
  auto changed = pdf::save_pdf_to_bytes(opened->document(), options);
  ASSERT_TRUE(changed);
  std::size_t at = changed->rfind("/ID [<") + 6;
  EXPECT_NE(changed->substr(at + 34, 32), a.second);
  EXPECT_NE(changed->substr(at + 34, 32), kStandIn);
}

TEST(SaveIdentifier, TheObjectModelsDigestByDefault) {
  std::string source = source_pdf(false, "");
  Saved a = save(source, false);
  Saved b = save(source, false);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_NE(a.second, kStandIn);
  std::string written = a.bytes;
  written.replace(a.at, 32, kStandIn);
  written.replace(a.at + 34, 32, kStandIn);
  // The same reconstruction that matches with content_identifier set must not match here, so the
  // option makes a real difference although both ways give repeatable bytes.
  EXPECT_NE(a.second, quorvane_lib::digest128_hex(written));
}
