/*
 * Compiles a script's regular expression with PCRE2 and runs it on rows under match, depth and
 * stack limits. compile either returns a complete Pattern or null with `error` set. matchRow tries
 * the whole row, then the part rowMessage leaves; both tries go through match, which picks the JIT
 * or the interpreter and copies out the captures. Each Pattern owns its code and match data, while
 * the limits and the JIT stack are shared, so matching must stay on one thread.
 */
#include "Automation/Pattern.h"

// Must come before the include: it makes the unsuffixed pcre2_ names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace ROZUdeduz::Automation {

namespace {

// One match context and JIT stack for every pattern (main thread only).
struct Shared {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
    Shared() {
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, Pattern::MATCH_LIMIT);
        pcre2_set_depth_limit(context, Pattern::DEPTH_LIMIT);
        // Starts at 32 KiB and may grow to 512 KiB. If it cannot be made, nothing is assigned and
        // JIT code runs on PCRE2's own small default stack.
        stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
        if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~Shared() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
    }
};

Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

struct Pattern::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    ~Impl() {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
};

// Defined here, where Impl is complete, since destroying `impl_` needs its destructor.
Pattern::~Pattern() = default;

std::shared_ptr<Pattern> Pattern::compile(std::string_view text, std::string& error) {
    if (text.empty()) {
        error = "an empty pattern would match every row";
        return nullptr;
    }
    if (text.size() > PATTERN_MAX_BYTES) {
        error = "longer than " + std::to_string(PATTERN_MAX_BYTES) + " bytes";
        return nullptr;
    }
    int code = 0;
    PCRE2_SIZE offset = 0;
    // With MATCH_INVALID_UTF a row holding broken UTF-8 is still searched instead of being
    // refused; MULTILINE lets ^ and $ match at line breaks inside the subject.
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                         PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE, &code, &offset, nullptr);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        if (pcre2_get_error_message(code, message, sizeof message) < 0) message[0] = 0;
        error = std::string(reinterpret_cast<const char*>(message)) + " at offset " + std::to_string(offset);
        return nullptr;
    }
    std::shared_ptr<Pattern> pattern(new Pattern());
    pattern->impl_ = std::make_unique<Impl>();
    // From here Impl owns the compiled code, so the early return below frees it.
    pattern->impl_->code = compiled;
    pattern->text_ = std::string(text);
    // A failure here is no error: match then uses the interpreter.
    pattern->jit_ = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
    pattern->impl_->data = pcre2_match_data_create_from_pattern(compiled, nullptr);
    if (!pattern->impl_->data) {
        error = "out of memory";
        return nullptr;
    }
    return pattern;
}

// "Anna: [guild]: hello" loses "Anna: " and then the nine bytes of "[guild]: ", leaving "hello". A
// tag with another ']' before its "]: " ends the stripping.
std::string_view rowMessage(std::string_view row) {
    const std::size_t first = row.find(": ");
    if (first == std::string_view::npos) return row;
    std::string_view rest = row.substr(first + 2);
    while (rest.starts_with('[')) {
        const std::size_t close = rest.find("]: ");
        if (close == std::string_view::npos || rest.substr(0, close).find(']') != std::string_view::npos) break;
        rest.remove_prefix(close + 3);
    }
    return rest;
}

// The second try lets a pattern anchored with ^ match the message itself; captures then come from
// the message alone. A limit hit on the whole row is still reported when the message does not
// match.
Pattern::Result Pattern::matchRow(std::string_view row, std::vector<std::string>* groups) const {
    const Result whole = match(row, groups);
    if (whole == Result::Match) return whole;
    const std::string_view message = rowMessage(row);
    // Equal sizes mean no prefix was cut, so a second try would repeat the first.
    if (message.size() == row.size()) return whole;
    const Result alone = match(message, groups);
    return alone == Result::NoMatch ? whole : alone;
}

Pattern::Result Pattern::match(std::string_view subject, std::vector<std::string>* groups) const {
    Shared& s = shared();
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const int rc = jit_ ? pcre2_jit_match(impl_->code, bytes, subject.size(), 0, 0, impl_->data, s.context)
                        : pcre2_match(impl_->code, bytes, subject.size(), 0, 0, impl_->data, s.context);
    if (rc == PCRE2_ERROR_NOMATCH) return Result::NoMatch;
    if (rc < 0) return Result::LimitHit;  // match, depth or JIT stack limit, or a bad subject
    if (groups) {
        // Ten entries whatever the pattern has, and written on a match only; groups that took no
        // part stay empty.
        groups->assign(10, std::string());
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(impl_->data);
        // `rc` is the highest group set plus one: (a)|(b) on "b" gives 3, with group 1 unset and
        // skipped below.
        const int count = std::min(rc == 0 ? 10 : rc, 10);
        for (int i = 0; i < count; ++i) {
            const PCRE2_SIZE begin = ovector[2 * i];
            const PCRE2_SIZE end = ovector[2 * i + 1];
            if (begin == PCRE2_UNSET || end < begin || end > subject.size()) continue;
            (*groups)[static_cast<std::size_t>(i)] = std::string(subject.substr(begin, end - begin));
        }
    }
    return Result::Match;
}

}  // namespace ROZUdeduz::Automation
