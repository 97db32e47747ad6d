// Implementation limits and name encoding over the object cache. Each check
// stops at its first violation. References in dictionaries and arrays are not
// followed (the objects they name are in the cache themselves), except where
// the string check reads array elements.
#include <fmt/format.h>

#include <cmath>
#include <type_traits>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/limits.hpp"
#include "pdf-compliance/document/object_syntax.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Number;
using pdf_syntax::Object;

// Nested dictionaries read below a top-level one by the name check.
constexpr int kNameDictDepth = 4;

// The dictionary of a Dict or of a Stream.
const Dict* dict_of(const Object& o) {
  if (const Dict* d = o.as_dict()) return d;
  if (const auto* s = o.as_stream()) return &s->dict();
  return nullptr;
}

// Calls `f` with every directly written value of `dict` until it returns true.
template <class F>
bool any_value(const Dict& dict, F f) {
  auto it = dict.entries();
  while (auto e = it.next())
    if (const Object* v = e->second.as_direct(); v && f(e->first, *v)) return true;
  return false;
}

// Calls `f` with every directly written element of `array` until it returns true.
template <class F>
bool any_element(const Array& array, F f) {
  auto it = array.raw_iter();
  while (auto e = it.next())
    if (const Object* v = e->as_direct(); v && f(*v)) return true;
  return false;
}

// A zero byte needs its own search, because it is valid UTF-8 and yet counts as bad in a name.
bool bad_name(const Name& n) {
  auto b = n.as_bytes();
  return std::find(b.begin(), b.end(), uint8_t{0}) != b.end() || !text::is_utf8(b);
}

// Judges by value, not by type: a real written 3000000000.0 is caught, while 2147483648.5 is not,
// because it has a fraction. Both ends, -2147483648 and 2147483647, are in range.
bool out_of_int_range(const Number& n) {
  const double x = n.as_f64();
  return x - std::trunc(x) == 0 && (x > 2147483647.0 || x < -2147483648.0);
}

// Zero itself is allowed and 1e-39 is not. Integers leave at the first test.
bool near_zero(const Number& n) {
  if (!n.is_real()) return false;
  const double x = n.real_value();
  return x != 0 && std::fabs(x) < kSmallestNonZeroReal;
}

// An integer beyond the 32-bit range, one past 64 bits (read as null) included.
bool integer_out_of_range(const Object& o) {
  // An integer past 64 bits has no number to compare, so the object is asked about it separately.
  const Number* n = o.as_number();
  return o.is_integer_past_i64() || (n && out_of_int_range(*n));
}

// A number test over a value: the number itself; a test of values takes it whole.
template <class Test>
bool number_is(const Object& o, Test test) {
  // The branch is chosen at compile time from the test's parameter. integer_out_of_range takes the
  // whole object, since it must also see values that are not read as numbers; near_zero is called
  // only when there is a number.
  if constexpr (std::is_invocable_v<Test, const Object&>) {
    return test(o);
  } else {
    const Number* n = o.as_number();
    return n && test(*n);
  }
}

template <class Test>
bool array_has_number(const Array& a, Test test) {
  return any_element(a, [&](const Object& e) { return number_is(e, test); });
}

// Number values of a dictionary, and with `in_arrays` the numbers of its array values.
template <class Test>
bool dict_has_number(const Dict& d, Test test, bool in_arrays) {
  // With in_arrays the numbers directly inside an array value are tested too, but an array or
  // dictionary nested deeper is not entered.
  return any_value(d, [&](const Name&, const Object& v) {
    if (number_is(v, test)) return true;
    const Array* a = v.as_array();
    return in_arrays && a && array_has_number(*a, test);
  });
}

}  // namespace

// Returns true at the first bad name among the keys, the name values, the names directly inside
// array values and the nested dictionaries. The top dictionary has depth 0, so dictionaries at
// depth 4 are still read and those at depth 5 are not.
bool check_dict_entries(const Dict& dict, int depth) {
  auto it = dict.entries();
  while (auto e = it.next()) {
    // The key is tested before the value is looked at, so a key whose value is a reference is
    // still covered.
    if (bad_name(e->first)) return true;
    const Object* v = e->second.as_direct();
    if (!v) continue;
    if (const Name* n = v->as_name(); n && bad_name(*n)) return true;
    if (const Array* a = v->as_array()) {
      if (any_element(*a, [](const Object& x) {
            const Name* n = x.as_name();
            return n && bad_name(*n);
          }))
        return true;
    }
    if (const Dict* d = v->as_dict();
        d && depth < kNameDictDepth && check_dict_entries(*d, depth + 1))
      return true;
  }
  return false;
}

void check_name_utf8_cached(RunContext& run, const ObjectCache& cache) {
  for (const Object& o : cache.objects) {
    const Name* n = o.as_name();
    const Dict* d = dict_of(o);
    if ((n && bad_name(*n)) || (d && check_dict_entries(*d, 0))) {
      error(run.issues(), "6.1.7-names", "Name value is not a valid UTF-8 sequence");
      return;
    }
  }
}

