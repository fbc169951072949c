// Copyright Tolvaro. The basic URL parser of the WHATWG URL Standard.
//
// The state machine runs over UTF-8 bytes rather than decoded code points. That gives the same
// result: every decision the states take is on an ASCII code point, and a non-ASCII code point is
// either kept in a buffer or UTF-8 percent-encoded, which is the same as percent-encoding each of
// its bytes. Ill-formed UTF-8 is replaced by U+FFFD before the machine starts.
//
// Validation errors that do not make parsing fail are not reported.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/base/url.h"
#include "platform/base/url_internal.h"

namespace platform::url {
namespace {

using detail::Failure;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

// Parses a URL string, or one component for a setter, by feeding one byte at a time to the handler
// of the current state, which writes straight into the Url. `run` reads the byte at `p_`, calls
// `dispatch`, and then advances, so a handler that wants the next state to see the same byte steps
// `p_` back first. Input passes through `prepare` before a Parser is built, since the machine
// expects no tabs, newlines or ill-formed UTF-8. Host text is cut out as a slice of the input and
// handed to `parse_host_into`, while path, query and fragment bytes are percent-encoded as they
// are copied.
constexpr int kEof = -1;

// Continue moves on to the next byte, Done ends parsing early with success, and Fail ends it with
// the reason held in `failure_`.
enum class Step { Continue, Done, Fail };

// Bytes that end a run of plain bytes in a state (see Parser::take_run and Parser::append_run).
enum Stops : uint8_t {
  kNoStops = 0,
  kAuthorityStops = 1,  // @ / ? # backslash
  kHostStops = 2,       // : [ ] / ? # backslash
  kPathStops = 4,       // / ? # backslash
  kOpaquePathStops = 8  // ? #
};

// Each byte's entry is the union of the sets it belongs to, so one table serves all states: "/"
// gets 1 | 2 | 4 = 7, "?" gets 15 and ":" gets only 2.
constexpr std::array<uint8_t, 256> make_stop_table() {
  std::array<uint8_t, 256> table{};
  auto mark = [&](std::string_view bytes, uint8_t bit) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] |= bit;
  };
  mark("@/?#\\", kAuthorityStops);
  mark(":[]/?#\\", kHostStops);
  mark("/?#\\", kPathStops);
  mark("?#", kOpaquePathStops);
  return table;
}

constexpr std::array<uint8_t, 256> kStopTable = make_stop_table();

// False for kEof as well, since -1 stays negative in the letter test and lies outside the digit
// range. The loop in `scheme` relies on this to stop at the end of the input.
bool is_scheme_code_point(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Stored paths hold the ":" form, because `path` rewrites "|" when it adds a drive letter as the
// first segment of a file URL.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && detail::starts_with_ignore_case(s, "%2e"));
}

// Accepts "..", ".%2e", "%2e." and "%2e%2e" in either case. Segments arrive here with their
// escapes intact, so the escaped spellings must be matched as text.
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && detail::starts_with_ignore_case(s.substr(1), "%2e")) ||
             (s[3] == '.' && detail::starts_with_ignore_case(s, "%2e"));
    case 6:
      return detail::starts_with_ignore_case(s, "%2e") &&
             detail::starts_with_ignore_case(s.substr(3), "%2e");
    default:
      return false;
  }
}

