#include "pdf-syntax/content/instruction.hpp"

namespace pdf_syntax {

std::optional<Operator> Operator::read(Reader& r, const ReaderContext&) {
  const size_t start = r.offset;
  if (!skip_name_like(r, false)) return std::nullopt;
  return Operator(Name::create(r.range(start, r.offset)));
}

std::string debug_string(const Operator& op) {
  if (is_valid_utf8(op.bytes())) return std::string(op.text());
  return "{non-ascii key}";
}

void Stack::push(Object o) {
  if (!spilled_) {
    if (n_ < kInline) {
      inline_[n_++] = std::move(o);
      return;
    }
    heap_.reserve(kInline * 2);
    for (uint32_t i = 0; i < n_; ++i) heap_.push_back(std::exchange(inline_[i], Object()));
    n_ = 0;
    spilled_ = true;
  }
  heap_.push_back(std::move(o));
}

void Stack::clear() {
  for (uint32_t i = 0; i < n_; ++i) inline_[i] = Object();
  n_ = 0;
  heap_.clear();
  spilled_ = false;
}

void Stack::take(Stack&& o) {
  n_ = o.n_;
  spilled_ = o.spilled_;
  for (uint32_t i = 0; i < o.n_; ++i) inline_[i] = std::exchange(o.inline_[i], Object());
  heap_ = std::move(o.heap_);
  o.heap_.clear();
  o.n_ = 0;
  o.spilled_ = false;
}

std::optional<NumberVec> Stack::get_all() const {
  NumberVec out;
  for (const Object& o : *this) {
    const Number* n = o.as_number();
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

}  // namespace pdf_syntax
