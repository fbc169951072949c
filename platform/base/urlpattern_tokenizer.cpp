// Copyright Tolvaro. The tokenizer of the URL Pattern standard.
//
// Positions are byte offsets into the UTF-8 input; the standard counts code points, but every
// step only compares positions or cuts the input at them, which works the same on bytes.
#include "platform/base/urlpattern_tokenizer.h"

// Cuts a URL pattern string into tokens that are views into the input, with the UTF-8 and
// name-character helpers this needs. Each tokenize() call builds one Tokenizer, whose run()
// repeats step(): it reads the code point at index_ and either emits a token or hands over to
// escaped_char(), name() or regexp(). Two cursors drive this: next_ runs ahead while reading, and
// index_ marks the start of the current token and moves only when add_token() stores it. Malformed
// constructs go to tokenizing_error(), which ends the run or emits an invalid-char token,
// depending on the policy.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <optional>

namespace platform::urlpattern::detail {

// The lead byte sets how many continuation bytes follow, and each of those adds six bits. For E2
// 82 AC, need is 2 and cp starts as 0x02, becomes 0x82, then 0x20AC, and len is 3. The caller must
// pass pos < s.size().
char32_t decode_utf8(std::string_view s, size_t pos, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  len = 1;
  if (b0 < 0x80) return b0;
  size_t need = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, cp = b0 & 0x07;
  } else {
    return 0xFFFD;
  }
  // The last byte needed is at pos + need, so that index itself must lie inside the text.
  if (pos + need >= s.size()) return 0xFFFD;
  for (size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Indexed by need: the smallest value that justifies that many continuation bytes. C0 80 decodes
  // to 0 with need 1, which is below 0x80, so this overlong form is refused.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = need + 1;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A text that starts with a NUL also gives 0, so the result alone does not tell it from an empty
// text.
char32_t first_code_point(std::string_view s) {
  if (s.empty()) return 0;
  size_t len = 0;
  return decode_utf8(s, 0, len);
}

namespace {

// The Unicode identifier properties come from PCRE2's tables, so that they follow the same
// Unicode version as the matching. Both expressions are compiled once and only read afterwards.
class IdentifierClasses {
 public:
  IdentifierClasses()
      : start_(compile("^[\\p{ID_Start}]$")), part_(compile("^[\\p{ID_Continue}]$")) {}
  bool is_start(char32_t cp) const { return matches(start_.get(), cp); }
  bool is_part(char32_t cp) const { return matches(part_.get(), cp); }

 private:
  struct Free {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
  };
  using Code = std::unique_ptr<pcre2_code, Free>;

  static Code compile(const char* source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
  }
  // Encodes cp and matches it as a one-character subject. The match data belongs to this call, so
  // threads can share the compiled code. An expression that failed to compile matches nothing.
  static bool matches(pcre2_code* code, char32_t cp) {
    if (code == nullptr) return false;
    std::string text;
    append_utf8(text, cp);
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               data, nullptr);
    pcre2_match_data_free(data);
    return rc > 0;
  }

  Code start_, part_;
};

const IdentifierClasses& identifier_classes() {
  static const IdentifierClasses classes;
  return classes;
}

bool is_ascii_alpha(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}

}  // namespace

bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp < 0x80) {
    if (is_ascii_alpha(cp) || cp == '$' || cp == '_') return true;
    return !first && cp >= '0' && cp <= '9';
  }
  // Only code points from 0x80 up reach the PCRE2 tables; ASCII is decided above without a match.
  if (first) return identifier_classes().is_start(cp);
  return cp == 0x200C || cp == 0x200D || identifier_classes().is_part(cp);
}

namespace {

class Tokenizer {
 public:
  Tokenizer(std::string_view input, Policy policy) : input_(input), policy_(policy) {}

