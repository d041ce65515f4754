#include "platform/http/CurlHandler.hpp"

#include "platform/os/File.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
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
    auto* s = new CurlShared();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return s;
    s->share = curl_share_init();
    if (!s->share) return s;
    const bool configured =
        curl_share_setopt(s->share, CURLSHOPT_USERDATA, s) == CURLSHE_OK &&
        curl_share_setopt(s->share, CURLSHOPT_LOCKFUNC,
                          +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
                            static_cast<CurlShared*>(user)->locks[data].lock();
                          }) == CURLSHE_OK &&
        curl_share_setopt(s->share, CURLSHOPT_UNLOCKFUNC,
                          +[](CURL*, curl_lock_data data, void* user) {
                            static_cast<CurlShared*>(user)->locks[data].unlock();
                          }) == CURLSHE_OK &&
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!configured) {
      curl_share_cleanup(s->share);
      s->share = nullptr;
    }
    return s;
  }();
  // A share that could not be set up fails every request; it is kept, not made again per request.
  if (!shared->share) throw InvalidOperationException("The HTTP transport could not set up its shared connection cache.");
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
        if (wantDirectory ? os::IsDirectory(path) : os::IsRegularFile(path)) return path;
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

// The most header lines (status lines included) one exchange may carry: some ten times what any
// real answer has. A larger block is refused as it arrives, so that collecting it stays cheap.
constexpr std::size_t kMaxResponseHeaderLines = 300;

bool IsHttpScheme(std::string_view scheme) { return text::EqualsAsciiIgnoreCase(scheme, "http") || text::EqualsAsciiIgnoreCase(scheme, "https"); }

// The scheme of a proxy URL, or empty for one written without a scheme (which means http).
std::string_view ProxyScheme(std::string_view proxy) {
  const auto end = proxy.find("://");
  return end == std::string_view::npos ? std::string_view() : proxy.substr(0, end);
}

// This transport speaks HTTP and HTTPS only: any other scheme fails the request at once, with no
// connection attempt, and is no transport failure, so no retry sends it again.
[[noreturn]] void ThrowUnsupportedScheme(std::string_view scheme, const char* what) {
  throw NotSupportedException("The " + std::string(what) + " scheme '" + std::string(scheme) +
                              "' is not supported; only 'http' and 'https' are.");
}

// libcurl's refusal of an environment proxy (https_proxy, all_proxy...) whose scheme it does not
// know, made before any connection: the proxy's scheme, or empty for another failure. Only the
// scheme is taken: the rest of the proxy URL may hold credentials.
std::string_view UnknownEnvironmentProxyScheme(CURLcode rc, std::string_view errorText) {
  constexpr std::string_view kRefusal = "Unsupported proxy scheme for '";
  if (rc != CURLE_COULDNT_CONNECT || !errorText.starts_with(kRefusal)) return {};
  return ProxyScheme(errorText.substr(kRefusal.size()));
}

struct Exchange {
  Exchange(const HttpRequestMessage& request, std::size_t bodyLimit)
      : request(request), body(bodyLimit), response(std::make_unique<HttpResponseMessage>()) {}
  const HttpRequestMessage& request;
  BoundedBodyBuffer body;
  std::unique_ptr<HttpResponseMessage> response;  // status and headers of the latest answer
  HttpHeaders contentHeaders;
  std::size_t headerLines = 0;
  bool headersComplete = false;  // the header block of the final (not 1xx) answer has ended
  bool released = false;         // the answer was given up at its headers (kResponseHeadersCheckKey)
  // Why a callback stopped the transfer: a refusal of the header block, or a failure of the check.
  std::exception_ptr stopped;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  // Anything but the full count makes libcurl abort the transfer.
  return static_cast<Exchange*>(user)->body.Append(data, size * count) ? size * count : 0;
}

// At the end of the final header block: asks the request's check whether the answer is wanted.
bool ReleaseAtHeaders(Exchange& exchange) {
  const auto* check = exchange.request.Options().TryGetValue(kResponseHeadersCheckKey);
  return check && *check && (*check)(*exchange.response);
}

