/*
 * Runs blocking HTTP transfers on libcurl in two ways. perform gathers the whole body in memory
 * through on_body, while stream_get hands each piece to its caller through on_stream_body and
 * drives a multi handle, so that it can look at the cancel flag between waits. Each call keeps its
 * state in a struct on its own stack and passes it to the C callbacks as their user pointer. The
 * body callbacks note there why they refused a piece, because libcurl reports each refusal as the
 * same write error. Both paths go through global_init before they create a handle.
 */
#include "platform/http/http.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvane_lib::platform::http {

namespace {

constexpr const char* kWebProtocols = "http,https";

struct Phrase {
  long status;
  std::string_view text;
};

constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Requests may start on several threads at once; call_once makes the late ones wait until
// libcurl's process-wide setup is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks of one perform call share. It holds borrowed pointers, so the request and the
// handle must outlive the transfer.
struct Transfer {
  const Request* request;
  CURL* curl;
  Response response;
  // Tells "not asked yet" from "asked, and none announced", which `total` alone cannot, as it is
  // empty in both cases.
  bool total_known = false;
  std::optional<std::uint64_t> total;
  bool past_limit = false;
};

std::optional<std::uint64_t> announced_length(CURL* curl) {
  curl_off_t length = -1;
  // libcurl answers -1 when the response gave no length; the test for a negative value also keeps
  // the cast below from turning that into a huge number.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

// Past this size the body grows in buffers backed by huge pages where the
// system gives them: a first touch of many small pages is what a large
// download otherwise spends most of its time on.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Makes room for `more` bytes before on_body appends them. Small bodies are left to the string's
// own growth. At a capacity of 3 MiB, a piece that no longer fits leads to a buffer of 6 MiB, or
// of 5 MiB under a limit of 5 MiB.
void grow_for(std::string& body, std::size_t more, std::optional<std::uint64_t> limit) {
  const std::size_t need = body.size() + more;
  if (need <= body.capacity() || need < kHugePage) return;
  // Doubling, as append would, never from the announced length, and never
  // past the body limit.
  std::size_t doubled = body.capacity() * 2;
  if (limit && doubled > *limit) doubled = static_cast<std::size_t>(*limit);
  std::string grown;
  // `need` wins when doubling is not enough, as for a first piece larger than twice the capacity.
  grown.reserve(std::max(need, doubled));
  // The advice covers whole huge pages only, so the start is rounded up and the end down. A buffer
  // from 5 MiB to 11 MiB is advised from 6 MiB to 10 MiB; one that holds no whole huge page gives
  // end <= start and is skipped.
  auto start = (reinterpret_cast<std::uintptr_t>(grown.data()) + kHugePage - 1) & ~(kHugePage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(grown.data()) + grown.capacity()) & ~(kHugePage - 1);
  // Must come before the append below, whose writes are the first touch that decides the page
  // size. The result is ignored because the buffer works with small pages too.
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  grown.append(body);
  body.swap(grown);
}

// libcurl's write callback for perform: checks the limit, appends, then reports the piece. Any
// return value other than `n` makes libcurl end the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The body never passes the limit, so the difference cannot wrap.
  if (const auto& limit = t->request->body_limit; limit && n > *limit - t->response.body.size()) {
    // With a limit of 10 and 8 bytes held, a piece of 3 is refused whole because 3 > 2. The flag
    // lets perform tell this from other write errors.
    t->past_limit = true;
    return 0;  // curl ends the transfer with a write error
  }
  try {
    grow_for(t->response.body, n, t->request->body_limit);
    t->response.body.append(data, n);
  } catch (...) {
    return 0;  // out of memory: curl ends the transfer with a write error
  }
  if (t->request->on_chunk) {
    if (!t->total_known) {
      // Asked at the first piece, when the head has been read, and kept for the later ones.
      t->total = announced_length(t->curl);
      t->total_known = true;
    }
    t->request->on_chunk(n, t->total);
  }
  return n;
}

// libcurl calls this during the transfer and also while nothing arrives, so a cancel is noticed on
// a silent connection. A nonzero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->request->cancel != nullptr && t->request->cancel->load() ? 1 : 0;
}

}  // namespace

bool is_web_address(std::string_view address) {
  std::string_view rest;
  if (starts_with_ignoring_case(address, "http://")) rest = address.substr(7);
  else if (starts_with_ignoring_case(address, "https://")) rest = address.substr(8);
  else return false;
  return !rest.empty() && rest.front() != '/';
}

// The view points into the static table, so it stays valid after the call.
std::string_view reason_phrase(long status) {
  for (const Phrase& p : kPhrases)
    if (p.status == status) return p.text;
  return {};
}

std::string status_text(long status) {
  std::string out = std::to_string(status);
  std::string_view phrase = reason_phrase(status);
  if (!phrase.empty()) out.append(" ").append(phrase);
  return out;
}

