// Threads of the Linux packer.
#include "console/Threads.h"

#include <exception>
#include <thread>
#include <vector>

namespace platform {

unsigned Processors() { return std::max(1u, std::thread::hardware_concurrency()); }

void RunTogether(unsigned count, const std::function<void(unsigned worker)>& work) {
    // One slot per worker, so no two threads write the same element.
    std::vector<std::exception_ptr> failures(count);
    auto run = [&](unsigned i) {
        try {
            work(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; ++i) threads.emplace_back(run, i);
    if (count > 0) run(0);
    for (std::thread& t : threads) t.join();
    // All threads are joined first; then the failure of the lowest-numbered worker is rethrown,
    // not the earliest in time.
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace platform
