#include "pdf-compliance/font/page_text.hpp"

#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

namespace {

struct PageText {
  std::unordered_map<size_t, std::optional<CodesByFont>> codes;
  Tokens tokens;
};

}  // namespace

const Tokens& page_tokens(RunContext& run, size_t index, std::span<const uint8_t> content,
                          TextOperandVisitor* also) {
  auto& text = run.extension<PageText>();
  const Tokens& tokens = text.tokens;
  tokenize_pdf_content_into(content, text.tokens);
  auto& codes = text.codes;
  // Only the walk's pages are asked for their codes.
  if (index < kFontWalkPages && content.size() <= kMaxTokenizedContent && !codes.contains(index)) {
    codes.emplace(index, collect_rendered_codes_by_font(tokens, also));
  } else if (also) {
    walk_text_operands(tokens, *also);
  }
  return tokens;
}

const Tokens& page_token_buffer(RunContext& run) { return run.extension<PageText>().tokens; }

const std::optional<CodesByFont>& page_codes_by_font(RunContext& run, size_t index) {
  auto& codes = run.extension<PageText>().codes;
  if (auto it = codes.find(index); it != codes.end()) return it->second;
  std::optional<CodesByFont> found;
  if (index < run.pdf().pages().len()) {
    DecodedBytes content = run.page_content(index);
    if (content && content->size() <= kMaxTokenizedContent)
      found = collect_rendered_codes_by_font(tokenize_pdf_content(*content));
  }
  return codes.emplace(index, std::move(found)).first->second;
}

}  // namespace pdf_compliance::check
