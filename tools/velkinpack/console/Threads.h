// Work on several processors at once, for the packer's encoding (one implementation per system:
// the Windows compilers here have no std::thread).
#pragma once

#include <functional>

namespace platform {

// The number of processors the packer may use, at least 1.
unsigned Processors();
// Runs work(0) ... work(count - 1), each on a thread of its own (work(0) on this one), and returns
// when all have ended. The first exception a worker threw is thrown again here.
void RunTogether(unsigned count, const std::function<void(unsigned worker)>& work);

}  // namespace platform