  // Good for one call per object, since the tokens are moved out. The End token has an empty value
  // and its index is the input's length.
  Result<std::vector<Token>> run() {
    while (index_ < input_.size() && !error_) step();
    if (error_) return *error_;
    add_token(TokenType::End, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  void get_next_code_point() {
    size_t len = 0;
    cp_ = decode_utf8(input_, next_, len);
    next_ += len;
  }
  void seek_and_get_next_code_point(size_t index) {
    next_ = index;
    get_next_code_point();
  }
  bool at_last_code_point() const { return next_ >= input_.size(); }

  // The token takes index_ as its position before index_ moves to next_pos, so these two lines
  // must keep their order. The value may be narrower than the token, as when a name leaves out its
  // colon.
  void add_token(TokenType type, size_t next_pos, size_t value_pos, size_t value_len) {
    tokens_.push_back(Token{type, index_, input_.substr(value_pos, value_len)});
    index_ = next_pos;
  }
  void add_token_default_length(TokenType type, size_t next_pos, size_t value_pos) {
    add_token(type, next_pos, value_pos, next_pos - value_pos);
  }
  void add_token_default(TokenType type) { add_token_default_length(type, next_, index_); }

  // With the lenient policy only the text up to next_pos becomes the invalid token, and tokenizing
  // resumes right after it. For a lone ":" or a bad "(", that is the one character, and what
  // follows is read afresh.
  void tokenizing_error(size_t next_pos, size_t value_pos) {
    if (policy_ == Policy::Strict) {
      error_ = make_error("invalid URL pattern: unexpected \"" +
                          std::string(input_.substr(value_pos, next_pos - value_pos)) +
                          "\" at offset " + std::to_string(value_pos));
      return;
    }
    add_token_default_length(TokenType::InvalidChar, next_pos, value_pos);
  }

  void step();
  void escaped_char();
  void name();
  void regexp();

  std::string_view input_;
  Policy policy_;
  std::vector<Token> tokens_;
  size_t index_ = 0;
  size_t next_ = 0;
  char32_t cp_ = 0;
  std::optional<Error> error_;
};

void Tokenizer::step() {
  seek_and_get_next_code_point(index_);
  switch (cp_) {
    case '*':
      return add_token_default(TokenType::Asterisk);
    case '+':
    case '?':
      return add_token_default(TokenType::OtherModifier);
    case '\\':
      return escaped_char();
    case '{':
      return add_token_default(TokenType::Open);
    case '}':
      return add_token_default(TokenType::Close);
    case ':':
      return name();
    case '(':
      return regexp();
    default:
      return add_token_default(TokenType::Char);
  }
}

void Tokenizer::escaped_char() {
  // A backslash at the very end has nothing to escape; reading on would index past the input.
  if (at_last_code_point()) return tokenizing_error(next_, index_);
  const size_t escaped_index = next_;
  get_next_code_point();
  add_token_default_length(TokenType::EscapedChar, next_, escaped_index);
}

// Takes the longest run of name code points after the colon. For ":id/" start is 1 and the loop
// stops at "/" with pos 3, so the value is "id" and the next token starts at 3.
void Tokenizer::name() {
  size_t pos = next_;
  const size_t start = pos;
  while (pos < input_.size()) {
    seek_and_get_next_code_point(pos);
    // pos moves only past accepted code points, so the one that ends the name is left for the next
    // step.
    if (!is_valid_name_code_point(cp_, pos == start)) break;
    pos = next_;
  }
  if (pos <= start) return tokenizing_error(start, index_);
  add_token_default_length(TokenType::Name, pos, start);
}

// Finds the matching ")" by counting depth. In "(a(?:b))" the inner group raises depth to 2, the
// last ")" brings it to 0 with pos 8, and the value is the 6 bytes "a(?:b)". Square brackets get
// no special treatment, so a parenthesis inside a character class counts unless it is escaped.
void Tokenizer::regexp() {
  int depth = 1;
  size_t pos = next_;
  const size_t start = pos;
  while (pos < input_.size()) {
    seek_and_get_next_code_point(pos);
    // The expression must be ASCII, must not start a group of its own with "?", and every
    // nested group must be a non-capturing or assertion group ("(?").
    if (cp_ >= 0x80 || (pos == start && cp_ == '?')) return tokenizing_error(start, index_);
    // The escaped character is consumed together with its backslash, so "\)" does not change
    // depth.
    if (cp_ == '\\') {
      if (at_last_code_point()) return tokenizing_error(start, index_);
      get_next_code_point();
      if (cp_ >= 0x80) return tokenizing_error(start, index_);
      pos = next_;
      continue;
    }
    if (cp_ == ')') {
      if (--depth == 0) {
        pos = next_;
        break;
      }
    } else if (cp_ == '(') {
      ++depth;
      if (at_last_code_point()) return tokenizing_error(start, index_);
      // Only a look ahead: next_ is put back so that the loop reads the "?" itself on its next
      // turn.
      const size_t temporary = next_;
      get_next_code_point();
      if (cp_ != '?') return tokenizing_error(start, index_);
      next_ = temporary;
    }
    pos = next_;
  }
  if (depth != 0) return tokenizing_error(start, index_);
  // pos is already past the closing parenthesis, hence the 1 taken off. "()" gives 2 - 1 - 1 = 0
  // and is refused.
  const size_t length = pos - start - 1;
  if (length == 0) return tokenizing_error(start, index_);
  add_token(TokenType::Regexp, pos, start, length);
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, Policy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace platform::urlpattern::detail
