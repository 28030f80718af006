// The HTTP client, written once over each system's transport (platform/http/transport.h): the
// URL checks, the redirect loop, the deadlines and the stall watch, the response rules
// (platform/http/response_reader.h), the charset step and every message. The transport only
// moves bytes.

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/charset.h"
#include "platform/http/deadline.h"
#include "platform/http/failure.h"
#include "platform/http/request_checks.h"
#include "platform/http/response.h"
#include "platform/http/response_reader.h"
#include "platform/http/transport.h"
#include "platform/http/url_reference.h"
#include "platform/http_client.h"
#include "platform/text/content_type.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The client's side of one exchange: the response rules, and the watch on the stall time and
// the deadline while the transport waits.
class ExchangeReceiver final : public http::Receiver {
 public:
  ExchangeReceiver(const http::Deadline& deadline, http::ResponseReader& reader)
      : deadline_(deadline), reader_(reader), last_byte_(Clock::now()) {}

  bool Header(std::string_view bytes) override {
    last_byte_ = Clock::now();
    return reader_.AddHeader(bytes);
  }
  bool Body(std::string_view bytes) override {
    last_byte_ = Clock::now();
    return reader_.AddBody(bytes);
  }
  std::size_t BodyWanted() const override {
    return reader_.HeadersEnded() ? reader_.BodyWanted() : 0;
  }
  void Connected() override { last_byte_ = Clock::now(); }
  std::uint32_t MayWait() override {
    if (!gave_up_.empty()) return 0;
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_byte_);
    const std::chrono::milliseconds stall = deadline_.Limits().stall;
    if (deadline_.Reached()) {
      gave_up_ = deadline_.Reason();
    } else if (since >= stall) {
      gave_up_ = http::StallReason(deadline_.Limits());
    } else {
      return deadline_.Cap(stall - since);
    }
    return 0;
  }
  // Why MayWait gave up; empty when it did not.
  const std::string& GaveUp() const { return gave_up_; }

 private:
  const http::Deadline& deadline_;
  http::ResponseReader& reader_;
  Clock::time_point last_byte_;
  std::string gave_up_;
};

// Why an exchange that the system reported as failed failed, in the client's words.
std::string FailureReason(const http::Outcome& outcome) {
  using http::Failure;
  switch (outcome.failure) {
    case Failure::kRefused:
      return http::RefusedReason();
    case Failure::kReset:
      return http::ResetReason();
    case Failure::kTooManyOpenFiles:
      return http::TooManyOpenFilesReason();
    case Failure::kNameNotResolved:
      return http::NameNotResolvedReason();
    case Failure::kCertificate:
      return http::CertificateReason();
    case Failure::kHeaderBlockTooLong:
      return http::HeaderBlockLimitReason();
    case Failure::kInvalidContentLength:
      return http::ContentLengthReason();
    case Failure::kOutOfMemory:
      throw std::bad_alloc();
    case Failure::kOther:
      break;
  }
  return outcome.text;
}

class Client final : public HttpClient {
 public:
  explicit Client(const http::HttpLimits& limits)
      : limits_(limits), run_end_(http::RunEnd(limits)), transport_(http::CreateTransport()) {}

  void Open(std::u16string_view method, std::u16string_view url) override {
    hop_.reset();
    // Forgets the last body, and the memory it took.
    std::string().swap(body_);
    content_type_.clear();
    status_ = 0;
    http::HopCheck check = http::CheckHop(url);
    const std::string url_text = check.utf8.empty() ? ToUtf8(url) : check.utf8;
    http::CheckMethod(method, url_text);
    if (!check.hop) throw std::runtime_error(http::OpenError(url_text, check.problem));
    url_text_ = std::move(check.utf8);
    hop_ = std::move(check.hop);
  }

  void Send() override {
    if (!hop_) throw std::runtime_error("cannot send an HTTP request that is not open");
    std::string().swap(body_);
    content_type_.clear();
    status_ = 0;
    try {
      const http::Deadline deadline(limits_, run_end_);
      const http::Hop* hop = &*hop_;
      std::optional<http::Hop> redirected;  // the hop of the last redirect
      for (int redirects = 0;; ++redirects) {
        http::ResponseReader reader(limits_);
        Exchange(*hop, deadline, reader);
        if (!http::IsRedirect(reader.Status()) || !reader.Location()) {
          body_ = std::move(reader.Body());
          content_type_ = reader.ContentType();
          status_ = static_cast<int>(reader.Status());
          return;
        }
        if (redirects == http::kMaxRedirects) {
          throw http::TransferError{http::RedirectLimitReason()};
        }
        const std::u16string location =
            DecodeText(*reader.Location(), "UTF-8", InvalidBytes::kReplace);
        http::HopCheck next = http::CheckHop(http::Resolve(hop->url, location));
        if (!next.hop) throw http::TransferError{http::RedirectRefusal(next.problem)};
        redirected = std::move(next.hop);
        hop = &*redirected;
      }
    } catch (const http::TransferError& e) {
      throw std::runtime_error(http::FetchError(url_text_, e.reason));
    }
  }

  std::u16string ResponseText() const override {
    return DecodeText(body_, ResponseCharset(content_type_), InvalidBytes::kReplace);
  }

  int ResponseStatus() const override { return status_; }

 private:
  // One GET of hop, its response read into reader; throws TransferError when it fails.
  void Exchange(const http::Hop& hop, const http::Deadline& deadline,
                http::ResponseReader& reader) {
    const http::Timeouts timeouts{.connect = deadline.Cap(limits_.connect),
                                  .total = deadline.Left()};
    ExchangeReceiver receiver(deadline, reader);
    const http::Outcome outcome = transport_->Exchange(hop, timeouts, receiver);
    switch (outcome.ending) {
      case http::Ending::kComplete:
      case http::Ending::kClosed:
        break;
      case http::Ending::kStopped:
        if (!receiver.GaveUp().empty()) throw http::TransferError{receiver.GaveUp()};
        if (!reader.Problem().empty()) throw http::TransferError{reader.Problem()};
        break;  // the body was whole, and bytes came after it
      case http::Ending::kTimedOut:
        if (deadline.Reached()) throw http::TransferError{deadline.Reason()};
        if (!outcome.connected) throw http::TransferError{http::ConnectTimeoutReason(limits_)};
        throw http::TransferError{http::StallReason(limits_)};
      case http::Ending::kFailed:
        throw http::TransferError{FailureReason(outcome)};
    }
    if (std::string problem = reader.Finish(outcome.ending == http::Ending::kClosed);
        !problem.empty()) {
      throw http::TransferError{std::move(problem)};
    }
  }

  http::HttpLimits limits_;
  http::Deadline::Clock::time_point run_end_;  // of every request together
  std::unique_ptr<http::Transport> transport_;
  std::optional<http::Hop> hop_;  // of the open request
  std::string url_text_;          // the URL as the caller gave it, in UTF-8
  std::string body_;
  std::string content_type_;
  int status_ = 0;
};

}  // namespace

std::unique_ptr<HttpClient> CreateHttpClient(const http::HttpLimits& limits) {
  return std::make_unique<Client>(limits);
}

}  // namespace platform
