#pragma once

// What the two fake outside servers (FakeSignService, FakeTrevaskoApi) share: the record of a
// received request, scripted answers for fault injection, and small wire helpers.
//
// Every answer of a fake comes from its script: the queue of scripted answers first, one per
// request, then the fallback once the queue is empty (none: the real behaviour).
//
//   fake.Enqueue(ScriptedResponse::Problem(503));
//   fake.Enqueue(ScriptedResponse::Problem(503));   // the third request is signed for real
//   fake.SetFallback(ScriptedResponse::Problem(429)); // 429 forever once the queue is used up
//   fake.Enqueue(ScriptedResponse::Real().After(2s)); // real answer, two seconds late
//   fake.Enqueue(ScriptedResponse::Drop());            // connection closed, no answer at all
//   fake.Enqueue(ScriptedResponse::Drop(CutEnd::Reset)); // connection reset, no answer at all
//   fake.Enqueue(ScriptedResponse::Real().BodyAfter(2s));      // real answer, body 2 s after headers
//   fake.Enqueue(ScriptedResponse::Json(200, "x").RepeatedTo(1 << 30)); // a 1 GiB body, streamed
//   fake.Enqueue(ScriptedResponse::Json(200, body).CutAfter(10));        // Content-Length of all, 10 bytes sent
//   fake.Enqueue(ScriptedResponse::Json(200, body).Chunked().CutAfter(10, CutEnd::Reset));
//   fake.Enqueue(ScriptedResponse::Problem(401, "bad: {Authorization}"));  // echoes the credentials

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestCa.hpp"

namespace testsupport {

// One part of a multipart/form-data body, as received.
struct FormField {
  std::string name;
  std::string contentType;  // the part's Content-Type value, empty when it had none
  std::string filename;     // empty when the part had none
  std::string value;
};

struct RecordedRequest {
  std::string route;   // the operation the fake recognised ("SignHash", ...), empty when none
  std::string method;
  std::string path;    // as sent, still percent-encoded, without the query
  bool hasQuery = false;
  std::string query;   // as sent after "?"
  httplib::Headers headers;  // as sent; names compare case-insensitively
  std::string body;    // empty for multipart bodies: see `form`
  std::vector<FormField> form;
  // Why the fake refused the request as something the plugin must never send (a wrong member
  // name, a missing header, a bad encoding...). Empty when it did not. Refusals are answered
  // with 400 and a problem document whose "detail" is this text.
  std::string rejection;

  // The first value of the header (names compared case-insensitively), empty when absent.
  std::string Header(const std::string& name) const;
  std::size_t HeaderCount(const std::string& name) const;
  // The value of the form field, or none.
  std::optional<std::string> Field(std::string_view name) const;
};

// How the connection ends after a body that was cut short: closed (no TLS close_notify), or
// reset (RST).
enum class CutEnd { Close, Reset };

struct ScriptedResponse {
  int status = 200;
  std::string body;
  std::string contentType;  // no Content-Type header when empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waited before anything else
  bool dropConnection = false;         // end the connection without any answer, as `cutEnd` says
  bool real = false;                   // answer as the fake does without a script
  // Streaming: the status and headers go out first, the body after `bodyDelay`; with
  // `repeatedSize` the body is `body` repeated to that many bytes.
  std::chrono::milliseconds bodyDelay{0};
  std::uint64_t repeatedSize = 0;
  // Framing: with `chunked` the body goes out in chunked transfer coding (no Content-Length).
  // With `cutAfter` the headers announce the whole body but only its first `cutAfter` bytes go
  // out, and then the connection ends as `cutEnd` says. Not combined with the streaming above.
  bool chunked = false;
  std::optional<std::size_t> cutAfter;
  CutEnd cutEnd = CutEnd::Close;

  static ScriptedResponse Real();
  static ScriptedResponse Status(int status, std::string body = {}, std::string contentType = {});
  static ScriptedResponse Json(int status, std::string body);
  // An RFC 7807 problem document ("application/problem+json") with type, title, status and,
  // when given, detail.
  static ScriptedResponse Problem(int status, std::string_view detail = {});
  static ScriptedResponse Drop(CutEnd end = CutEnd::Close);

  ScriptedResponse& After(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
  }
  ScriptedResponse& WithHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  ScriptedResponse& BodyAfter(std::chrono::milliseconds wait) {
    bodyDelay = wait;
    return *this;
  }
  ScriptedResponse& RepeatedTo(std::uint64_t size) {
    repeatedSize = size;
    return *this;
  }
  ScriptedResponse& Chunked() {
    chunked = true;
    return *this;
  }
  ScriptedResponse& CutAfter(std::size_t bytes, CutEnd end = CutEnd::Close) {
    cutAfter = bytes;
    cutEnd = end;
    return *this;
  }

