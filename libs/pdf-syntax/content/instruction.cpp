/*
 * Decodes operator tokens and manages the operands that precede them. Operands pile up through
 * push in the inline slots, then move as a whole to a vector, with spilled_ telling which store is
 * live. clear returns the stack to inline storage, and get_all reads it as a plain list of
 * numbers.
 */
#include "pdf-syntax/content/instruction.hpp"

#include <cstring>

#include "support/log.hpp"

namespace pdf_syntax {

Operator Operator::create(Bytes raw) {
  Operator op;
  bool escaped = false;
  if (raw.size() <= 8) {
    for (uint8_t b : raw) escaped |= b == '#';
  } else {
    escaped = std::memchr(raw.data(), '#', raw.size()) != nullptr;
  }
  // Without '#' the raw bytes are already the operator, so no Name is built.
  if (!escaped) {
    op.b_ = SmallBytes(raw);
  } else {
    Name decoded = Name::create(raw);
    op.b_ = SmallBytes(decoded.as_bytes());
  }
  return op;
}

std::optional<Operator> Operator::read(Reader& r, const ReaderContext&) {
  const uint8_t* d = r.data.data();
  const size_t n = r.data.size(), start = r.offset;
  size_t i = start;
  while (i < n && is_regular(d[i])) ++i;
  if (i == start) return std::nullopt;
  r.offset = i;
  return create(r.range(start, i));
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
  if (heap_.size() >= kMaxOperands) {
    TW_WARN("pdf_syntax::content", "more than {} operands, dropping the oldest", kMaxOperands);
    // With 65536 operands held, the oldest 32768 go at once, so the shift is not paid on each
    // push.
    heap_.erase(heap_.begin(), heap_.begin() + kMaxOperands / 2);
  }
  heap_.push_back(std::move(o));
}

// Relies on the order of Object::Kind: whatever owns a handle must come after Number.
void Stack::clear() {
  // Slots past the size are never read: scalars may stay, handles are released.
  for (uint32_t i = 0; i < n_; ++i)
    if (inline_[i].kind() > Object::Kind::Number) inline_[i] = Object();
  n_ = 0;
  heap_.clear();
  spilled_ = false;
}

// Expects this stack to be empty, as after clear; inline slots past o.n_ are not reset here.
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
