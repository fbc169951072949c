// Copyright Tolvaro. "Parse a constructor string" of the URL Pattern standard: splits a pattern
// text like "https://*.example.com/:id?q=*" into its components, without compiling them.
#include "platform/base/url.h"
#include "platform/base/urlpattern.h"
#include "platform/base/urlpattern_canon.h"
#include "platform/base/urlpattern_component.h"
#include "platform/base/urlpattern_tokenizer.h"

namespace platform::urlpattern {
namespace {

using detail::Token;
using detail::TokenType;

// Splits a pattern text into the source text of its components with a state machine over the
// tokens. run() passes tokens outside "{...}" groups to step(), and the state says which component
// is being read. When a token ends that component, change_state() cuts its text out of the input,
// stores it in result_ and starts the next one. Init and Authority only look ahead: once a later
// token tells what the text was, the parser goes back to component_start_ and reads the same
// tokens again in the right state.
enum class State {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

class ConstructorParser {
 public:
  ConstructorParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<Init> run();

 private:
  // An index past the end gives the last token, so looking two tokens ahead for "//" needs no
  // bounds check. The token list must not be empty.
  const Token& safe_token(size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  bool is_non_special_pattern_char(size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    return token.value == value &&
           (token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
            token.type == TokenType::InvalidChar);
  }
  bool is_char(std::string_view value) const {
    return is_non_special_pattern_char(token_index_, value);
  }
  bool is_search_prefix() const;
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }

  // run() adds the increment after each step, so it has to be 0 here or the first token of the
  // component would be skipped.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }
  std::string make_component_string() const {
    const size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, tokens_[token_index_].index - start));
  }
  std::optional<std::string>* member(State state);
  void change_state(State state, size_t skip);
  bool compute_protocol_matches_special_scheme();
  bool end_token();
  bool protocol_state();
  void hostname_state();
  void later_component_state();
  bool step();