// Serves a single run. It keeps a view of the input and references to both URLs, so all of them
// must outlive it, and it edits `url` in place, even when parsing later fails.
class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override)
      : in_(input),
        base_(base),
        url_(url),
        override_(state_override),
        state_(state_override.value_or(State::SchemeStart)),
        special_(is_special_scheme(url.scheme)) {}

  Failure run();

 private:
  // Any index is allowed, including -1 and positions past the end, so handlers can look ahead
  // without checking bounds. Going through unsigned char keeps bytes from 0x80 up from being
  // mistaken for kEof.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[i])
                                                         : kEof;
  }
  Step fail(Failure failure) {
    failure_ = failure;
    return Step::Fail;
  }
  // The buffer of the authority, host and file host states is always a run of the input.
  void take() {
    // The start is recorded only when the slice is empty, so setting `slice_length_` to 0 is all
    // it takes to begin a new slice elsewhere.
    if (slice_length_ == 0) slice_begin_ = static_cast<size_t>(p_);
    ++slice_length_;
  }
  // Takes the byte at the pointer and the bytes after it up to the next of `stops`, leaving the
  // pointer on the last byte taken. Taking them one at a time would give the same buffer.
  void take_run(Stops stops) {
    take();
    auto i = static_cast<size_t>(p_) + 1;
    while (i < in_.size() && !(kStopTable[static_cast<unsigned char>(in_[i])] & stops)) ++i;
    // `take` has already counted the first byte. With the pointer at 7 and the next stop at 10,
    // this adds 10 - 7 - 1 = 2, giving bytes 7 to 9, and the pointer ends on 9.
    slice_length_ += i - static_cast<size_t>(p_) - 1;
    p_ = static_cast<std::ptrdiff_t>(i) - 1;
  }
  std::string_view slice() const { return in_.substr(slice_begin_, slice_length_); }
  void append_run(std::string& out, EncodeSet set, Stops stops);
  bool is_file() const { return special_ && url_.scheme == "file"; }
  bool starts_with_windows_drive_letter(std::ptrdiff_t from) const;
  void shorten_path();
  Step set_host(std::string_view buffer, Host& host) const;

  Step dispatch(int c);
  Step scheme_start(int c);
  Step scheme(int c);
  Step end_scheme();
  Step no_scheme(int c);
  Step authority_slashes(int c);
  Step relative(int c);
  Step relative_slash(int c);
  Step authority(int c);
  Step host(int c);
  Step host_end(int c);
  Step port(int c);
  Step file(int c);
  Step file_slash(int c);
  Step file_host(int c);
  Step path_start(int c);
  Step path(int c);
  Step opaque_path(int c);
  Step query(int c);
  Step fragment(int c);

  std::string_view in_;
  const Url* base_;
  Url& url_;
  // When set, only one component is being changed: parsing starts in this state, and several
  // handlers finish early or refuse input that would run into another component.
  std::optional<State> override_;
  State state_;
  // Caches whether the scheme of `url_` is special. Whoever assigns `url_.scheme` must update it
  // too, as it decides whether a backslash counts as a slash and how hosts and queries are
  // treated.
  bool special_;
  // Signed because handlers step back from the first byte, leaving -1 until `run` advances it to 0
  // again.
  std::ptrdiff_t p_ = 0;
  std::string buffer_;  // scheme and path segment buffers
  size_t slice_begin_ = 0;
  size_t slice_length_ = 0;
  uint32_t port_ = 0;
  // Tells a missing port from port 0, which `port_` alone cannot do.
  bool port_digits_ = false;
  bool at_sign_seen_ = false;
  // Set between "[" and "]", where ":" belongs to an IPv6 address and does not start a port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Mutable so that the const `set_host` can record why it failed.
  mutable Failure failure_ = Failure::None;
};

Failure Parser::run() {
  // The query and fragment handlers dereference these optionals. Normally the state before them
  // creates the value, but an override enters the state directly.
  if (state_ == State::Query && !url_.query) url_.query.emplace();
  if (state_ == State::Fragment && !url_.fragment) url_.fragment.emplace();
  while (true) {
    Step step = dispatch(at(p_));
    if (step == Step::Done) return Failure::None;
    if (step == Step::Fail) return failure_;
    // The end of input is dispatched as kEof like any other position. A handler that steps back
    // there keeps the loop going, so the next state also gets to see the end; one that does not
    // ends the parse.
    if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) return Failure::None;
    ++p_;
  }
}

Step Parser::dispatch(int c) {
  switch (state_) {
    case State::SchemeStart:
      return scheme_start(c);
    case State::Scheme:
      return scheme(c);
    case State::NoScheme:
      return no_scheme(c);
    case State::SpecialRelativeOrAuthority:
    case State::SpecialAuthoritySlashes:
    case State::SpecialAuthorityIgnoreSlashes:
      return authority_slashes(c);
    case State::PathOrAuthority:
      state_ = c == '/' ? State::Authority : State::Path;
      // One slash was already consumed by `end_scheme`. A second one starts an authority; anything
      // else is the first byte after the path's leading slash and must be read again.
      if (c != '/') --p_;
      return Step::Continue;
    case State::Relative:
      return relative(c);
    case State::RelativeSlash:
      return relative_slash(c);
    case State::Authority:
      return authority(c);
    case State::Host:
    case State::Hostname:
      return host(c);
    case State::Port:
      return port(c);
    case State::File:
      return file(c);
    case State::FileSlash:
      return file_slash(c);
    case State::FileHost:
      return file_host(c);
    case State::PathStart:
      return path_start(c);
    case State::Path:
      return path(c);
    case State::OpaquePath:
      return opaque_path(c);
    case State::Query:
      return query(c);
    case State::Fragment:
      return fragment(c);
  }
  return Step::Continue;
}