bool check_integer_range_dict(const Dict& dict) {
  return dict_has_number(dict, integer_out_of_range, true);
}

// A cached object can be the number itself, a dictionary or stream, or an array, so the same test
// is applied to each of these forms.
void check_integer_range_cached(RunContext& run, const ObjectCache& cache) {
  for (const Object& o : cache.objects) {
    const Dict* d = dict_of(o);
    const Array* a = o.as_array();
    if (number_is(o, integer_out_of_range) || (d && check_integer_range_dict(*d)) ||
        (a && array_has_number(*a, integer_out_of_range))) {
      error(run.issues(), "6.1.13", "Integer value out of range");
      return;
    }
  }
}

// Part 1 sets no such bound and leaves at once. The false argument leaves out the array values of
// dictionaries; arrays cached as objects are read.
void check_near_zero_reals_cached(RunContext& run, const ObjectCache& cache) {
  if (!limits_of(run.part()).near_zero) return;
  for (const Object& o : cache.objects) {
    const Dict* d = dict_of(o);
    const Array* a = o.as_array();
    if (number_is(o, near_zero) || (d && dict_has_number(*d, near_zero, false)) ||
        (a && array_has_number(*a, near_zero))) {
      error(run.issues(), "6.1.13", "Non-zero real value closer to 0 than ±1.175e-38");
      return;
    }
  }
}

void check_real_value_limits_cached(RunContext& run, const ObjectCache& cache) {
  // The comparison below is strict, so at part 1 the real 32767.0 passes and 32767.5 fails. An
  // integer such as 40000 is not a real and is left to the integer range check.
  const double max_real = limits_of(run.part()).max_real;
  auto real_too_large = [&](const Number& n) {
    return n.is_real() && std::fabs(n.real_value()) > max_real;
  };
  for (const Object& o : cache.objects) {
    const Array* a = o.as_array();
    bool bad = number_is(o, real_too_large) || (a && array_has_number(*a, real_too_large));
    if (const Dict* d = o.as_dict()) bad = bad || dict_has_number(*d, real_too_large, true);
    // A stream's dictionary is tested without the numbers inside its array values, unlike a plain
    // dictionary, so dict_of would not serve here.
    if (const auto* s = o.as_stream())
      bad = bad || dict_has_number(s->dict(), real_too_large, false);
    if (bad) {
      error(run.issues(), "6.1.13",
            fmt::format("Real value out of range (exceeds ±{})",
                        max_real == 32767.0 ? "32767" : "3.403e+38"));
      return;
    }
  }
}

// Measures the bytes of strings; names are not measured. A string of exactly the limit passes: at
// part 1, 65535 bytes are allowed and 65536 are reported.
void check_name_length_limit_cached(RunContext& run, const ObjectCache& cache) {
  const size_t limit = limits_of(run.part()).max_string;
  auto too_long = [&](const Object& o) {
    const auto* s = o.as_string();
    return s && s->as_bytes().size() > limit;
  };
  for (const Object& o : cache.objects) {
    bool bad = too_long(o);
    if (const Dict* d = o.as_dict(); d && !bad)
      bad = any_value(*d, [&](const Name&, const Object& v) { return too_long(v); });
    if (const Array* a = o.as_array(); a && !bad) {
      // flex_iter takes the place of any_element here so that strings an array holds by reference
      // are measured too.
      auto it = a->flex_iter();
      while (auto e = it.next<Object>())
        if ((bad = too_long(*e))) break;
    }
    if (bad) {
      error(run.issues(), "6.1.13", fmt::format("String length exceeded {}", limit));
      return;
    }
  }
}

void check_array_capacity_limit_cached(RunContext& run, const ObjectCache& cache) {
  if (!limits_of(run.part()).arrays_and_dicts) return;
  auto count = [](const Array& a) {
    size_t n = 0;
    auto it = a.raw_iter();
    while (it.next()) ++n;
    return n;
  };
  for (const Object& o : cache.objects) {
    size_t worst = 0;
    if (const Array* a = o.as_array()) worst = count(*a);
    if (const Dict* d = o.as_dict(); d && worst <= 8191) {
      // The lambda's result only stops the walk; the size comes back through worst. Each array
      // overwrites it, and no maximum is needed because the walk ends at the first count above
      // 8191.
      any_value(*d, [&](const Name&, const Object& v) {
        const Array* a = v.as_array();
        if (a) worst = count(*a);
        return worst > 8191;
      });
    }
    if (worst > 8191) {
      error(run.issues(), "6.1.13", fmt::format("Array capacity ({}) exceeded 8191", worst));
      return;
    }
  }
}

}  // namespace pdf_compliance::check
