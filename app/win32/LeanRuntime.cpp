// The C++ runtime's failure paths, supplied by the installer itself. The installer is compiled
// without exceptions: every error it can recover from is returned, not thrown (rtl/Exceptions.h).
// What the C++ library would throw is then one of the installer's fatal errors, shown in the
// application's error display before the program ends: memory that ran out as
// "メモリが不足しています", any other error of the library as "予期しないエラーが発生しました". So the
// static link leaves out the library's exception support, the unwinder and the unwind tables
// that only exceptions read, and what the library's own versions of these functions drag in
// (the verbose terminate handler brings the name demangler and printf; the throw helpers bring
// the copy-on-write string behind std::logic_error and its kin). All the helpers of the
// library's member are here, so that no link can need it beside this file; so are the
// allocation functions, whose library versions throw std::bad_alloc.
#include <bits/functexcept.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>

#include "rtl/Exceptions.h"

namespace {

[[noreturn]] void OutOfMemory() { Fatal(EOutOfMemory()); }
[[noreturn]] void LibraryError() { Fatal(UnexpectedError()); }

void* Allocate(std::size_t size) {
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr) OutOfMemory();
    return memory;
}

}  // namespace

void __gnu_cxx::__verbose_terminate_handler() { std::abort(); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

void std::__throw_bad_exception() { LibraryError(); }
void std::__throw_bad_alloc() { OutOfMemory(); }
void std::__throw_bad_array_new_length() { OutOfMemory(); }
void std::__throw_bad_cast() { LibraryError(); }
void std::__throw_bad_typeid() { LibraryError(); }
void std::__throw_logic_error(const char*) { LibraryError(); }
void std::__throw_domain_error(const char*) { LibraryError(); }
void std::__throw_invalid_argument(const char*) { LibraryError(); }
void std::__throw_length_error(const char*) { LibraryError(); }
void std::__throw_out_of_range(const char*) { LibraryError(); }
void std::__throw_out_of_range_fmt(const char*, ...) { LibraryError(); }
void std::__throw_runtime_error(const char*) { LibraryError(); }
void std::__throw_range_error(const char*) { LibraryError(); }
void std::__throw_overflow_error(const char*) { LibraryError(); }
void std::__throw_underflow_error(const char*) { LibraryError(); }
void std::__throw_bad_function_call() { LibraryError(); }