// Appends the byte at the pointer, percent-encoded if `set` asks for it, and then the bytes
// after it that `set` keeps and that are not among `stops`. The states that call this would
// append those bytes one at a time; taking them as a run only saves the round trips through the
// state machine. The pointer is left on the last byte taken.
void Parser::append_run(std::string& out, EncodeSet set, Stops stops) {
  // The pointer must be on a real byte, never at the end. That byte is taken even if it is a stop,
  // which is how a backslash enters the path of a non-special URL.
  auto i = static_cast<size_t>(p_);
  detail::append_encoded(out, static_cast<unsigned char>(in_[i]), set);
  size_t begin = ++i;
  while (i < in_.size()) {
    auto b = static_cast<unsigned char>(in_[i]);
    // A byte that needs encoding ends the run and becomes the first byte of the next call, where
    // `append_encoded` handles it.
    if (detail::in_encode_set(b, set) || (kStopTable[b] & stops)) break;
    ++i;
  }
  out.append(in_, begin, i - begin);
  p_ = static_cast<std::ptrdiff_t>(i) - 1;
}

// The letter must be followed by a delimiter or the end of input, so "C:/x" and "C|" match but
// "C:x" does not.
bool Parser::starts_with_windows_drive_letter(std::ptrdiff_t from) const {
  if (!is_ascii_alpha(at(from)) || (at(from + 1) != ':' && at(from + 1) != '|')) return false;
  int third = at(from + 2);
  return third == kEof || third == '/' || third == '\\' || third == '?' || third == '#';
}

// Removes the last segment, but a file URL keeps a lone drive letter: from "C:", ".." leads
// nowhere higher.
void Parser::shorten_path() {
  if (is_file() && url_.path.size() == 1 && is_normalized_windows_drive_letter(url_.path[0])) {
    return;
  }
  if (!url_.path.empty()) url_.path.pop_back();
}

Step Parser::set_host(std::string_view buffer, Host& host) const {
  // A host of a non-special URL is parsed as opaque, so `special_` must already match the scheme.
  Failure failure = detail::parse_host_into(buffer, !special_, host);
  if (failure == Failure::None) return Step::Continue;
  failure_ = failure;
  return Step::Fail;
}

Step Parser::scheme_start(int c) {
  if (is_ascii_alpha(c)) {
    buffer_.push_back(detail::ascii_lower(static_cast<char>(c)));
    state_ = State::Scheme;
  } else if (!override_) {
    state_ = State::NoScheme;
    --p_;
  } else {
    return fail(Failure::StateOverride);
  }
  return Step::Continue;
}

Step Parser::scheme(int c) {
  if (is_scheme_code_point(c)) {
    // Takes the whole run of scheme code points at once.
    auto i = static_cast<size_t>(p_);
    do {
      buffer_.push_back(detail::ascii_lower(in_[i++]));
    } while (is_scheme_code_point(at(static_cast<std::ptrdiff_t>(i))));
    p_ = static_cast<std::ptrdiff_t>(i) - 1;
    return Step::Continue;
  }
  if (c == ':') return end_scheme();
  if (override_) return fail(Failure::StateOverride);
  // Not a scheme after all: start over from the first code point.
  buffer_.clear();
  state_ = State::NoScheme;
  // `run` advances this to 0, so the whole input is read again as a relative reference. For
  // "foo/bar" that happens at the "/".
  p_ = -1;
  return Step::Continue;
}

