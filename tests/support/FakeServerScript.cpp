/*
 * Gives fake HTTP servers a scripted side: tests queue the answers, handlers take the next one,
 * and the requests that arrived can be read back afterwards. A handler turns an httplib request
 * into a record with Record and ReadBody, adds it to a RequestLog, takes an answer from a
 * ResponseScript and writes it with Apply, which hands over to FrameBody or StreamBody when the
 * body must be chunked, cut, delayed or repeated. Log, script and stop signal are shared between
 * the test's thread and the server's threads, so each guards its state with its own mutex. Body
 * providers run after the function that installed them has returned and therefore own copies of
 * what they need. The rest is encoding, GUID and key helpers for building and checking messages.
 */
#include "tests/support/FakeServerScript.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <iconv.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower has no defined result for the negative values that a signed
    // char takes for bytes from 0x80 up.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

namespace {

// The port of a socket address, or -1.
int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The accepted socket of the connection between the two ports, or -1 when it is gone (the
// client hung up first). httplib does not hand the socket to handlers: it is found among the
// process's descriptors.
int FindSocketOf(int localPort, int remotePort) {
  std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir("/proc/self/fd"), closedir);
  if (!directory) throw std::runtime_error("SocketOf: cannot list /proc/self/fd");
  while (const dirent* entry = readdir(directory.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which do not parse as numbers, and the descriptor that this very listing
    // has open.
    if (end == entry->d_name || *end != '\0' || fd == dirfd(directory.get())) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    // Listening sockets have no peer and drop out here. The client's end, if it lives in the same
    // process, has the two ports the other way round and so does not match below.
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (PortOf(local) == localPort && PortOf(peer) == remotePort) return static_cast<int>(fd);
  }
  return -1;
}

// The throwing form of FindSocketOf, for callers that cannot go on without the connection. A
// client that hung up first ends up here as an exception.
int SocketOf(int localPort, int remotePort) {
  const int socket = FindSocketOf(localPort, remotePort);
  if (socket < 0) throw std::runtime_error("SocketOf: the connection's socket was not found");
  return socket;
}

// Turns the body that `response` holds into one framed as `scripted` says: chunked, and/or cut
// short after `cutAfter` bytes with the connection closed or reset.
void FrameBody(const ScriptedResponse& scripted, httplib::Response& response, const httplib::Request* request) {
  // Checked before the response is touched, because the provider finds the socket to reset by the
  // request's two ports.
  if (scripted.cutAfter && scripted.cutEnd == CutEnd::Reset && !request)
    throw std::invalid_argument("FrameBody: a reset needs the request");
  const std::string contentType = response.get_header_value("Content-Type");
  // Taken off because setting the provider adds the header again from contentType.
  response.headers.erase("Content-Type");
  // Shared, so that copies of the provider do not copy the body, and so that the bytes live on
  // after this function returns.
  auto body = std::make_shared<const std::string>(std::move(response.body));
  response.body.clear();
  // The smaller of cutAfter and the body's size, so the provider never reads past the end. Without
  // cutAfter it is the whole body.
  const std::size_t sent = std::min(scripted.cutAfter.value_or(body->size()), body->size());
  const bool cut = scripted.cutAfter.has_value();
  const bool reset = scripted.cutEnd == CutEnd::Reset;
  // The ports are copied out here so that the provider holds no pointer to the request. The -1
  // values are not used for a search: a reset without a request was refused above.
  const int localPort = request ? request->local_port : -1, remotePort = request ? request->remote_port : -1;
  // Sends what is left of the first `sent` bytes; then true for a whole body, or the cut: false
  // makes httplib drop the connection without finishing the answer.
  auto provide = [=](std::size_t offset, httplib::DataSink& sink) {
    // A cut takes two calls. With a 10-byte body and cutAfter 4, the call at offset 0 writes 4
    // bytes, and the call at offset 4 comes to the cut below.
    if (offset < sent) return sink.write(body->data() + offset, sent - offset);
    if (!cut) return true;
    // A client that gave the answer up may have closed the connection already: then there is
    // nothing to reset, and a reset that fails shows in what the client reports. A failure
    // must not escape into httplib's thread.
    if (reset) try {
        if (const int socket = FindSocketOf(localPort, remotePort); socket >= 0) ResetSocket(socket);
      } catch (const std::exception&) {
      }
    return false;
  };
  if (scripted.chunked) {
    response.set_chunked_content_provider(contentType, [=](std::size_t offset, httplib::DataSink& sink) {
      // A cut answer returns false from provide without reaching done(), so the terminating chunk
      // is missing and the client can tell that the body is incomplete.
      if (offset < sent || cut) return provide(offset, sink);
      sink.done();
      return true;
    });
  } else {
    // The full size is announced even for a cut body. That is what makes the cut visible: the
    // client is promised 10 bytes and receives 4.
    response.set_content_provider(body->size(), contentType,
                                  [=](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
  }
  // Setting the provider leaves an empty Content-Type behind. An answer scripted without a type
  // must not carry the header at all.
  if (contentType.empty()) response.headers.erase("Content-Type");
}

}  // namespace

// A missing header and one sent empty both give an empty string; HeaderCount tells them apart and
// also shows a header sent twice.
std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::size_t RecordedRequest::HeaderCount(const std::string& name) const { return headers.count(name); }

// The first field of that name wins. Unlike Header, this keeps a missing field (nullopt) apart
// from an empty one.
std::optional<std::string> RecordedRequest::Field(std::string_view name) const {
  for (const auto& field : form) {
    if (field.name == name) return field.value;
  }
  return std::nullopt;
}

ScriptedResponse ScriptedResponse::Real() {
  ScriptedResponse response;
  response.real = true;
  return response;
}

ScriptedResponse ScriptedResponse::Status(int status, std::string body, std::string contentType) {
  ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  response.contentType = std::move(contentType);
  return response;
}

ScriptedResponse ScriptedResponse::Json(int status, std::string body) {
  return Status(status, std::move(body), "application/json; charset=utf-8");
}

ScriptedResponse ScriptedResponse::Problem(int status, std::string_view detail) {
  return Status(status, ProblemDocument(status, detail), "application/problem+json; charset=utf-8");
}

// Fills in the placeholder kEchoedAuthorization in the body and the header values with the
// Authorization value of this request. It works on a copy, so one scripted answer, such as the
// fallback, can serve many requests with different credentials. A request without the header has
// the placeholder replaced by nothing.
ScriptedResponse ScriptedResponse::For(const RecordedRequest& request) const {
  const std::string authorization = request.Header("Authorization");
  auto echo = [&](std::string& text) {
    // The search goes on behind the inserted text, so a credential that itself contains the
    // placeholder is not expanded again, which would never end.
    for (auto at = text.find(kEchoedAuthorization); at != std::string::npos;
         at = text.find(kEchoedAuthorization, at + authorization.size()))
      text.replace(at, kEchoedAuthorization.size(), authorization);
  };
  ScriptedResponse answer = *this;
  echo(answer.body);
  for (auto& header : answer.headers) echo(header.second);
  return answer;
}

ScriptedResponse ScriptedResponse::Drop(CutEnd end) {
  ScriptedResponse response;
  response.dropConnection = true;
  response.cutEnd = end;
  return response;
}

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status " + std::to_string(status);
  }
}

std::string ProblemDocument(int status, std::string_view detail) {
  nlohmann::ordered_json document;
  document["type"] = "https://httpstatuses.example/" + std::to_string(status);
  document["title"] = ReasonPhrase(status);
  document["status"] = status;
  // An empty detail leaves the member out instead of writing an empty string: status 404 with no
  // detail gives type, title "Not Found", status and traceId.
  if (!detail.empty()) document["detail"] = std::string(detail);
  document["traceId"] = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01";
  return document.dump();
}

void ResponseScript::Enqueue(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(response));
}

