// Copyright Tolvaro. Compiling and matching URL pattern expressions with PCRE2.
#include "platform/base/urlpattern_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <charconv>

namespace platform::urlpattern::detail {
namespace {

// The callout that the translation puts after a capture group which may repeat zero times:
// it fails the repetition when the group matched the empty text, so that PCRE2 backtracks as
// JavaScript does. The callout string holds the group number.
int reject_empty_repetition(pcre2_callout_block* block, void* /*data*/) {
  uint32_t group = 0;
  const char* text = reinterpret_cast<const char*>(block->callout_string);
  if (text == nullptr ||
      std::from_chars(text, text + block->callout_string_length, group).ec != std::errc()) {
    return 0;
  }
  if (group >= block->capture_top) return 0;
  return block->offset_vector[2 * group] == block->offset_vector[2 * group + 1] ? 1 : 0;
}

// Match data, match context and JIT stack of one thread, made on its first match and reused
// by every later match on that thread; compiled code is never written to while matching.
class Scratch {
 public:
  Scratch() {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ != nullptr) {
      pcre2_set_callout(context_, reject_empty_repetition, nullptr);
      // A JIT stack of its own lets deep backtracking over long inputs go on in the JIT code;
      // when even that runs out, the match is repeated by the interpreter, which keeps its
      // backtracking frames on the heap.
      jit_stack_ = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
      if (jit_stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
    }
  }
  ~Scratch() {
    pcre2_match_data_free(data_);
    pcre2_match_context_free(context_);
    pcre2_jit_stack_free(jit_stack_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  pcre2_match_data* data(uint32_t pairs) {
    if (pairs > pairs_) {
      pcre2_match_data_free(data_);
      data_ = pcre2_match_data_create(pairs, nullptr);
      pairs_ = data_ != nullptr ? pairs : 0;
    }
    return data_;
  }
  pcre2_match_context* context() const { return context_; }

 private:
  pcre2_match_data* data_ = nullptr;
  uint32_t pairs_ = 0;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
};

Scratch& scratch() {
  thread_local Scratch instance;
  return instance;
}

std::string pcre2_error_text(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

void Regex::Free::operator()(pcre2_real_code_8* code) const {
  pcre2_code_free(code);
}

Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view js_source, bool ignore_case) {
  auto translation = translate_js_regexp(js_source, ignore_case);
  if (!translation) {
    return make_error("invalid regular expression /" + std::string(js_source) +
                      "/: " + translation.message());
  }
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF |
                     PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  // Automatic possessification may skip the backtracking that the callouts ask for.
  if (translation->uses_callouts) options |= PCRE2_NO_AUTO_POSSESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translation->pcre.data()),
                                   translation->pcre.size(), options, &error, &offset, nullptr);
  if (code == nullptr) {
    return make_error("invalid regular expression /" + std::string(js_source) +
                      "/: " + pcre2_error_text(error));
  }
  // JIT compilation is an optimisation only: where it is unavailable the interpreter runs.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  Regex regex;
  regex.code_.reset(code);
  regex.captures_ = translation->captures;
  return regex;
}

bool Regex::match(std::string_view subject,
                  std::vector<std::optional<std::string_view>>* groups) const {
  Scratch& local = scratch();
  pcre2_match_data* data = local.data(captures_ + 1);
  if (data == nullptr || !code_) return false;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  int rc = pcre2_match(code_.get(), text, subject.size(), 0, 0, data, local.context());
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code_.get(), text, subject.size(), 0, PCRE2_NO_JIT, data, local.context());
  }
  if (rc <= 0) return false;
  if (groups != nullptr) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    groups->clear();
    for (uint32_t i = 1; i <= captures_; ++i) {
      if (static_cast<int>(i) >= rc || ovector[2 * i] == PCRE2_UNSET) {
        groups->emplace_back(std::nullopt);
      } else {
        groups->emplace_back(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
      }
    }
  }
  return true;
}

}  // namespace platform::urlpattern::detail
