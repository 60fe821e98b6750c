#include "pdf/document.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <unistd.h>


#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "core/digest128.h"
#include "pdf/guarded.h"

namespace quorvane_lib::pdf {

namespace {

// The text reader reports every oddity of a file on stderr; imports of
// outside files keep it quiet.
void silence_text_reader() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// The writer's output straight into the answer's string: its own memory
// output took almost half of a save that adds large streams, and was copied
// once more at the end.
class StringSink : public Pipeline {
 public:
  explicit StringSink(std::string& out) : Pipeline("pdf output", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override {
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string& out_;
};

// The object model's fixed identifier (its static one) as it writes each
// half of the trailer's /ID.
constexpr std::string_view kStandInId = "31415926535897932384626433832795";
constexpr std::string_view kIdOpening = "/ID [<";

// Where the first half of "/ID [<first><second>]" starts in the trailer of
// the last cross-reference section, or npos. The section starts at the
// offset after the last "startxref": a table, whose trailer follows it, or
// a stream, whose dictionary comes before its binary data.
std::size_t find_trailer_identifier(const std::string& out) {
  constexpr std::string_view kStartXref = "startxref";
  std::size_t mark = out.rfind(kStartXref);
  if (mark == std::string::npos) return std::string::npos;
  std::size_t i = mark + kStartXref.size();
  while (i < out.size() && (out[i] == '\r' || out[i] == '\n' || out[i] == ' ')) ++i;
  std::size_t section = 0;
  std::size_t digits = 0;
  for (; i < out.size() && out[i] >= '0' && out[i] <= '9' && digits < 19; ++i, ++digits)
    section = section * 10 + static_cast<std::size_t>(out[i] - '0');
  if (digits == 0 || section >= mark) return std::string::npos;
  std::size_t at = out.find(kIdOpening, section);
  if (at == std::string::npos || at > mark) return std::string::npos;
  std::size_t first = at + kIdOpening.size();
  std::size_t half = kStandInId.size();
  if (first + 2 * half + 3 > mark) return std::string::npos;
  if (out.compare(first + half, 2, "><") != 0 || out.compare(first + 2 * half + 2, 2, ">]") != 0)
    return std::string::npos;
  return first;
}

// The first half of the identifier the object model keeps from the
// document's trailer; empty when it makes both halves itself.
std::string kept_first_identifier(QPDF& document) {
  QPDFObjectHandle id = document.getTrailer().getKey("/ID");
  if (!id.isArray() || id.getArrayNItems() == 0) return {};
  QPDFObjectHandle first = id.getArrayItem(0);
  return first.isString() ? first.getStringValue() : std::string();
}

// The file's 128-bit digest, over the file as written with the stand-in,
// put in place of the stand-in halves; false when
// the trailer does not hold the stand-in where it should.
bool put_content_identifier(std::string& out, bool first_is_stand_in) {
  std::size_t first = find_trailer_identifier(out);
  if (first == std::string::npos) return false;
  std::size_t second = first + kStandInId.size() + 2;
  if (out.compare(second, kStandInId.size(), kStandInId) != 0) return false;
  std::string digest = digest128_hex(out);
  if (first_is_stand_in && out.compare(first, kStandInId.size(), kStandInId) == 0)
    out.replace(first, kStandInId.size(), digest);
  out.replace(second, kStandInId.size(), digest);
  return true;
}

void write_document(QPDF& document, const PdfSaveOptions& options, std::string& out, bool stand_in_id) {
  out.clear();
  out.reserve(options.size_hint);
  StringSink sink(out);
  QPDFWriter writer(document);
  writer.setOutputPipeline(&sink);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(options.compress_plain_streams);
  writer.setObjectStreamMode(qpdf_o_preserve);
  // The object model refuses a content-made identifier for an encrypted
  // file, whose encryption is kept as it was.
  if (stand_in_id) writer.setStaticID(true);
  else if (!document.isEncrypted()) writer.setDeterministicID(true);
  writer.write();
}

}  // namespace

PdfResult<PdfDocument> open_pdf_bytes(std::shared_ptr<std::string> bytes) {
  return guarded([&]() -> PdfResult<PdfDocument> {
    auto model = std::make_shared<QPDF>();
    model->setSuppressWarnings(true);
    // An empty description keeps the file name out of the error texts.
    model->processMemoryFile("", bytes->data(), bytes->size());
    std::size_t pages = model->getAllPages().size();
    return PdfDocument{std::move(bytes), std::move(model), pages};
  });
}

PdfResult<PdfDocument> open_pdf_file(int fd) {
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    PdfError error{std::string("IO error: ") + std::strerror(errno)};
    ::close(fd);
    return error;
  }
  return guarded([&]() -> PdfResult<PdfDocument> {
    auto model = std::make_shared<QPDF>();
    model->setSuppressWarnings(true);
    // The object model closes the file with itself, also when it fails.
    model->processFile("", file, true);
    std::size_t pages = model->getAllPages().size();
    return PdfDocument{nullptr, std::move(model), pages};
  });
}

PdfResult<std::string> save_pdf_to_bytes(QPDF& document, const PdfSaveOptions& options) {
  return guarded([&]() -> PdfResult<std::string> {
    std::string out;
    if (options.content_identifier && !document.isEncrypted()) {
      // A stored first half that happens to be the stand-in stays.
      bool first_is_stand_in = kept_first_identifier(document).empty();
      write_document(document, options, out, true);
      if (put_content_identifier(out, first_is_stand_in)) return out;
      // A trailer of another form: the object model's own digest instead.
    }
    write_document(document, options, out, false);
    return out;
  });
}

bool pdf_allows_annotating(QPDF& document) {
  try {
    if (!document.isEncrypted()) return true;
    return document.allowModifyAnnotation() || document.allowModifyOther();
  } catch (const std::exception&) {
    return false;
  }
}

std::string pdf_text_of_bytes(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return {};
  silence_text_reader();
  try {
    std::unique_ptr<poppler::document> reader(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!reader || reader->is_locked()) return {};
    std::string out;
    const int pages = reader->pages();
    for (int i = 0; i < pages; ++i) {
      if (i) out += '\n';
      std::unique_ptr<poppler::page> page(reader->create_page(i));
      if (!page) continue;
      poppler::byte_array text = page->text().to_utf8();
      // Each page's text ends in a form feed; the pages are joined here.
      if (!text.empty() && text.back() == '\f') text.pop_back();
      out.append(text.data(), text.size());
    }
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvane_lib::pdf
