#include "http/client/Client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "http/client/LineSplitter.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's process-wide set-up, made once before the first transfer.
struct CurlLibrary {
  CurlLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlLibrary() { curl_global_cleanup(); }
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;
};

void ensureCurlLibrary() { static const CurlLibrary library; }

struct MultiHandleDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool hasHeader(const HeaderFields& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& field) { return equalIgnoringCase(field.first, name); });
}

// The hosts that never go through a proxy: the environment's list, and
// loopback always, so that the stack's own services, their tokens and
// secrets never leave the machine through a configured proxy.
std::string hostsWithoutProxy() {
  std::string hosts = "localhost,127.0.0.1,::1";
  for (const char* variable : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
      hosts = std::string(value) + "," + hosts;
      break;
    }
  }
  return hosts;
}

bool sendsBody(const Request& request) {
  return request.body.has_value() || request.method == "POST" || request.method == "PUT" ||
         request.method == "PATCH";
}

}  // namespace

// One transfer: the curl handles, what has arrived so far, and its state.
// Declaration order matters: the easy handle is destroyed before the header
// list it points to and after it has left the multi handle.
struct Response::Transfer {
  std::unique_ptr<CURLM, MultiHandleDeleter> multi{curl_multi_init()};
  std::unique_ptr<curl_slist, HeaderListDeleter> requestHeaders;
  std::unique_ptr<CURL, EasyHandleDeleter> easy{curl_easy_init()};
  char errorText[CURL_ERROR_SIZE] = {};

  std::chrono::milliseconds timeout{};
  Clock::time_point lastActivity = Clock::now();
  std::atomic<bool> cancelled{false};
  bool progressed = false;

  bool headComplete = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  int status = 0;
  HeaderFields replyHeaders;
  LineSplitter body;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (multi && easy) curl_multi_remove_handle(multi.get(), easy.get());
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    transfer.noteActivity();
    transfer.headComplete = true;
    transfer.body.feed(std::string_view(data, size * count));
    return size * count;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    transfer.noteActivity();
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      transfer.replyHeaders.clear();
    } else if (trimmed(line).empty()) {
      long code = 0;
      curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) {
        transfer.status = static_cast<int>(code);
        transfer.headComplete = true;
      }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      transfer.replyHeaders.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                         std::string(trimmed(line.substr(colon + 1))));
    }
    return size * count;
  }

  void noteActivity() {
    lastActivity = Clock::now();
    progressed = true;
  }

  [[noreturn]] void fail() const {
    if (errorText[0] != '\0') throw TransferError(errorText);
    throw TransferError(curl_easy_strerror(result));
  }

  // Moves the transfer forward: runs what is ready and, when nothing was,
  // waits for the socket, a wake-up or the idle time-out.
  void step() {
    if (cancelled.load()) throw TransferCancelled();
    progressed = false;
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
      throw TransferError(curl_multi_strerror(code));
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished = true;
        result = message->data.result;
      }
    }
    if (finished || progressed) return;
    const auto silent = Clock::now() - lastActivity;
    if (silent >= timeout) throw TransferError("The request timed out.");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - silent).count() + 1;
    const int waitMillis = static_cast<int>(std::min<long long>(left, INT_MAX));
    if (const CURLMcode code = curl_multi_poll(multi.get(), nullptr, 0, waitMillis, nullptr); code != CURLM_OK) {
      throw TransferError(curl_multi_strerror(code));
    }
    if (cancelled.load()) throw TransferCancelled();
  }
};

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const { return transfer_->status; }

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [field, value] : transfer_->replyHeaders) {
    if (equalIgnoringCase(field, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> Response::readLine() {
  auto& transfer = *transfer_;
  for (;;) {
    if (auto line = transfer.body.next()) return line;
    if (transfer.finished) {
      if (transfer.result != CURLE_OK) transfer.fail();
      return transfer.body.finish();
    }
    transfer.step();
  }
}

std::string Response::readAll() {
  auto& transfer = *transfer_;
  while (!transfer.finished) transfer.step();
  if (transfer.result != CURLE_OK) transfer.fail();
  return transfer.body.rest();
}

void Response::cancel() noexcept {
  transfer_->cancelled.store(true);
  curl_multi_wakeup(transfer_->multi.get());
}

Response Client::send(const Request& request) {
  ensureCurlLibrary();
  auto transfer = std::make_unique<Response::Transfer>();
  if (!transfer->multi || !transfer->easy) throw TransferError("could not start an HTTP transfer");
  CURL* easy = transfer->easy.get();
  transfer->timeout = request.timeout;

  curl_slist* headers = nullptr;
  const auto addHeader = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers, line.c_str());
    if (!grown) {
      curl_slist_free_all(headers);
      throw TransferError("could not build the request headers");
    }
    headers = grown;
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a field with an empty value.
    addHeader(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would otherwise add fields of its own choosing.
  if (!hasHeader(request.headers, "Content-Type")) addHeader("Content-Type:");
  if (!hasHeader(request.headers, "Expect")) addHeader("Expect:");
  transfer->requestHeaders.reset(headers);

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  const std::string noProxy = hostsWithoutProxy();
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->requestHeaders.get());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Response::Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Response::Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  if (sendsBody(request)) {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  if (request.method != "GET" && request.method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET" && request.body) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
  }
  if (curl_multi_add_handle(transfer->multi.get(), easy) != CURLM_OK) {
    throw TransferError("could not start an HTTP transfer");
  }

  while (!transfer->headComplete && !transfer->finished) transfer->step();
  if (!transfer->headComplete) {
    if (transfer->result != CURLE_OK) transfer->fail();
    throw TransferError("The server sent no reply head.");
  }
  return Response(std::move(transfer));
}

}  // namespace http