void ResponseScript::SetFallback(std::optional<ScriptedResponse> response) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(response);
}

// Queued answers are used up in order, one per call; the fallback is copied and stays. With A and
// B queued and a fallback F, the calls give A, B, F, F and so on. With neither, the answer is
// Real().
ScriptedResponse ResponseScript::Next() {
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) {
    auto next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }
  return fallback_ ? *fallback_ : ScriptedResponse::Real();
}

void ResponseScript::Clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  fallback_.reset();
}

// True when the whole duration passed, false when Stop came first. If the signal is already
// stopped it returns false at once, since the predicate is tested before waiting.
bool StopSignal::SleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, duration, [this] { return stopped_; });
}

void StopSignal::Stop() {
  {
    // Set under the mutex so that the change cannot fall between a sleeper's test of stopped_ and
    // its wait, where the wake-up would be lost and the sleeper would sit out its full duration.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

// The returned index stays valid as a name for this request across Clear, because offset_ counts
// the requests cleared so far.
std::size_t RequestLog::Add(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  return offset_ + requests_.size() - 1;
}

void RequestLog::Reject(std::size_t index, std::string reason) {
  std::lock_guard lock(mutex_);
  // A request still being handled while the log is cleared has an old index, which must not mark a
  // newer request. After three requests and a Clear, offset_ is 3: index 1 is ignored and index 3
  // is the first new entry. The first comparison also keeps the unsigned subtraction from
  // wrapping.
  if (index >= offset_ && index - offset_ < requests_.size()) requests_[index - offset_].rejection = std::move(reason);
}

std::vector<RecordedRequest> RequestLog::All() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RequestLog::Clear() {
  std::lock_guard lock(mutex_);
  offset_ += requests_.size();
  requests_.clear();
}

RecordedRequest Record(const httplib::Request& request, std::string route) {
  RecordedRequest record;
  record.route = std::move(route);
  record.method = request.method;
  const auto& target = request.target;
  const auto mark = target.find('?');
  record.path = target.substr(0, mark);
  // hasQuery keeps "/a?" apart from "/a": both have an empty query, but only the first has the
  // mark. Path and query are split at the first '?' and not decoded here.
  if (mark != std::string::npos) {
    record.hasQuery = true;
    record.query = target.substr(mark + 1);
  }
  record.headers = request.headers;
  // httplib files the socket addresses among the headers; they were not sent.
  for (const char* name : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) record.headers.erase(name);
  record.body = request.body;
  return record;
}

// Reads the body through httplib's reader into the record: multipart parts go to form, anything
// else to body. Both callbacks return true to keep the reading going.
void ReadBody(const httplib::Request& request, const httplib::ContentReader& reader, RecordedRequest& record) {
  if (request.is_multipart_form_data()) {
    reader(
        [&](const httplib::MultipartFormData& part) {
          record.form.push_back(FormField{part.name, part.content_type, part.filename, {}});
          return true;
        },
        [&](const char* data, std::size_t size) {
          // A part's content may come in several pieces. They belong to the field pushed last, as
          // the reader announces a part before delivering its data.
          record.form.back().value.append(data, size);
          return true;
        });
  } else {
    reader([&](const char* data, std::size_t size) {
      record.body.append(data, size);
      return true;
    });
  }
}

// Replaces the finished body by a provider that makes the bytes as they are sent, so a huge answer
// needs no more memory than the pattern and one chunk. A repeatedSize of 0 sends the body once.
// The provider keeps the stop pointer, so the signal must outlive the response.
void StreamBody(httplib::Response& response, std::chrono::milliseconds delay, std::uint64_t repeatedSize, StopSignal* stop) {
  std::string pattern = std::move(response.body);
  response.body.clear();
  const std::uint64_t size = repeatedSize > 0 ? repeatedSize : pattern.size();
  if (pattern.empty() && size > 0) throw std::invalid_argument("StreamBody: nothing to repeat");
  const std::string contentType = response.get_header_value("Content-Type");
  response.headers.erase("Content-Type");
  response.set_content_provider(
      static_cast<std::size_t>(size), contentType,
      [pattern = std::move(pattern), delay, stop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Only the first call waits, so the delay comes once, before the first body byte.
        if (offset == 0 && delay.count() > 0) {
          // With a stop signal the wait ends early when the server shuts down, and false then
          // drops the connection instead of sending the body.
          if (!stop) std::this_thread::sleep_for(delay);
          else if (!stop->SleepFor(delay)) return false;
        }
        const std::size_t want = std::min<std::size_t>(length, 1 << 16);
        std::string chunk;
        chunk.reserve(want);
        // The first piece starts where the previous chunk broke off in the pattern; later pieces
        // start at 0. For the pattern "abc", the chunk at offset 65536 begins at 65536 % 3 = 1,
        // with "b".
        for (std::size_t at = offset % pattern.size(); chunk.size() < want; at = 0)
          chunk.append(pattern, at, std::min(pattern.size() - at, want - chunk.size()));
        return sink.write(chunk.data(), chunk.size());
      });
  if (contentType.empty()) response.headers.erase("Content-Type");
}

// Writes status, headers and body as scripted. The members real and dropConnection are not looked
// at here, so the caller has to act on them first. The request is needed only for a cut that ends
// in a reset.
void Apply(const ScriptedResponse& scripted, httplib::Response& response, StopSignal* stop, const httplib::Request* request) {
  response.status = scripted.status;
  for (const auto& [name, value] : scripted.headers) response.set_header(name.c_str(), value);
  // A content type without a body still goes through set_content, so that an empty answer can
  // carry the header.
  if (!scripted.body.empty() || !scripted.contentType.empty()) {
    response.set_content(scripted.body, scripted.contentType.c_str());
    if (scripted.contentType.empty()) response.headers.erase("Content-Type");
  }
  // Framing comes first: for a chunked or cut answer, bodyDelay and repeatedSize have no effect.
  if (scripted.chunked || scripted.cutAfter) FrameBody(scripted, response, request);
  else if (scripted.bodyDelay.count() > 0 || scripted.repeatedSize > 0)
    StreamBody(response, scripted.bodyDelay, scripted.repeatedSize, stop);
}

// Compresses block by block, so the decoded text, however large, is never held in memory; only the
// compressed result is. The pattern must not be empty.
std::string GzipRepeated(std::string_view pattern, std::uint64_t decodedSize) {
  z_stream stream{};
  // 15 window bits, +16: the gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("GzipRepeated: deflateInit2 failed");
  // Holds whole repeats only, so that the pattern runs on unbroken from one block to the next. A
  // 3-byte pattern gives 65538 bytes.
  std::string block;
  while (block.size() < (1u << 16)) block.append(pattern);
  std::string out;
  char buffer[1 << 16];
  // With a 65536-byte block and decodedSize 100000, the first round takes 65536 bytes and the
  // second the remaining 34464 with Z_FINISH. A decodedSize of 0 finishes in the first round and
  // gives a valid gzip stream of nothing.
  for (std::uint64_t left = decodedSize;;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    left -= take;
    stream.next_in = reinterpret_cast<Bytef*>(block.data());
    stream.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int result = Z_OK;
    // A full output buffer means that deflate may hold more, so it is called again until it leaves
    // room; by then it has taken in the whole block.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      result = deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    if (flush == Z_FINISH) {
      deflateEnd(&stream);
      if (result != Z_STREAM_END) throw std::runtime_error("GzipRepeated: deflate did not finish");
      return out;
    }
  }
}

std::string EncodeText(std::string_view utf8, const std::string& charset) {
  const iconv_t descriptor = iconv_open(charset.c_str(), "UTF-8");
  if (descriptor == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("EncodeText: unknown charset " + charset);
  // iconv wants a mutable input pointer, hence the copy. The output has room for four bytes per
  // input byte, plus 16 for what a charset may add, such as a byte-order mark.
  std::string in(utf8), out(utf8.size() * 4 + 16, '\0');
  char* inPointer = in.data();
  char* outPointer = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const std::size_t converted = iconv(descriptor, &inPointer, &inLeft, &outPointer, &outLeft);
  // Closed before the result is tested, so that the failing path releases the descriptor too.
  iconv_close(descriptor);
  if (converted == static_cast<std::size_t>(-1)) throw std::invalid_argument("EncodeText: cannot encode in " + charset);
  // iconv has lowered outLeft to the room it did not use.
  out.resize(out.size() - outLeft);
  return out;
}

void Refuse(RequestLog& log, std::size_t index, std::string reason, httplib::Response& response) {
  // The answer is built before the reason is moved into the log; the other way round, the detail
  // would be read from a moved-from string.
  Apply(ScriptedResponse::Problem(400, reason), response);
  log.Reject(index, std::move(reason));
}

void DropConnection(const httplib::Request& request, CutEnd end) {
  const int socket = SocketOf(request.local_port, request.remote_port);
  // shutdown ends the connection but leaves the descriptor open. httplib still owns and closes it;
  // a close here could let the number be reused by another thread and then be closed under it.
  if (end == CutEnd::Reset) ResetSocket(socket);
  else shutdown(socket, SHUT_RDWR);
}

// Ends the connection with a RST but, like the shutdown in DropConnection, leaves the descriptor
// for its owner to close. The wait for the peer blocks the calling thread for up to ten seconds,
// then throws.
void ResetSocket(int socket) {
  // Writes that follow the reset (httplib's, the TLS layer's) fail with EPIPE instead of
  // ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Bytes still in flight would be thrown away by the reset: wait until the peer has them all.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // SIOCOUTQ reports the bytes in the send queue that the peer has not acknowledged. If the query
  // itself fails, the wait is skipped and the disconnect is tried directly.
  for (int unacknowledged = 0; ioctl(socket, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0;) {
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("ResetSocket: the peer does not acknowledge");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Connecting a TCP socket to AF_UNSPEC disconnects it, with a RST for an open connection.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  if (connect(socket, &unspecified, sizeof unspecified) != 0) throw std::runtime_error("ResetSocket: disconnect failed");
}

std::string Base64Encode(const Bytes& bytes) {
  // Four characters for every started group of three bytes: 5 bytes give 4 * (7 / 3) = 8. The NUL
  // that EVP_EncodeBlock adds lands on the string's own terminator.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

// Strict decoding: no white space, no missing padding, '=' only at the very end. Empty text is
// valid and gives empty bytes, not nullopt.
std::optional<Bytes> Base64Decode(std::string_view text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // An '=' elsewhere is looked up in the alphabet, not found there and refused. A letter after
      // padding, as in "TQ=A", is refused by the test of padding below.
      if (c == '=' && last && j >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      const auto position = alphabet.find(c);
      if (position == std::string_view::npos || padding > 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(position);
    }
    // The group holds 24 bits, of which padding drops the last one or two bytes. "TQ==" gives
    // 0x4D0000 and so the single byte 0x4D; "TR==" gives 0x4D1000, whose leftover bits are not
    // zero, and is refused.
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    // Canonical form only: the bits under the padding are zero.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
  }
  return out;
}

std::string EscapeDataString(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The 0x80 limit keeps the result independent of the locale, in which isalnum may accept more.
    // Other bytes are escaped one by one: "/" becomes "%2F", and a two-byte UTF-8 character
    // becomes two escapes.
    if (std::isalnum(byte) && byte < 0x80) {
      out += c;
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  return out;
}

// Gives nullopt for a malformed escape instead of passing it through. A '+' stays a plus and does
// not become a space.
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "%41" has size 3 and passes at i = 0, while "a%4" fails at i = 1.
    if (i + 2 >= text.size()) return std::nullopt;
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = digit(text[i + 1]), low = digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool IsLowerCaseGuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// A random GUID in the form that IsLowerCaseGuid accepts. The generator is shared by the server's
// threads and is not thread-safe, hence the mutex around the draw.
std::string NewGuid() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::array<std::uint8_t, 16> bytes{};
  {
    std::lock_guard lock(mutex);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  }
  // Sets the version (4, random) and, in byte 8, the variant bits: 0xB7 becomes 0x47, and 0x1C
  // becomes 0x9C.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 fall on text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0xF];
  }
  return text;
}

PublicKeyParameters DescribePublicKey(const PrivateKey& key) {
  PublicKeyParameters parameters;
  parameters.keySizeInBits = KeySizeInBits(key.Type());
  parameters.subjectPublicKeyInfo = key.PublicKeyDer();
  if (IsRsa(key.Type())) {
    parameters.keyAlgorithmGroup = "Rsa";
    const auto bytesOf = [&](const char* name) {
      // Starting from null makes OpenSSL allocate the number, which is then freed here.
      BIGNUM* number = nullptr;
      if (EVP_PKEY_get_bn_param(key.Get(), name, &number) != 1) throw std::runtime_error("RSA key without parameter");
      // BN_num_bytes counts no leading zeros, so the values are minimal and big-endian without a
      // sign byte: the exponent 65537 gives 01 00 01.
      Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
      BN_bn2bin(number, bytes.data());
      BN_free(number);
      return bytes;
    };
    parameters.publicExponent = bytesOf(OSSL_PKEY_PARAM_RSA_E);
    parameters.modulus = bytesOf(OSSL_PKEY_PARAM_RSA_N);
  } else {
    parameters.keyAlgorithmGroup = "Ecdsa";
    char group[80] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key.Get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
      throw std::runtime_error("EC key without group");
    // The group name may be a short name, a long name or a NIST name such as "P-256", so the three
    // tables are tried in turn.
    int nid = OBJ_sn2nid(group);
    if (nid == NID_undef) nid = OBJ_ln2nid(group);
    if (nid == NID_undef) nid = EC_curve_nist2nid(group);
    char oid[80] = {};
    // The last argument asks for the dotted number instead of a name, for example
    // 1.2.840.10045.3.1.7 for P-256.
    OBJ_obj2txt(oid, sizeof oid, OBJ_nid2obj(nid), 1);
    parameters.curveOid = oid;
  }
  return parameters;
}

std::optional<HashAlgorithm> HashForDigestSize(std::size_t size) {
  for (const auto hash : {HashAlgorithm::Sha256, HashAlgorithm::Sha384, HashAlgorithm::Sha512}) {
    if (HashSize(hash) == size) return hash;
  }
  return std::nullopt;
}

void RouteAllRequests(httplib::Server& server, const RequestHandler& handle) {
  // The handler is captured by value, as the server calls it long after the reference passed in
  // may be gone.
  const auto withBody = [handle](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& reader) { handle(request, response, reader); };
  server.Post(".*", withBody);
  server.Put(".*", withBody);
  server.Patch(".*", withBody);
  server.Delete(".*", withBody);
  // httplib serves HEAD through the GET routes too. These requests come with no body reader, and
  // the one passed on is empty: calling it throws std::bad_function_call, so a handler must look
  // at the method before it reads a body.
  server.Get(".*", [handle](const httplib::Request& request, httplib::Response& response) {
    handle(request, response, httplib::ContentReader({}, {}));
  });
}

}  // namespace testsupport