Step Parser::end_scheme() {
  bool buffer_special = is_special_scheme(buffer_);
  if (override_) {
    // The protocol setter may not switch between special and other schemes, nor make a URL
    // with credentials, a port or an empty host a file URL; it then leaves the URL as it is.
    if (special_ != buffer_special) return Step::Done;
    if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return Step::Done;
    if (is_file() && url_.host && url_.host->kind == HostKind::Empty) return Step::Done;
  }
  // From here on `special_` and `is_file` describe the new scheme. The override checks above
  // needed the old one, so this cannot move up.
  url_.scheme.swap(buffer_);
  buffer_.clear();
  special_ = buffer_special;
  if (override_) {
    // A port that is the default of the new scheme is dropped: switching "http" with port 443 to
    // "https" leaves no port.
    if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
    return Step::Done;
  }
  if (is_file()) {
    state_ = State::File;
  } else if (special_ && base_ && base_->scheme == url_.scheme) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (special_) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (at(p_ + 1) == '/') {
    state_ = State::PathOrAuthority;
    ++p_;
  } else {
    url_.has_opaque_path = true;
    url_.opaque_path.clear();
    state_ = State::OpaquePath;
  }
  return Step::Continue;
}

// The states between a special scheme and its authority, which only look at slashes.
Step Parser::authority_slashes(int c) {
  if (state_ == State::SpecialAuthorityIgnoreSlashes) {
    if (c != '/' && c != '\\') {
      state_ = State::Authority;
      --p_;
    }
  } else if (c == '/' && at(p_ + 1) == '/') {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++p_;
  } else {
    state_ = state_ == State::SpecialRelativeOrAuthority ? State::Relative
                                                         : State::SpecialAuthorityIgnoreSlashes;
    --p_;
  }
  return Step::Continue;
}

Step Parser::no_scheme(int c) {
  if (!base_) return fail(Failure::RelativeWithoutBase);
  if (base_->has_opaque_path) {
    // A base with an opaque path has no segments to resolve against, so only a fragment can be
    // applied to it.
    if (c != '#') return fail(Failure::RelativeWithOpaqueBase);
    url_.scheme = base_->scheme;
    special_ = is_special_scheme(url_.scheme);
    url_.has_opaque_path = true;
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
    url_.fragment.emplace();
    state_ = State::Fragment;
    return Step::Continue;
  }
  state_ = base_->scheme == "file" ? State::File : State::Relative;
  --p_;
  return Step::Continue;
}

Step Parser::relative(int c) {
  url_.scheme = base_->scheme;
  special_ = is_special_scheme(url_.scheme);
  if (c == '/' || (special_ && c == '\\')) {
    state_ = State::RelativeSlash;
    return Step::Continue;
  }
  // Everything is inherited first and then cut back by what the input supplies. Empty input keeps
  // the base's path and query, "?" replaces the query, and other text drops the query and the last
  // path segment: "c" against "/a/b" gives "/a/c".
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    url_.query.reset();
    shorten_path();
    state_ = State::Path;
    --p_;
  }
  return Step::Continue;
}

Step Parser::relative_slash(int c) {
  if (special_ && (c == '/' || c == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::Authority;
  } else {
    // A single slash keeps the base's authority but not its path or query, so "/x" replaces the
    // whole path.
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    state_ = State::Path;
    --p_;
  }
  return Step::Continue;
}

Step Parser::authority(int c) {
  if (c == '@') {
    // An earlier "@" turned out to be part of the credentials, so it is added in encoded form
    // before the text that follows it. In "a@b@h" the username becomes "a%40b".
    if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username) += "%40";
    at_sign_seen_ = true;
    for (char ch : slice()) {
      // Only the first ":" separates username from password; later ones go into the password,
      // encoded if the Userinfo set asks for it.
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      detail::append_encoded(password_token_seen_ ? url_.password : url_.username,
                             static_cast<unsigned char>(ch), EncodeSet::Userinfo);
    }
    slice_length_ = 0;
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
    if (at_sign_seen_ && slice_length_ == 0) return fail(Failure::EmptyHost);
    p_ -= static_cast<std::ptrdiff_t>(slice_length_) + 1;
    slice_length_ = 0;
    state_ = State::Host;
  } else {
    take_run(kAuthorityStops);
  }
  return Step::Continue;
}

