#include "platform/http/CurlHandler.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/text/Ascii.hpp"

namespace platform::http {

namespace {

// The process-wide libcurl state: initialised at the first request and kept until exit, so
// that every handler shares one cache of connections, TLS sessions and DNS answers.
struct CurlShared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

CurlShared& Shared() {
  static CurlShared* shared = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* s = new CurlShared();
    s->share = curl_share_init();
    curl_share_setopt(s->share, CURLSHOPT_USERDATA, s);
    curl_share_setopt(s->share, CURLSHOPT_LOCKFUNC,
                      +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
                        static_cast<CurlShared*>(user)->locks[data].lock();
                      });
    curl_share_setopt(s->share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
      static_cast<CurlShared*>(user)->locks[data].unlock();
    });
    curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return s;
  }();
  return *shared;
}

// Where distributions keep their CA certificates: the bundle files of Debian, Ubuntu and Arch; Fedora
// and RHEL; RHEL 7 and later; openSUSE; Alpine, then the hashed directories. libcurl has no place of
// its own compiled in, since the executable runs on all of them.
constexpr std::array<const char*, 5> kSystemCaFiles = {
    "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"};
constexpr std::array<const char*, 2> kSystemCaDirectories = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

// The first bundle file and the first directory of the lists that exist, or null. Found once per
// process, at the first request. With neither, no certificate is trusted: every server is refused.
struct SystemTrustStore {
  const char* file = nullptr;
  const char* directory = nullptr;
};

const SystemTrustStore& FindSystemTrustStore() {
  static const SystemTrustStore store = [] {
    auto first = [](const auto& paths, bool wantDirectory) -> const char* {
      for (const char* path : paths) {
        struct stat info {};
        if (::stat(path, &info) == 0 && (wantDirectory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) return path;
      }
      return nullptr;
    };
    return SystemTrustStore{first(kSystemCaFiles, false), first(kSystemCaDirectories, true)};
  }();
  return store;
}

bool IsContentHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "Allow",         "Content-Disposition", "Content-Encoding", "Content-Language", "Content-Length", "Content-Location",
      "Content-MD5",   "Content-Range",       "Content-Type",     "Expires",          "Last-Modified"};
  for (auto n : kNames)
    if (text::EqualsAsciiIgnoreCase(n, name)) return true;
  return false;
}

std::string TrimWhite(std::string_view text) { return std::string(text::Trim(text, " \t\r\n")); }

struct Exchange {
  explicit Exchange(std::size_t bodyLimit) : body(bodyLimit) {}
  BoundedBodyBuffer body;
  std::string reasonPhrase;
  HttpHeaders headers;
  HttpHeaders contentHeaders;
  long status = 0;                // of the latest status line
  bool headersComplete = false;  // the header block of the final (not 1xx) answer has ended
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  // Anything but the full count makes libcurl abort the transfer.
  return static_cast<Exchange*>(user)->body.Append(data, size * count) ? size * count : 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx answer): start over.
    exchange.headers.Clear();
    exchange.contentHeaders.Clear();
    auto first = line.find(' ');
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    exchange.reasonPhrase = second == std::string_view::npos ? std::string() : TrimWhite(line.substr(second + 1));
    exchange.status = first == std::string_view::npos ? 0 : std::atol(std::string(line.substr(first + 1, 3)).c_str());
    return size * count;
  }
  if (TrimWhite(line).empty()) {
    if (exchange.status >= 200) exchange.headersComplete = true;
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name = TrimWhite(line.substr(0, colon));
  std::string value = TrimWhite(line.substr(colon + 1));
  (IsContentHeader(name) ? exchange.contentHeaders : exchange.headers).TryAddWithoutValidation(name, value);
  return size * count;
}

std::string AcceptEncoding(DecompressionMethods methods) {
  auto has = [&](DecompressionMethods m) { return (static_cast<unsigned>(methods) & static_cast<unsigned>(m)) != 0; };
  std::string list;
  auto add = [&](const char* name) { list += (list.empty() ? "" : ", ") + std::string(name); };
  if (has(DecompressionMethods::GZip)) add("gzip");
  if (has(DecompressionMethods::Deflate)) add("deflate");
  if (has(DecompressionMethods::Brotli)) add("br");
  return list;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

void AddHeaderLines(const HttpHeaders& headers, curl_slist*& list) {
  for (const auto& [name, values] : headers) {
    if (text::EqualsAsciiIgnoreCase(name, "Content-Length") || text::EqualsAsciiIgnoreCase(name, "Transfer-Encoding")) continue;
    std::string joined;
    const char* separator = text::EqualsAsciiIgnoreCase(name, "User-Agent") ? " " : ", ";
    for (std::size_t i = 0; i < values.size(); ++i) joined += (i ? separator : "") + values[i];
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = joined.empty() ? name + ";" : name + ": " + joined;
    list = curl_slist_append(list, line.c_str());
  }
}

// A transfer that fails once the header block of the final answer is complete failed while its
// body was read: the server has the request and answered it, so that is no transport failure
// (which the resilience pipeline would send again) but a failure of reading the body.
[[noreturn]] void ThrowTransferFailure(const Exchange& exchange, const std::string& description) {
  if (exchange.headersComplete) throw HttpIOException("The response body could not be read: " + description);
  throw HttpRequestException(description);
}

// Runs the transfer under the request's deadlines: the earlier of the two until the header block
// of the answer is complete, then Deadline() alone while the body arrives. libcurl's own
// time-out cannot change in the middle of a transfer, so the transfer runs step by step.
CURLcode Perform(CURL* easy, const Exchange& exchange, const HttpRequestMessage& request) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
    throw HttpRequestException("The HTTP transport could not be initialised.");
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), easy};

  for (;;) {
    int running = 0;
    if (const CURLMcode failed = curl_multi_perform(multi.get(), &running); failed != CURLM_OK)
      ThrowTransferFailure(exchange, curl_multi_strerror(failed));
    if (running == 0) break;
    const std::optional<Clock::time_point> deadline =
        exchange.headersComplete ? request.Deadline() : request.EarliestDeadline();
    // Woken by the sockets, by libcurl's own timers, and at the deadline at the latest.
    long waitMs = 1000;
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) throw DeadlineExceededException(deadline);
      waitMs = std::min(waitMs, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count()));
    }
    if (const CURLMcode failed = curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(waitMs), nullptr);
        failed != CURLM_OK)
      ThrowTransferFailure(exchange, curl_multi_strerror(failed));
  }
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
    if (message->msg == CURLMSG_DONE) return message->data.result;
  ThrowTransferFailure(exchange, "The HTTP transfer ended without a result.");
}

}  // namespace

