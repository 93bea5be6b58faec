// The C++ runtime's failure paths, supplied by the installer itself so that the static link leaves
// out what the library's own versions drag in: the verbose terminate handler brings the name
// demangler and printf; the throw helpers bring the copy-on-write string behind std::logic_error
// and its kin. Together more than 40 % of the stub (bench/README.md).
//
// Behaviour stays: an exception that escapes ends the process through abort(), as the verbose
// handler does after its message, which a GUI program has no console for; the helpers throw
// std::exception objects with the library's texts, which the program shows as before (nothing
// catches the standard exception classes by their own types). All fifteen helpers of the
// library's member are here, so that no link can need it beside this file.
#include <bits/functexcept.h>

#include <cxxabi.h>

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>
#include <unwind.h>

namespace {

// An error of the standard library, with its text.
class LibraryError : public std::exception {
public:
    explicit LibraryError(const char* text) { Append(text); }

    // The text of the library's format: %s, %zu and %% (what its own formatter knows).
    LibraryError(const char* format, va_list args) {
        for (const char* p = format; *p; ++p) {
            if (p[0] == '%' && p[1] == 's') {
                Append(va_arg(args, const char*));
                ++p;
            } else if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
                AppendNumber(va_arg(args, std::size_t));
                p += 2;
            } else if (p[0] == '%' && p[1] == '%') {
                Append("%");
                ++p;
            } else {
                const char one[2] = {*p, '\0'};
                Append(one);
            }
        }
    }

    const char* what() const noexcept override { return text_; }

private:
    void Append(const char* more) {
        while (*more && length_ + 1 < sizeof text_) text_[length_++] = *more++;
        text_[length_] = '\0';
    }

    // In decimal, without printf (which would bring back what this file keeps out).
    void AppendNumber(std::size_t value) {
        char digits[24];
        char* first = digits + sizeof digits - 1;
        *first = '\0';
        do {
            *--first = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        Append(first);
    }

    char text_[256] = {};
    std::size_t length_ = 0;
};

}  // namespace

void __gnu_cxx::__verbose_terminate_handler() { std::abort(); }

// The exceptions being handled, and how many are thrown and not yet caught: the library keeps them
// per thread in emulated thread-local storage, which brings its own allocator and the runtime's
// thread-exit hooks. The installer runs its C++ on one thread (the window's; the system's dialogs
// call back on it), so one record serves. Its layout is the C++ ABI's.
struct __cxxabiv1::__cxa_eh_globals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};
namespace {
__cxxabiv1::__cxa_eh_globals exceptionGlobals;
}  // namespace
__cxxabiv1::__cxa_eh_globals* __cxxabiv1::__cxa_get_globals() noexcept { return &exceptionGlobals; }
__cxxabiv1::__cxa_eh_globals* __cxxabiv1::__cxa_get_globals_fast() noexcept { return &exceptionGlobals; }

#if defined(__i386__)
// Link-time optimisation gives the C personality to the functions whose only cleanups came from
// code inlined into them there; the C++ one reads their tables the same way (cleanups, no
// handlers), so that one serves both and the C one's member stays out of the i686 stub. (Where
// the compiler left a call out of the table because it cannot throw, the C++ one ends the
// program as C++ asks, instead of passing the exception on.)
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exceptionClass,
                                                    _Unwind_Exception* exception, _Unwind_Context* context);
// Kept by the link-time optimiser, which names it only in the code it makes.
extern "C" __attribute__((used)) _Unwind_Reason_Code __gcc_personality_v0(int version, _Unwind_Action actions,
                                                                          _Unwind_Exception_Class exceptionClass,
                                                                          _Unwind_Exception* exception,
                                                                          _Unwind_Context* context) {
    return __gxx_personality_v0(version, actions, exceptionClass, exception, context);
}
#endif

void std::__throw_bad_exception() { throw std::bad_exception(); }
void std::__throw_bad_alloc() { throw std::bad_alloc(); }
void std::__throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void std::__throw_bad_cast() { throw std::bad_cast(); }
void std::__throw_bad_typeid() { throw std::bad_typeid(); }
void std::__throw_logic_error(const char* text) { throw LibraryError(text); }
void std::__throw_domain_error(const char* text) { throw LibraryError(text); }
void std::__throw_invalid_argument(const char* text) { throw LibraryError(text); }
void std::__throw_length_error(const char* text) { throw LibraryError(text); }
void std::__throw_out_of_range(const char* text) { throw LibraryError(text); }
void std::__throw_runtime_error(const char* text) { throw LibraryError(text); }
void std::__throw_range_error(const char* text) { throw LibraryError(text); }
void std::__throw_overflow_error(const char* text) { throw LibraryError(text); }
void std::__throw_underflow_error(const char* text) { throw LibraryError(text); }

void std::__throw_out_of_range_fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LibraryError error(format, args);
    va_end(args);
    throw error;
}