void OnHeaderLine(Exchange& exchange, std::string_view line) {
  const bool blank = TrimWhite(line).empty();
  if (!blank && ++exchange.headerLines > kMaxResponseHeaderLines) {
    const std::string tooMany =
        "The response carries more than " + std::to_string(kMaxResponseHeaderLines) + " header lines.";
    // Past the final header block (trailer fields after a chunked body) the answer is there:
    // that is a failure of reading its body.
    if (exchange.headersComplete) throw HttpIOException("The response body could not be read: " + tooMany);
    throw HttpRequestException(tooMany);
  }
  // Trailer fields come after the body: they neither start a new answer nor change this one's
  // status and headers, and the check has had its say.
  if (exchange.headersComplete) return;
  HttpResponseMessage& response = *exchange.response;
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx answer): start over.
    response.Headers().Clear();
    exchange.contentHeaders.Clear();
    auto first = line.find(' ');
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    response.SetReasonPhrase(second == std::string_view::npos ? std::string() : TrimWhite(line.substr(second + 1)));
    response.SetStatusCode(first == std::string_view::npos ? 0
                                                           : std::atoi(std::string(line.substr(first + 1, 3)).c_str()));
    return;
  }
  if (blank) {
    if (response.StatusCode() < 200) return;
    exchange.headersComplete = true;
    exchange.released = ReleaseAtHeaders(exchange);
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name = TrimWhite(line.substr(0, colon));
  std::string value = TrimWhite(line.substr(colon + 1));
  (IsContentHeader(name) ? exchange.contentHeaders : response.Headers()).TryAddWithoutValidation(name, value);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  // A failure cannot pass through libcurl: it is kept, and a short count stops the transfer.
  try {
    OnHeaderLine(exchange, std::string_view(data, size * count));
  } catch (...) {
    exchange.stopped = std::current_exception();
    return 0;
  }
  return exchange.released ? 0 : size * count;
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
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

void Append(HeaderList& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (!longer) throw std::bad_alloc();
  (void)list.release();
  list.reset(longer);
}

// A header value longer than kMaxHeaderValueLength is refused by name before anything is sent:
// libcurl would stall on it or refuse it as out of memory, attempt after attempt.
void AddHeaderLines(const HttpHeaders& headers, HeaderList& list) {
  for (const auto& [name, values] : headers) {
    if (text::EqualsAsciiIgnoreCase(name, "Content-Length") || text::EqualsAsciiIgnoreCase(name, "Transfer-Encoding")) continue;
    std::string joined;
    const char* separator = text::EqualsAsciiIgnoreCase(name, "User-Agent") ? " " : ", ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      joined += (i ? separator : "") + values[i];
      if (joined.size() > kMaxHeaderValueLength) throw InvalidHeaderValueFailure(name);
    }
    // "Name;" is libcurl's way of sending a header with an empty value.
    Append(list, joined.empty() ? name + ";" : name + ": " + joined);
  }
}

// A transfer that fails once the header block of the final answer is complete failed while its
// body was read: the server has the request and answered it, so that is no transport failure
// (which the resilience pipeline would send again) but a failure of reading the body.
[[noreturn]] void ThrowTransferFailure(const Exchange& exchange, const std::string& description) {
  if (exchange.headersComplete) throw HttpIOException("The response body could not be read: " + description);
  throw HttpRequestException(description);
}

// Sets an option of the transfer; a refusal fails the request, naming the option.
template <class T>
void SetOption(CURL* easy, CURLoption option, T value, const char* name) {
  if (const CURLcode failed = curl_easy_setopt(easy, option, value); failed != CURLE_OK)
    throw InvalidOperationException("The HTTP transport refused the option " + std::string(name) + ": " +
                                    curl_easy_strerror(failed));
}
#define TREVASKO_SET_OPTION(easy, option, value) SetOption(easy, option, value, #option)

// The refusals that need no transfer: what the transport cannot send, and a deadline that passed.
void CheckRequest(const HttpRequestMessage& request, const std::optional<std::string>& proxy, bool useProxy,
                  bool hasClientCertificates) {
  if (hasClientCertificates)
    throw NotSupportedException("TLS client certificates are not supported by the HTTP transport.");
  if (!request.RequestUri())
    throw InvalidOperationException("An invalid request URI was provided. The request URI must be an absolute URI.");
  if (!IsHttpScheme(request.RequestUri()->Scheme())) ThrowUnsupportedScheme(request.RequestUri()->Scheme(), "URI");
  if (useProxy && proxy) {
    const std::string_view scheme = ProxyScheme(*proxy);
    if (!scheme.empty() && !IsHttpScheme(scheme)) ThrowUnsupportedScheme(scheme, "proxy");
  }
  if (const auto deadline = request.EarliestDeadline(); deadline && Clock::now() >= *deadline)
    throw DeadlineExceededException(deadline);
}