  // A server that echoes credentials: kEchoedAuthorization in the body or in a header value
  // stands for the Authorization header of the request answered.
  static constexpr std::string_view kEchoedAuthorization = "{Authorization}";
  // The answer to `request`, with kEchoedAuthorization replaced.
  ScriptedResponse For(const RecordedRequest& request) const;
};

// The gzip stream (RFC 1952) of `pattern` repeated to `decodedSize` bytes: a small body that
// expands to a large one.
std::string GzipRepeated(std::string_view pattern, std::uint64_t decodedSize);
// The UTF-8 text in another charset, as iconv writes it (no byte-order mark unless the charset
// itself writes one).
std::string EncodeText(std::string_view utf8, const std::string& charset);

// The compact problem document of a status, as the fakes write it.
std::string ProblemDocument(int status, std::string_view detail = {});
// The reason phrase the fakes use for a status ("Unauthorized"); "Status <n>" for unknown ones.
std::string ReasonPhrase(int status);

// A thread-safe queue of scripted answers with a fallback, and the stop signal that cuts
// scripted delays short when the fake shuts down.
class ResponseScript {
 public:
  void Enqueue(ScriptedResponse response);
  void SetFallback(std::optional<ScriptedResponse> response);
  // The next answer: the head of the queue, else the fallback, else a real answer.
  ScriptedResponse Next();
  void Clear();

 private:
  std::mutex mutex_;
  std::deque<ScriptedResponse> queue_;
  std::optional<ScriptedResponse> fallback_;
};

class StopSignal {
 public:
  // Waits for `duration` or until Stop(). False when stopped.
  bool SleepFor(std::chrono::milliseconds duration);
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

// The thread-safe request log of a fake.
class RequestLog {
 public:
  std::size_t Add(RecordedRequest request);
  void Reject(std::size_t index, std::string reason);
  std::vector<RecordedRequest> All() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::size_t offset_ = 0;  // index of requests_[0]: Clear() keeps indexes of requests in flight
};

// The recorded form of a request (the body as httplib read it).
RecordedRequest Record(const httplib::Request& request, std::string route = {});

// Sends every request of the usual methods, whatever its path, to one handler (a GET with an
// empty body reader).
using RequestHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>;
void RouteAllRequests(httplib::Server& server, const RequestHandler& handle);
// Reads the body of a POST handed to a content-reader handler: multipart parts into `form`,
// anything else into `body`.
void ReadBody(const httplib::Request& request, const httplib::ContentReader& reader,
              RecordedRequest& record);

// Writes the scripted answer into `response`; a streamed body's wait ends early on `stop`. An
// answer that resets its connection needs the `request` it answers.
void Apply(const ScriptedResponse& scripted, httplib::Response& response, StopSignal* stop = nullptr,
           const httplib::Request* request = nullptr);
// Turns the body that `response` holds into a streamed one: the status and headers go out
// first, the body after `delay`, repeated to `repeatedSize` bytes when that is not 0.
void StreamBody(httplib::Response& response, std::chrono::milliseconds delay, std::uint64_t repeatedSize,
                StopSignal* stop);

// The fakes' real answers with a scripted body delay: when the scope ends, whatever answer the
// response then holds is streamed with the step's body delay.
class RealAnswerBodyDelay {
 public:
  RealAnswerBodyDelay(const ScriptedResponse& step, httplib::Response& response, StopSignal& stop)
      : delay_(step.real ? step.bodyDelay : std::chrono::milliseconds(0)), response_(response), stop_(stop) {}
  ~RealAnswerBodyDelay() {
    if (delay_.count() > 0) StreamBody(response_, delay_, 0, &stop_);
  }
  RealAnswerBodyDelay(const RealAnswerBodyDelay&) = delete;
  RealAnswerBodyDelay& operator=(const RealAnswerBodyDelay&) = delete;

 private:
  std::chrono::milliseconds delay_;
  httplib::Response& response_;
  StopSignal& stop_;
};
// Answers with 400 and a problem document carrying `reason`, and marks the request refused.
void Refuse(RequestLog& log, std::size_t index, std::string reason, httplib::Response& response);
// Ends the connection of `request`, so that the client gets no answer: shut down in both
// directions, or reset.
void DropConnection(const httplib::Request& request, CutEnd end = CutEnd::Close);
// Resets a connected TCP socket (RST) once the peer has acknowledged every byte sent on it, so
// that nothing sent is lost to the reset. The descriptor stays open for its owner to close.
void ResetSocket(int socket);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Standard Base64 with padding.
std::string Base64Encode(const Bytes& bytes);
// Strict standard Base64 with padding; none for anything else.
std::optional<Bytes> Base64Decode(std::string_view text);
// RFC 3986 data-string escaping: unreserved characters kept, every other byte as %XX (upper hex).
std::string EscapeDataString(std::string_view text);
// Decodes %XX escapes; none for a malformed escape.
std::optional<std::string> PercentDecode(std::string_view text);
// True for 36 characters 8-4-4-4-12 in lower-case hexadecimal with hyphens.
bool IsLowerCaseGuid(std::string_view text);
std::string NewGuid();

// What a key's public half looks like on the wire of both servers.
struct PublicKeyParameters {
  std::string keyAlgorithmGroup;  // "Rsa" or "Ecdsa"
  int keySizeInBits = 0;
  Bytes subjectPublicKeyInfo;     // DER, the "public key bytes" of both servers
  Bytes publicExponent, modulus;  // RSA: unsigned big-endian, no leading zero
  std::string curveOid;           // EC: dotted object identifier of the named curve
};
PublicKeyParameters DescribePublicKey(const PrivateKey& key);

// The hash whose output has `size` bytes (32, 48, 64), or none.
std::optional<HashAlgorithm> HashForDigestSize(std::size_t size);

}  // namespace testsupport
