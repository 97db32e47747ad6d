// Marks a hot function to be built also for an instruction set extension
// and picked at load time. Not under the thread sanitizer: the picking runs
// before its runtime is set up.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TW_TARGET_CLONES(isa) __attribute__((target_clones(isa, "default")))
#else
#define TW_TARGET_CLONES(isa)
#endif
