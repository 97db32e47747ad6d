// Members of a decoded object stream (/Type /ObjStm).
#pragma once

#include <map>
#include <vector>

#include "mardo/object.hpp"

namespace tarnwick_mardo {

class CopyBudget;

struct ObjectStream {
  std::map<ObjectId, Object> members;
  // The bytes of the decoded data each member was parsed from: what a copy
  // of it holds.
  std::map<ObjectId, std::size_t> sizes;
  // The header's object numbers, in its order: an entry's index names one.
  std::vector<std::uint32_t> numbers;

  // Decodes `stream` in place (a decoding failure leaves it as stored) and
  // parses its members on the worker pool, copying at most twice its data
  // and a MiB.
  static Result<ObjectStream> make(Stream& stream);
  // The members of a stream already decoded, counted against `budget`,
  // which a load shares among all its object streams: OverlappingData once
  // it is spent.
  static Result<ObjectStream> parse(const Stream& decoded, CopyBudget& budget);
};

// The error of a load whose object stream members passed their budget.
Error members_overlap(const CopyBudget& budget);

}  // namespace tarnwick_mardo
