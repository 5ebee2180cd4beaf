// The one switch of the interpreter's build for speed. The firmware image is
// built for size; the few functions that run for every token (the lexer's
// step and its readers, the interpreter's accept) carry this attribute and
// are built for speed (-O2) within it. A build for speed (the host) needs no
// attribute, which would only keep the inliner from merging them into their
// callers. Why each is used is said where it is used; what it bought, in
// the speed section of docs/hacking.md.
#pragma once

// (GCC's attribute: clang has no per-function optimisation level.)
#if defined(__OPTIMIZE_SIZE__) && !defined(__clang__)
#define TESSEL_BUILT_FOR_SPEED [[gnu::optimize("O2")]]
#else
#define TESSEL_BUILT_FOR_SPEED
#endif

// In a build for speed (the host tools), each statement's function has
// every operation it calls merged into it, the lexer's included, and stays
// out of the dispatcher: the static check that tessel-run also links makes
// GCC keep accept, tokenizer_next and tokenizer_num out of line otherwise.
// Merged into one dispatcher they would make a frame that every line pays
// for, six registers saved and restored. The image, built for size, is left
// as it is.
#ifdef __OPTIMIZE_SIZE__
#define TESSEL_MERGED_WHEN_FAST
#else
#define TESSEL_MERGED_WHEN_FAST [[gnu::flatten, gnu::noinline]]
#endif

// A function kept apart in the image, for the registers or the frame its
// caller then need not keep (said where it is used), and merged into its
// callers on the host, where a call costs more than it saves.
#ifdef __OPTIMIZE_SIZE__
#define TESSEL_APART_IN_IMAGE [[gnu::noinline]]
#else
#define TESSEL_APART_IN_IMAGE
#endif
