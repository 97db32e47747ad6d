// Members of a decoded object stream (/Type /ObjStm).
#pragma once

#include <map>
#include <vector>

#include "mardo/object.hpp"

namespace tarnwick_mardo {

struct ObjectStream {
  std::map<ObjectId, Object> members;
  // The header's object numbers, in its order: an entry's index names one.
  std::vector<std::uint32_t> numbers;

  // Decodes `stream` in place (a decoding failure leaves it as stored) and
  // parses its members on the worker pool.
  static Result<ObjectStream> make(Stream& stream);
};

}  // namespace tarnwick_mardo