// What every transfer sets: the URL, the share, HTTP/1.1 without redirects, TLS verification.
void ConfigureConnection(CURL* h, CURLSH* share, const std::string& url, char* errorText) {
  TREVASKO_SET_OPTION(h, CURLOPT_URL, url.c_str());
  TREVASKO_SET_OPTION(h, CURLOPT_PROTOCOLS_STR, "http,https");
  TREVASKO_SET_OPTION(h, CURLOPT_SHARE, share);
  TREVASKO_SET_OPTION(h, CURLOPT_NOSIGNAL, 1L);
  // A transfer given up at a deadline does not wait for a name resolution that hangs: the
  // resolver thread is left to end on its own instead of being joined.
  TREVASKO_SET_OPTION(h, CURLOPT_QUICK_EXIT, 1L);
  TREVASKO_SET_OPTION(h, CURLOPT_ERRORBUFFER, errorText);
  TREVASKO_SET_OPTION(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  TREVASKO_SET_OPTION(h, CURLOPT_FOLLOWLOCATION, 0L);
  TREVASKO_SET_OPTION(h, CURLOPT_SSL_VERIFYPEER, 1L);
  TREVASKO_SET_OPTION(h, CURLOPT_SSL_VERIFYHOST, 2L);
  TREVASKO_SET_OPTION(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  TREVASKO_SET_OPTION(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  TREVASKO_SET_OPTION(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// OpenSSL's variables name the trust store when set, as for any OpenSSL program: each one
// replaces the system's place of its kind.
void ConfigureTrustStore(CURL* h) {
  const SystemTrustStore& system = FindSystemTrustStore();
  const char* file = std::getenv("SSL_CERT_FILE");
  if (!file || !*file) file = system.file;
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (!dir || !*dir) dir = system.directory;
  if (file) {
    TREVASKO_SET_OPTION(h, CURLOPT_CAINFO, file);
    TREVASKO_SET_OPTION(h, CURLOPT_PROXY_CAINFO, file);
  }
  if (dir) {
    TREVASKO_SET_OPTION(h, CURLOPT_CAPATH, dir);
    TREVASKO_SET_OPTION(h, CURLOPT_PROXY_CAPATH, dir);
  }
}

void ConfigureProxy(CURL* h, const std::optional<std::string>& proxy, bool useProxy) {
  if (!useProxy) {
    TREVASKO_SET_OPTION(h, CURLOPT_PROXY, "");
  } else if (proxy) {
    TREVASKO_SET_OPTION(h, CURLOPT_PROXY, proxy->c_str());
    TREVASKO_SET_OPTION(h, CURLOPT_NOPROXY, "");
  }
}

// `body` must outlive the transfer: libcurl sends from it.
void ConfigureMethodAndBody(CURL* h, const std::string& method, bool hasContent, const Bytes& body) {
  static const char kEmpty[] = "";
  if (method == "HEAD") {
    TREVASKO_SET_OPTION(h, CURLOPT_NOBODY, 1L);
  } else if (hasContent || method == "POST" || method == "PUT" || method == "PATCH") {
    TREVASKO_SET_OPTION(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    TREVASKO_SET_OPTION(h, CURLOPT_POSTFIELDS, body.empty() ? kEmpty : reinterpret_cast<const char*>(body.data()));
    if (method != "POST") TREVASKO_SET_OPTION(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    TREVASKO_SET_OPTION(h, CURLOPT_HTTPGET, 1L);
  } else {
    TREVASKO_SET_OPTION(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// The request's headers, then the content's; libcurl adds none of its own defaults.
HeaderList BuildHeaderList(const HttpRequestMessage& request) {
  HeaderList lines;
  AddHeaderLines(request.Headers(), lines);
  const HttpContent* content = request.Content();
  if (content) AddHeaderLines(content->Headers(), lines);
  if (!request.Headers().Contains("Accept")) Append(lines, "Accept:");
  if (!request.Headers().Contains("Expect")) Append(lines, "Expect:");
  if (!content || !content->Headers().Contains("Content-Type")) Append(lines, "Content-Type:");
  return lines;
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

// Turns the finished transfer into the response: the answer's status and headers with the body
// as content. libcurl decoded the body: the encoding and the encoded length no longer describe it.
std::unique_ptr<HttpResponseMessage> BuildResponse(Exchange& exchange, const std::string& acceptEncoding,
                                                   HttpRequestMessage& request) {
  std::unique_ptr<HttpResponseMessage> response = std::move(exchange.response);
  const auto* encodings = exchange.contentHeaders.TryGetValues("Content-Encoding");
  if (!exchange.released && !acceptEncoding.empty() && encodings &&
      std::all_of(encodings->begin(), encodings->end(), [&](const std::string& e) {
        return acceptEncoding.find(TrimWhite(e)) != std::string::npos || text::EqualsAsciiIgnoreCase(TrimWhite(e), "x-gzip");
      })) {
    exchange.contentHeaders.Remove("Content-Encoding");
    exchange.contentHeaders.Remove("Content-Length");
  }
  auto content = std::make_unique<ByteArrayContent>(exchange.released ? Bytes{} : exchange.body.Take());
  content->Headers() = std::move(exchange.contentHeaders);
  response->SetContent(std::move(content));
  response->SetRequestMessage(&request);
  return response;
}

}  // namespace

std::unique_ptr<HttpResponseMessage> CurlHandler::Send(HttpRequestMessage& request) {
  CheckRequest(request, proxy_, useProxy_, !clientCertificates_.empty());
  // libcurl is initialised before the first transfer handle is made.
  CURLSH* share = Shared().share;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw HttpRequestException("The HTTP transport could not be initialised.");
  CURL* h = easy.get();
  char errorText[CURL_ERROR_SIZE] = {};
  Exchange exchange(request, request.MaxResponseContentBufferSize());
  const HeaderList headerList = BuildHeaderList(request);

  const std::string url = request.RequestUri()->ToString();
  ConfigureConnection(h, share, url, errorText);
  ConfigureTrustStore(h);
  ConfigureProxy(h, proxy_, useProxy_);
  const std::string acceptEncoding = AcceptEncoding(decompression_);
  if (!acceptEncoding.empty()) TREVASKO_SET_OPTION(h, CURLOPT_ACCEPT_ENCODING, acceptEncoding.c_str());
  const bool hasContent = request.Content() != nullptr;
  const Bytes body = hasContent ? request.Content()->ReadAsBytes() : Bytes{};
  ConfigureMethodAndBody(h, request.Method().Method(), hasContent, body);
  TREVASKO_SET_OPTION(h, CURLOPT_HTTPHEADER, headerList.get());
  TREVASKO_SET_OPTION(h, CURLOPT_WRITEFUNCTION, &OnBody);
  TREVASKO_SET_OPTION(h, CURLOPT_WRITEDATA, &exchange);
  TREVASKO_SET_OPTION(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  TREVASKO_SET_OPTION(h, CURLOPT_HEADERDATA, &exchange);

  const CURLcode rc = Perform(h, exchange, request);
  if (exchange.stopped) std::rethrow_exception(exchange.stopped);
  // Without a proxy of its own the request takes the environment's, which libcurl reads itself.
  if (const std::string_view scheme = UnknownEnvironmentProxyScheme(rc, errorText); !scheme.empty())
    ThrowUnsupportedScheme(scheme, "proxy");
  if (!exchange.released) {
    exchange.body.ThrowIfExceeded();
    if (rc != CURLE_OK) ThrowTransferFailure(exchange, *errorText ? std::string(errorText) : curl_easy_strerror(rc));
    // libcurl takes a connection that closes inside the header block for the end of the answer;
    // that is no answer.
    if (!exchange.headersComplete)
      throw HttpRequestException("The connection closed before the response headers were complete.");
  }
  return BuildResponse(exchange, acceptEncoding, request);
}

}  // namespace platform::http
