/*
 * Turns response bytes that arrive in pieces of any size into a status, a few headers and a
 * bounded body. AddHeader cuts lines for AddLine, and the blank line leads to EndHeaders, which
 * settles length_ and chunked_ for AddBody, BodyWanted and Finish. The headers must end before the
 * first body byte is added, because until then length_ is empty and only the size limit holds. The
 * first failure stays in problem_, and AddHeader and AddBody return false from then on.
 */
#include "platform/http/response_reader.h"

#include <algorithm>

#include "platform/http/failure.h"
#include "platform/http/response.h"

namespace platform::http {
namespace {

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only name is folded, so lower_case must be given without capitals.
bool SameName(std::string_view name, std::string_view lower_case) {
  return std::ranges::equal(name, lower_case, [](char c, char lower) {
    return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
  });
}

// The status code of a status line ("HTTP/1.1 200 OK" gives 200); nothing when it is none.
std::optional<std::uint32_t> StatusOf(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const std::size_t space = line.find(' ');
  // Three characters must follow the space: "HTTP/1.1 200" has it at 8 and a size of 12, just
  // enough, so the reason phrase may be missing.
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  const std::string_view code = line.substr(space + 1, 3);
  if (!std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
  return static_cast<std::uint32_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
}

}  // namespace

bool ResponseReader::Fail(std::string reason) {
  if (problem_.empty()) problem_ = std::move(reason);
  return false;
}

bool ResponseReader::AddHeader(std::string_view bytes) {
  if (!problem_.empty()) return false;
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t taken = newline == std::string_view::npos ? bytes.size() : newline + 1;
    // Unfinished pieces count as they come, so a line that never ends cannot grow line_ past the
    // limit.
    header_bytes_ += taken;
    if (header_bytes_ > kMaxHeaderBytes) return Fail(HeaderBlockLimitReason());
    if (newline == std::string_view::npos) {
      line_.append(bytes);
      break;
    }
    // A whole line is read where it stands; one that came in pieces, from where they were kept.
    std::string_view line = bytes.substr(0, newline);
    if (!line_.empty()) {
      line_.append(line);
      line = line_;
    }
    bytes.remove_prefix(taken);
    // Stripped after joining, so a CR and LF that arrive in separate pieces still end one line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool ok = AddLine(line);
    // Cleared only after AddLine, because line may be a view into line_.
    line_.clear();
    if (!ok) return false;
  }
  return true;
}

bool ResponseReader::AddLine(std::string_view line) {
  if (!status_seen_) {
    const std::optional<std::uint32_t> status = StatusOf(line);
    if (!status) return Fail(StatusLineReason());
    status_ = *status;
    status_seen_ = true;
    return true;
  }
  if (line.empty()) return EndHeaders();
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;  // no header: passed over, as libraries do
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimSpaces(line.substr(colon + 1));
  if (SameName(name, "content-length")) {
    // "5" or a list of equal values ("5, 5"): each one a number, and all the same.
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::optional<std::uint64_t> length = ContentLength(TrimSpaces(rest.substr(0, comma)));
      if (!length) {
        // Only noted here, because a Transfer-Encoding that comes later overrides Content-Length;
        // EndHeaders judges. "5," is invalid too, its last member being empty.
        content_length_invalid_ = true;
      } else if (content_length_ && *content_length_ != *length) {
        content_lengths_differ_ = true;
      } else {
        content_length_ = length;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else if (SameName(name, "transfer-encoding")) {
    // Repeated headers join into one list, so the last coding of the last one decides.
    if (transfer_encoding_) {
      *transfer_encoding_ += ", ";
      transfer_encoding_->append(value);
    } else {
      transfer_encoding_ = std::string(value);
    }
  } else if (SameName(name, "location")) {
    // The first Location is kept, whereas a later Content-Type replaces an earlier one.
    if (!location_) location_ = std::string(value);
  } else if (SameName(name, "content-type")) {
    content_type_ = value;
  }
  return true;
}

bool ResponseReader::EndHeaders() {
  // The fresh reader also sets header_bytes_ back to 0, and AddHeader goes on with what is left of
  // the same piece.
  if (status_ >= 100 && status_ < 200) {
    // An interim response: the real one follows, with headers of its own.
    *this = ResponseReader(limits_);
    return true;
  }
  ended_ = true;
  if (!HasBody(status_)) {
    length_ = 0;
    return true;
  }
  // A transfer coding ends the body by itself, whatever Content-Length says.
  if (transfer_encoding_) {
    chunked_ = EndsChunked(*transfer_encoding_);
    return true;
  }
  if (content_length_invalid_) return Fail(ContentLengthReason());
  if (content_lengths_differ_) return Fail(ContentLengthsDifferReason());
  length_ = content_length_;
  // Checked before the reserve, so an oversized announcement allocates nothing.
  if (length_ && *length_ > limits_.max_body_bytes) return Fail(BodyLimitReason(limits_));
  // Room for the announced body at once, so that it is held once and not grown by copies.
  if (length_) body_.reserve(static_cast<std::size_t>(*length_));
  return true;
}

bool ResponseReader::AddBody(std::string_view bytes) {
  if (!problem_.empty()) return false;
  if (length_) {
    // With a length of 5 and "hel" held, left is 2: of "loXY" just "lo" is kept.
    const std::size_t left = static_cast<std::size_t>(*length_) - body_.size();
    if (bytes.size() > left) {
      body_.append(bytes.substr(0, left));
      excess_ = true;
      return false;
    }
  } else if (bytes.size() > limits_.max_body_bytes - body_.size()) {
    return Fail(BodyLimitReason(limits_));
  }
  body_.append(bytes);
  return true;
}

std::size_t ResponseReader::BodyWanted() const {
  if (length_) return static_cast<std::size_t>(*length_) - body_.size();
  return limits_.max_body_bytes - body_.size() + 1;
}

std::string ResponseReader::Finish(bool closed) const {
  if (!problem_.empty()) return problem_;
  if (!ended_) return CutHeadersReason();
  if (length_ && body_.size() < *length_) return CutBodyReason(body_.size(), *length_);
  // Without a length or chunked coding, the close is the body's normal end and the result is
  // empty.
  if (closed && chunked_) return CutChunkedBodyReason();
  return {};
}

}  // namespace platform::http
