// The one switch of the interpreter's build for speed. The firmware image is
// built for size; the few functions that run for every token (the lexer's
// step and its readers, the interpreter's accept) carry this attribute and
// are built for speed (-O2) within it. A build for speed (the host) needs no
// attribute, which would only keep the inliner from merging them into their
// callers. What each bought is written where it is used.
#pragma once

#ifdef __OPTIMIZE_SIZE__
#define TESSEL_BUILT_FOR_SPEED [[gnu::optimize("O2")]]
#else
#define TESSEL_BUILT_FOR_SPEED
#endif