std::unique_ptr<HttpResponseMessage> CurlHandler::Send(HttpRequestMessage& request) {
  if (!clientCertificates_.empty())
    throw NotSupportedException("TLS client certificates are not supported by the HTTP transport.");
  if (!request.RequestUri())
    throw InvalidOperationException("An invalid request URI was provided. The request URI must be an absolute URI.");
  if (const auto deadline = request.EarliestDeadline(); deadline && Clock::now() >= *deadline)
    throw DeadlineExceededException(deadline);

  CurlShared& shared = Shared();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw HttpRequestException("The HTTP transport could not be initialised.");
  CURL* h = easy.get();
  char errorText[CURL_ERROR_SIZE] = {};
  Exchange exchange(request.MaxResponseContentBufferSize());

  const std::string url = request.RequestUri()->ToString();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SHARE, shared.share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // OpenSSL's variables name the trust store when set, as for any OpenSSL program: each one
  // replaces the system's place of its kind.
  const SystemTrustStore& system = FindSystemTrustStore();
  const char* file = std::getenv("SSL_CERT_FILE");
  if (!file || !*file) file = system.file;
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (!dir || !*dir) dir = system.directory;
  if (file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, file);
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, file);
  }
  if (dir) {
    curl_easy_setopt(h, CURLOPT_CAPATH, dir);
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, dir);
  }
  if (!useProxy_) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  } else if (proxy_) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_->c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  }
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const std::string acceptEncoding = AcceptEncoding(decompression_);
  if (!acceptEncoding.empty()) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, acceptEncoding.c_str());

  // Method and body.
  const std::string& method = request.Method().Method();
  Bytes body;
  const bool hasContent = request.Content() != nullptr;
  if (hasContent) body = request.Content()->ReadAsBytes();
  static const char kEmpty[] = "";
  if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (hasContent || method == "POST" || method == "PUT" || method == "PATCH") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? kEmpty : reinterpret_cast<const char*>(body.data()));
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Headers: the request's, then the content's; libcurl adds none of its own defaults.
  curl_slist* lines = nullptr;
  AddHeaderLines(request.Headers(), lines);
  if (hasContent) AddHeaderLines(request.Content()->Headers(), lines);
  if (!request.Headers().Contains("Accept")) lines = curl_slist_append(lines, "Accept:");
  if (!request.Headers().Contains("Expect")) lines = curl_slist_append(lines, "Expect:");
  if (!hasContent || !request.Content()->Headers().Contains("Content-Type"))
    lines = curl_slist_append(lines, "Content-Type:");
  std::unique_ptr<curl_slist, SlistDeleter> headerList(lines);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);

  const CURLcode rc = Perform(h, exchange, request);
  exchange.body.ThrowIfExceeded();
  if (rc != CURLE_OK) ThrowTransferFailure(exchange, *errorText ? std::string(errorText) : curl_easy_strerror(rc));
  // libcurl takes a connection that closes inside the header block for the end of the answer;
  // that is no answer.
  if (!exchange.headersComplete) throw HttpRequestException("The connection closed before the response headers were complete.");

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  auto response = std::make_unique<HttpResponseMessage>(static_cast<int>(status));
  response->SetReasonPhrase(std::move(exchange.reasonPhrase));
  response->Headers() = std::move(exchange.headers);
  // libcurl decoded the body: the encoding and the encoded length no longer describe it.
  const auto* encodings = exchange.contentHeaders.TryGetValues("Content-Encoding");
  if (!acceptEncoding.empty() && encodings &&
      std::all_of(encodings->begin(), encodings->end(), [&](const std::string& e) {
        return acceptEncoding.find(TrimWhite(e)) != std::string::npos || text::EqualsAsciiIgnoreCase(TrimWhite(e), "x-gzip");
      })) {
    exchange.contentHeaders.Remove("Content-Encoding");
    exchange.contentHeaders.Remove("Content-Length");
  }
  auto content = std::make_unique<ByteArrayContent>(exchange.body.Take());
  content->Headers() = std::move(exchange.contentHeaders);
  response->SetContent(std::move(content));
  response->SetRequestMessage(&request);
  return response;
}

}  // namespace platform::http
