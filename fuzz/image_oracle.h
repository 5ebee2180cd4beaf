// The image fuzz target's oracle: readers of this target's own (not the
// ones under test) that hold an accepted image's bake to what it must be.
// Its file is compiled without the fuzzer's coverage, which would only
// steer the inputs toward the oracle's branches and trace its comparisons
// of every byte of every image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_patcher.h"

namespace image_oracle {

inline constexpr std::uint64_t flash_start = 0x08000000;

// The program each input bakes, and its slot.
extern const char* const program;
const std::vector<unsigned char>& new_slot();

// Ends the run with an oracle's finding.
[[noreturn]] void fail(const std::string& why);

// Fails unless out, the bake of in (an image of the format that the
// validator took as input), is in with the new slot in its place.
void check_accepted(const std::string& in, tessel_tools::ImageFormat format, const std::string& out,
                    const tessel_tools::ImageCheck& input);

}  // namespace image_oracle
