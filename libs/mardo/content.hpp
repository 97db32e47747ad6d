// A content stream as an editable list of operations.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/object.hpp"

namespace tarnwick_mardo {

struct Operation {
  std::string op;  // the operator
  std::vector<Object> operands;

  static Operation make(std::string_view op, std::vector<Object> operands) {
    return Operation{std::string(op), std::move(operands)};
  }
  // Compared as views: the lengths first, and short names inline.
  bool is(std::string_view name) const { return std::string_view(op) == name; }
  friend bool operator==(const Operation&, const Operation&) = default;
};

// Operands that no operator follows before the end of the bytes. Refused
// where the bytes are one of a page's streams, which are drawn joined: the
// next may hold their operator. Dropped where the bytes end all a reader
// draws of them (a page's joined content, a form), as the reader drops them.
enum class TrailingOperands : std::uint8_t { Refuse, Drop };

struct Content {
  std::vector<Operation> operations;

  static Result<Content> decode(std::span<const std::uint8_t> bytes,
                                TrailingOperands trailing = TrailingOperands::Refuse);
  Result<Bytes> encode() const;
};

// The encoder's form of a run of operations: one line feed between operations,
// each operand followed by one space, then the operator.
Result<Bytes> encode_operations(std::span<const Operation> operations);

}  // namespace tarnwick_mardo