Step Parser::host(int c) {
  // File URLs have their own host rules and no port, so a host setter on one is sent to the file
  // host state with the same byte.
  if (override_ && is_file()) {
    --p_;
    state_ = State::FileHost;
    return Step::Continue;
  }
  if (c == ':' && !inside_brackets_) {
    if (slice_length_ == 0) return fail(Failure::EmptyHost);
    // A hostname setter may not carry a port, so it is refused before the host is stored.
    if (override_ == State::Hostname) return fail(Failure::StateOverride);
    Host parsed;
    if (set_host(slice(), parsed) == Step::Fail) return Step::Fail;
    url_.host = std::move(parsed);
    slice_length_ = 0;
    state_ = State::Port;
    return Step::Continue;
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) return host_end(c);
  // The brackets are also host stops, so a run cannot carry the parser past one without updating
  // this flag.
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  take_run(kHostStops);
  return Step::Continue;
}

Step Parser::host_end(int) {
  --p_;
  if (special_ && slice_length_ == 0) return fail(Failure::EmptyHost);
  // Credentials or a port need a host, so a setter may not empty the host of a URL that has
  // either.
  if (override_ && slice_length_ == 0 && (url_.includes_credentials() || url_.port)) {
    return fail(Failure::StateOverride);
  }
  Host parsed;
  if (set_host(slice(), parsed) == Step::Fail) return Step::Fail;
  // Stored only after parsing succeeded, so a rejected host leaves the previous one in place.
  url_.host = std::move(parsed);
  slice_length_ = 0;
  state_ = State::PathStart;
  return override_ ? Step::Done : Step::Continue;
}

Step Parser::port(int c) {
  if (is_ascii_digit(c)) {
    // Saturates past the largest port so that long digit runs cannot overflow.
    port_ = std::min<uint32_t>(port_ * 10 + static_cast<uint32_t>(c - '0'), 100000);
    port_digits_ = true;
    return Step::Continue;
  }
  // With an override any non-digit ends the port, so a setter given "8080abc" stores 8080. In a
  // full parse the same letters are an error.
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\') || override_) {
    if (port_digits_) {
      if (port_ > 65535) return fail(Failure::InvalidPort);
      auto port_number = static_cast<uint16_t>(port_);
      if (default_port(url_.scheme) == port_number) {
        url_.port.reset();
      } else {
        url_.port = port_number;
      }
      port_ = 0;
      port_digits_ = false;
      if (override_) return Step::Done;
    }
    if (override_) return fail(Failure::InvalidPort);
    state_ = State::PathStart;
    --p_;
    return Step::Continue;
  }
  return fail(Failure::InvalidPort);
}

Step Parser::file(int c) {
  url_.scheme = "file";
  special_ = true;
  // A file URL has an empty host rather than none, unless the base or the input provides one
  // below.
  url_.host = Host{};
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return Step::Continue;
  }
  state_ = State::Path;
  if (!base_ || base_->scheme != "file") {
    --p_;
    return Step::Continue;
  }
  url_.host = base_->host;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    url_.query.reset();
    if (starts_with_windows_drive_letter(p_)) {
      url_.path.clear();
    } else {
      shorten_path();
    }
    --p_;
  }
  return Step::Continue;
}

Step Parser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return Step::Continue;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(p_) && !base_->path.empty() &&
        is_normalized_windows_drive_letter(base_->path[0])) {
      url_.path.push_back(base_->path[0]);
    }
  }
  state_ = State::Path;
  --p_;
  return Step::Continue;
}

Step Parser::file_host(int c) {
  if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
    take();
    return Step::Continue;
  }
  --p_;
  std::string_view buffer = slice();
  // The view in `buffer` points into the input, so it stays usable after the slice is reset.
  slice_length_ = 0;
  if (!override_ && is_windows_drive_letter(buffer)) {
    // "file://C|/x": the drive letter is the start of the path, not a host.
    buffer_.assign(buffer);
    state_ = State::Path;
    return Step::Continue;
  }
  Host parsed;
  if (!buffer.empty()) {
    if (set_host(buffer, parsed) == Step::Fail) return Step::Fail;
    // For file URLs "localhost" means this machine, so it is stored as the empty host.
    if (parsed.kind == HostKind::Domain && parsed.text == "localhost") parsed = Host{};
  }
  url_.host = std::move(parsed);
  if (override_) return Step::Done;
  state_ = State::PathStart;
  return Step::Continue;
}

Step Parser::path_start(int c) {
  if (special_) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --p_;
  } else if (!override_ && c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (!override_ && c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    state_ = State::Path;
    if (c != '/') --p_;
  } else if (override_ && !url_.host) {
    url_.path.emplace_back();
  }
  return Step::Continue;
}