  std::string_view input_;
  std::vector<Token> tokens_;
  Init result_;
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  size_t token_increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
  // Set before step() returns false, since run() dereferences it then.
  std::optional<Error> error_;
};

bool ConstructorParser::is_search_prefix() const {
  if (is_char("?")) return true;
  if (tokens_[token_index_].value != "?") return false;
  if (token_index_ == 0) return true;
  // After a name, an expression, a group or a wildcard, "?" is a modifier.
  const TokenType previous = safe_token(token_index_ - 1).type;
  return previous != TokenType::Name && previous != TokenType::Regexp &&
         previous != TokenType::Close && previous != TokenType::Asterisk;
}

std::optional<std::string>* ConstructorParser::member(State state) {
  switch (state) {
    case State::Protocol:
      return &result_.protocol;
    case State::Username:
      return &result_.username;
    case State::Password:
      return &result_.password;
    case State::Hostname:
      return &result_.hostname;
    case State::Port:
      return &result_.port;
    case State::Pathname:
      return &result_.pathname;
    case State::Search:
      return &result_.search;
    case State::Hash:
      return &result_.hash;
    default:
      return nullptr;
  }
}

bool in(State state, std::initializer_list<State> states) {
  for (State s : states) {
    if (s == state) return true;
  }
  return false;
}

// The text is stored first, while token_index_ still points at the token that ended the component;
// `skip` then passes the delimiter, such as 3 tokens for "://".
void ConstructorParser::change_state(State state, size_t skip) {
  if (std::optional<std::string>* current = member(state_)) *current = make_component_string();
  // Leaving Init fills nothing, so a relative pattern can still take the earlier members from a
  // base URL; going to Done leaves the later ones absent.
  if (state_ != State::Init && state != State::Done) {
    // Components between two given ones are empty rather than wildcards: "https://a.com?x"
    // has the pathname "/" and "https://a.com#x" also the search "".
    using enum State;
    if (in(state_, {Protocol, Authority, Username, Password}) &&
        in(state, {Port, Pathname, Search, Hash}) && !result_.hostname) {
      result_.hostname = "";
    }
    if (in(state_, {Protocol, Authority, Username, Password, Hostname, Port}) &&
        in(state, {Search, Hash}) && !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    }
    if (in(state_, {Protocol, Authority, Username, Password, Hostname, Port, Pathname}) &&
        state == Hash && !result_.search) {
      result_.search = "";
    }
  }
  state_ = state;
  token_index_ += skip;
  component_start_ = token_index_;
  // The next pass looks at the new first token itself, since it may already end the component: in
  // "/?#x" the "#" ends an empty search.
  token_increment_ = 0;
}

// The protocol may itself be a pattern, such as "http{s}?", so it is compiled and then tested
// against the special schemes. This needs the component start and token position from before
// change_state(); a protocol that does not compile ends the whole parse.
bool ConstructorParser::compute_protocol_matches_special_scheme() {
  auto component = detail::compile_component(make_component_string(), detail::canonicalize_protocol,
                                             detail::default_options());
  if (!component) {
    error_ = component.error();
    return false;
  }
  protocol_matches_special_scheme_ = detail::matches_special_scheme(*component);
  return true;
}

// At the end token; false when the parse is complete.
bool ConstructorParser::end_token() {
  if (state_ == State::Init) {
    // No protocol: the text is a relative pattern (a pathname, search or hash).
    rewind();
    if (is_char("#")) {
      change_state(State::Hash, 1);
    } else if (is_search_prefix()) {
      change_state(State::Search, 1);
    } else {
      // Nothing is skipped, because the first token is part of the pathname. Whichever branch
      // runs, the state is no longer Init, so the next end token finishes the parse.
      change_state(State::Pathname, 0);
    }
    return true;
  }
  if (state_ == State::Authority) {
    rewind_and_set_state(State::Hostname);
    return true;
  }
  change_state(State::Done, 0);
  return false;
}

bool ConstructorParser::protocol_state() {
  if (!is_char(":")) return true;
  if (!compute_protocol_matches_special_scheme()) return false;
  State next = State::Pathname;
  size_t skip = 1;
  if (next_is_authority_slashes()) {
    next = State::Authority;
    skip = 3;
  } else if (protocol_matches_special_scheme_) {
    // "https:host/path" has an authority too, as the URL parser reads it.
    next = State::Authority;
  }
  change_state(next, skip);
  return true;
}

void ConstructorParser::hostname_state() {
  // In "[::1]:80" the depth is 1 at the inner colons, which stay in the hostname, and 0 at the
  // last one, which starts the port.
  if (is_char("[")) {
    ++ipv6_bracket_depth_;
  } else if (is_char("]")) {
    --ipv6_bracket_depth_;
  } else if (is_char(":") && ipv6_bracket_depth_ == 0) {
    change_state(State::Port, 1);
  } else if (is_char("/")) {
    // The "/" belongs to the pathname and is kept, while "?" and "#" only separate and are
    // skipped.
    change_state(State::Pathname, 0);
  } else if (is_search_prefix()) {
    change_state(State::Search, 1);
  } else if (is_char("#")) {
    change_state(State::Hash, 1);
  }
}

// The end of the port, pathname or search component, when the current token starts a later one.
void ConstructorParser::later_component_state() {
  if (state_ == State::Port && is_char("/")) {
    change_state(State::Pathname, 0);
  } else if (state_ != State::Search && is_search_prefix()) {
    change_state(State::Search, 1);
  } else if (is_char("#")) {
    change_state(State::Hash, 1);
  }
}

bool ConstructorParser::step() {
  switch (state_) {
    case State::Init:
      // A ":" shows that the text has a protocol, but its tokens have gone by already; they are
      // read again as Protocol, up to this same ":".
      if (is_char(":")) rewind_and_set_state(State::Protocol);
      return true;
    case State::Protocol:
      return protocol_state();
    case State::Authority:
      if (is_char("@")) {
        rewind_and_set_state(State::Username);
      } else if (is_char("/") || is_search_prefix() || is_char("#")) {
        rewind_and_set_state(State::Hostname);
      }
      return true;
    case State::Username:
      if (is_char(":")) {
        change_state(State::Password, 1);
      } else if (is_char("@")) {
        change_state(State::Hostname, 1);
      }
      return true;
    case State::Password:
      if (is_char("@")) change_state(State::Hostname, 1);
      return true;
    case State::Hostname:
      hostname_state();
      return true;
    case State::Port:
    case State::Pathname:
    case State::Search:
      later_component_state();
      return true;
    case State::Hash:
    case State::Done:
      return true;
  }
  return true;
}

Result<Init> ConstructorParser::run() {
  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    if (tokens_[token_index_].type == TokenType::End) {
      if (!end_token()) break;
      token_index_ += token_increment_;
      continue;
    }
    if (tokens_[token_index_].type == TokenType::Open) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // Delimiters inside a group do not split the text, so the tokens up to the matching "}" are
    // passed over; the depth counts nested groups.
    if (group_depth_ > 0) {
      if (tokens_[token_index_].type != TokenType::Close) {
        token_index_ += token_increment_;
        continue;
      }
      --group_depth_;
    }
    if (!step()) return *error_;
    token_index_ += token_increment_;
  }
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

}  // namespace

Result<Init> parse_constructor_string(std::string_view input) {
  auto tokens = detail::tokenize(input, detail::Policy::Lenient);
  if (!tokens) return tokens.error();
  return ConstructorParser(input, std::move(tokens.value())).run();
}

}  // namespace platform::urlpattern
