// Threads of the Windows packer, over the system's own threads.
#include "console/Threads.h"

#include <exception>
#include <vector>

#include "rtl/win32/Handles.h"
#include "rtl/win32/WinApi.h"

namespace platform {
namespace {

// One per worker: the shared work, the worker's number, and what it threw, which is read only
// after its thread has ended.
struct Job {
    const std::function<void(unsigned)>* work;
    unsigned worker;
    std::exception_ptr failure;
};

// Catches everything, so no exception leaves the thread function.
DWORD WINAPI RunJob(void* parameter) {
    Job& job = *static_cast<Job*>(parameter);
    try {
        (*job.work)(job.worker);
    } catch (...) {
        job.failure = std::current_exception();
    }
    return 0;
}

}  // namespace

unsigned Processors() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors == 0 ? 1 : info.dwNumberOfProcessors;
}

// A thread that cannot be made leaves its share of the work to this one.
void RunTogether(unsigned count, const std::function<void(unsigned worker)>& work) {
    std::vector<Job> jobs(count);
    std::vector<ScopedKernelHandle> threads;
    // All jobs are filled before any thread starts, and the vector never grows, so the addresses
    // handed to the threads stay valid.
    for (unsigned i = 0; i < count; ++i) jobs[i] = {&work, i, nullptr};
    for (unsigned i = 1; i < count; ++i) {
        ScopedKernelHandle thread;
        *thread.Put() = CreateThread(nullptr, 0, RunJob, &jobs[i], 0, nullptr);
        // When CreateThread fails, that worker runs here at once, before the rest are started.
        if (!thread) {
            RunJob(&jobs[i]);
            continue;
        }
        threads.push_back(std::move(thread));
    }
    if (count > 0) RunJob(&jobs[0]);
    // Every thread is waited on before any failure is read; the lowest-numbered failure is
    // rethrown.
    for (const ScopedKernelHandle& thread : threads) WaitForSingleObject(thread.Get(), INFINITE);
    for (const Job& job : jobs) {
        if (job.failure) std::rethrow_exception(job.failure);
    }
}

}  // namespace platform