Step Parser::path(int c) {
  bool slash = c == '/' || (special_ && c == '\\');
  // Under an override "?" and "#" are path data and get encoded, because a path setter must not
  // create a query or fragment. Otherwise they end the segment.
  if (c != kEof && !slash && (override_ || (c != '?' && c != '#'))) {
    append_run(buffer_, EncodeSet::Path, kPathStops);
    return Step::Continue;
  }
  if (url_.path.empty()) url_.path.reserve(4);
  if (is_double_dot(buffer_)) {
    shorten_path();
    // A dot segment at the end of the path leaves an empty segment, which keeps the trailing
    // slash: "/a/b/.." becomes "/a/". When a slash follows, the next segment fills that place.
    if (!slash) url_.path.emplace_back();
  } else if (is_single_dot(buffer_)) {
    if (!slash) url_.path.emplace_back();
  } else {
    if (is_file() && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
    url_.path.push_back(std::move(buffer_));
  }
  // Also needed after the move above, which leaves the buffer in an unspecified state.
  buffer_.clear();
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }
  return Step::Continue;
}

Step Parser::opaque_path(int c) {
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    append_run(url_.opaque_path, EncodeSet::C0Control, kOpaquePathStops);
    // A space right before the query or fragment is written "%20": the path then never ends in
    // a space that would be lost once the query or fragment were taken away.
    const int next = at(p_ + 1);
    if (in_[static_cast<size_t>(p_)] == ' ' && (next == '?' || next == '#')) {
      url_.opaque_path.back() = '%';
      url_.opaque_path += "20";
    }
  }
  return Step::Continue;
}

Step Parser::query(int c) {
  // With an override "#" falls through to `append_run`, which encodes it, so a query setter cannot
  // start a fragment.
  if (!override_ && c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    // "#" is in both query sets, so a run never swallows it.
    append_run(*url_.query, special_ ? EncodeSet::SpecialQuery : EncodeSet::Query, kNoStops);
  }
  return Step::Continue;
}

Step Parser::fragment(int c) {
  if (c != kEof) {
    append_run(*url_.fragment, EncodeSet::Fragment, kNoStops);
  }
  return Step::Continue;
}

// Removes ASCII tabs and newlines and replaces ill-formed UTF-8; returns `input` itself when
// there is nothing to change, which is the common case.
std::string_view prepare(std::string_view input, std::string& storage) {
  unsigned seen = 0;  // bit 0: a tab or newline, bit 1: a non-ASCII byte
  for (char c : input) {
    auto b = static_cast<unsigned char>(c);
    // A shift by 6 turns bytes from 0x80 up into 2 or 3, so bit 1 is set just for them: 0xC3 gives
    // 3 & 2 = 2, while "A" (0x41) gives 1 & 2 = 0.
    seen |= (b >> 6) & 2;
    seen |= (b == '\t' || b == '\n' || b == '\r');
  }
  bool has_tab_or_newline = seen & 1;
  bool valid = !(seen & 2) || detail::is_valid_utf8(input);
  if (!has_tab_or_newline && valid) return input;
  std::string replaced;
  if (!valid) {
    detail::append_utf8_replacing(replaced, input);
    // Points into the local `replaced`, which is fine only because the loop below copies the bytes
    // to `storage` before returning.
    input = replaced;
  }
  storage.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
  }
  return storage;
}

}  // namespace

Result<Url> parse(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces are dropped.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // May hold the text that `input` refers to after `prepare`, so it must live until the parser has
  // finished.
  std::string storage;
  input = prepare(input, storage);
  Url url;
  Failure failure = Parser(input, base, url, std::nullopt).run();
  if (failure != Failure::None) return make_error(std::string(detail::failure_text(failure)));
  return url;
}

// Unlike `parse`, this does not trim spaces or controls at the ends. A false result does not
// promise an unchanged `url`: with State::Host and "h:x" the host is stored before the port state
// refuses "x".
bool parse_with_override(std::string_view input, Url& url, State state_override) {
  std::string storage;
  input = prepare(input, storage);
  return Parser(input, nullptr, url, state_override).run() == Failure::None;
}

}  // namespace platform::url
