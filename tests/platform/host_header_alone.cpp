// The host stand-in's platform header compiles on its own, ahead of the
// peripheral layer's header (a build failure, not a test run, reports it).
#include "host_standin/periph_platform.h"

struct Block {
  std::uint32_t word;
};

Block* host_platform_header_alone() { return PERIPH_BLOCK(Block, 0x40004400u); }