// Sets up one easy handle, blocks in curl_easy_perform while the callbacks fill `transfer`, then
// turns libcurl's result into a Response or a Failure. Returns ahead of the transfer keep the
// default Stage::Start.
Result<Response, Failure> perform(const Request& request) {
  if (!is_web_address(request.url)) return Failure{"only http and https addresses can be requested"};
  global_init();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return Failure{"cannot start an HTTP request"};
  CURL* c = curl.get();
  Transfer transfer{&request, c, {}, false, std::nullopt, false};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    // On failure the append returns null and leaves the old list alone, so `headers` still owns
    // and frees it.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return Failure{"cannot start an HTTP request"};
    // The grown list usually has the same head as before. Without the release, reset would free
    // the very list it is about to hold.
    headers.release();
    headers.reset(grown);
  }
  if (request.method == "POST") {
    // No "Expect: 100-continue" round trip before a large body: a server
    // that does not answer it would hold every upload for a second.
    curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
    if (grown == nullptr) return Failure{"cannot start an HTTP request"};
    headers.release();
    headers.reset(grown);
  }

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kWebProtocols);
  // The address check above sees only the first URL; this holds redirects to the same two schemes.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its time-outs, which would not suit a process with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this line on_progress would not run and `cancel`
  // would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (request.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.low_speed_window.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_window.count()));
  }
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes: `request.body` must stay unchanged until the transfer
    // ends. The explicit size below lets the body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    // Nothing has been sent at this point, as the handle has only been configured.
    return Failure{"only GET and POST requests are made"};
  }

  CURLcode code = curl_easy_perform(c);
  // Read before the result is examined, since a failed transfer may still have received a status.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  if (code != CURLE_OK) {
    // No status yet means no head arrived.
    const long status = transfer.response.status;
    // A refused connection leaves status 0 and gives BeforeHead; a connection lost in the middle
    // of a 200 response gives Body.
    Stage stage = status == 0 ? Stage::BeforeHead : Stage::Body;
    // Tested first, because the code for this case is just a write error and its text would hide
    // the reason.
    if (transfer.past_limit) return Failure{"the response body exceeds its limit", false, Stage::PastLimit, status};
    if (code == CURLE_ABORTED_BY_CALLBACK) return Failure{"the request was cancelled", false, stage, status};
    return Failure{curl_easy_strerror(code), code == CURLE_OPERATION_TIMEDOUT, stage, status};
  }
  transfer.response.content_length = announced_length(c);
  return std::move(transfer.response);
}

namespace {

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Why on_stream_body ended the transfer; stream_get reads the flags after each curl_multi_perform.
struct StreamTransfer {
  const StreamRequest* request;
  bool stopped = false;
  bool cancelled = false;
};

bool cancel_set(const StreamRequest& request) {
  // The acquire load pairs with a release store by the thread that cancels, making its earlier
  // writes visible here.
  return request.cancel != nullptr && request.cancel->load(std::memory_order_acquire);
}

std::size_t on_stream_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<StreamTransfer*>(user);
  // Looked at before the piece is handed over, so none is delivered once the flag has been seen.
  // Without an on_piece the body is read and dropped.
  if (cancel_set(*t->request)) {
    t->cancelled = true;
    return 0;
  }
  const std::size_t n = size * count;
  if (t->request->on_piece && !t->request->on_piece(std::string_view(data, n))) {
    t->stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

// Alternates between letting libcurl work and waiting for its sockets, until the transfer ends,
// the caller stops it or `cancel` is set.
Result<StreamEnd, Failure> stream_get(const StreamRequest& request) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!curl || !multi) return Failure{"cannot start an HTTP request"};
  CURL* c = curl.get();
  StreamTransfer transfer{&request};
  // Starts empty so that the end of the function can tell whether libcurl wrote a more detailed
  // text.
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Makes a status of 400 or more a failure, so an error page does not reach on_piece as if it
  // were the wanted content.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  // Larger pieces than the 16 KiB default: fewer writes and hash calls for
  // a body of hundreds of MB.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_stream_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Zero leaves libcurl's own connection time-out in force, not an unlimited wait.
  if (request.connect_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());

  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) return Failure{"cannot start an HTTP request"};
  // Detaches the easy handle on every return below. Declared last, it is destroyed first, before
  // the multi and easy handles are cleaned up.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), c};

  // An interval of zero or less becomes 100 ms, which keeps the loop from spinning.
  const int wait_ms = static_cast<int>(request.poll_interval.count() > 0 ? request.poll_interval.count() : 100);
  CURLcode result = CURLE_OK;
  for (;;) {
    if (cancel_set(request)) return StreamEnd::Cancelled;
    int running = 0;
    CURLMcode m = curl_multi_perform(multi.get(), &running);
    if (m != CURLM_OK) return Failure{curl_multi_strerror(m)};
    // The callback runs inside curl_multi_perform, so its flags are checked right after it and
    // ahead of the write error they cause.
    if (transfer.cancelled) return StreamEnd::Cancelled;
    if (transfer.stopped) return StreamEnd::Stopped;
    if (running == 0) {
      int left = 0;
      // The transfer's own result comes only through this queue; curl_multi_perform returns
      // CURLM_OK even when the transfer failed.
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) result = msg->data.result;
      }
      break;
    }
    // Returns early on socket activity, so the interval bounds the delay of a cancel and does not
    // slow the download.
    m = curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
    if (m != CURLM_OK) return Failure{curl_multi_strerror(m)};
  }
  if (transfer.cancelled) return StreamEnd::Cancelled;
  if (transfer.stopped) return StreamEnd::Stopped;
  if (result != CURLE_OK) {
    std::string text = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(result));
    return Failure{std::move(text), result == CURLE_OPERATION_TIMEDOUT};
  }
  return StreamEnd::Complete;
}

}  // namespace quorvane_lib::platform::http
