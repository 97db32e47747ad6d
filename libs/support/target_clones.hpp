// Marks a hot function to be built also for an instruction set extension
// and picked at load time. Not under the thread sanitizer: the picking runs
// before its runtime is set up.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TW_TARGET_CLONES(isa) __attribute__((target_clones(isa, "default")))
#else
#define TW_TARGET_CLONES(isa)
#endif

// Paths written for AVX2 and picked at run time, for loops whose lanes must
// match the scalar steps exactly (no fused multiply-add).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define TW_AVX2_PATHS 1
namespace support {
inline bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
}  // namespace support
#endif
