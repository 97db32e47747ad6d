// The logical structure and language tags: the structure tree root the
// metadata checks also read, and the readings the tagged-structure checks
// share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_syntax {
class Dict;
class Pdf;
}  // namespace pdf_syntax

namespace pdf_compliance::check {

// The catalog's /StructTreeRoot dictionary; none when absent or not one.
std::optional<pdf_syntax::Dict> struct_tree_root(const pdf_syntax::Pdf& pdf);
// The catalog's /MarkInfo is a dictionary whose /Marked is true.
bool is_marked(const pdf_syntax::Pdf& pdf);

// One of the 49 standard structure types (case matters).
bool is_standard_struct_type(std::string_view type);

// A language tag: a first subtag of 2 to 8 letters, then up to three 3-letter
// subtags after a language of 2 or 3 letters, then subtags of 2 letters, 3
// digits, 4 letters, 1 letter or digit, 4 letters or digits beginning with a
// digit, 5 to 8 letters or digits, or 9 or more letters or digits beginning
// with a digit; or "x" or "i" and subtags of 1 to 8 letters or digits; or
// en-GB-oed; or empty (an unknown language). Case does not matter.
bool is_valid_lang_tag(std::string_view tag);

// A PDF string as text: the bytes when they are UTF-8, else UTF-16BE after
// FE FF (a trailing odd byte ignored); none when neither reads.
std::optional<std::string> decode_pdf_string(std::span<const uint8_t> bytes);

// The /S names of a structure tree from `node` down to depth 100 (the node
// at depth 0), each once, in first-seen order.
std::vector<std::string> collect_struct_types(const pdf_syntax::Dict& node);

// The /Lang values of marked content in content bytes (after "/Lang", a
// literal string as written or a hexadecimal string), read as text.
std::vector<std::string> content_lang_values(std::span<const uint8_t> content);

}  // namespace pdf_compliance::check
