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
    out.reserve(options.size_hint);
    StringSink sink(out);
    QPDFWriter writer(document);
    writer.setOutputPipeline(&sink);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(options.compress_plain_streams);
    writer.setObjectStreamMode(qpdf_o_preserve);
    // The object model refuses a content-made identifier for an encrypted
    // file, whose encryption is kept as it was.
    if (!document.isEncrypted()) writer.setDeterministicID(true);
    writer.write();
    return out;
  });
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
