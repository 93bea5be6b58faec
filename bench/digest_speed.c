/* The installer's digest (XXH3-128 from xxHash, built as the installer builds it: -O2, no forced
   inlining, and SSE2 in the i686 build) over a buffer in memory, and over a file read in the installer's 1 MiB
   pieces, under Wine or natively. Prints "memory MiB/s" and "file MiB/s".
   Usage: digest_speed MIB [FILE] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define XXH_NO_INLINE_HINTS 1
#define XXH_INLINE_ALL
#include "xxhash.h"

#ifdef _WIN32
#include <windows.h>
static double Now(void) {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)f.QuadPart;
}
#else
static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}
#endif

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const size_t mib = (size_t)atoi(argv[1]);
    const size_t size = mib << 20;
    unsigned char* buffer = malloc(size);
    if (!buffer) return 1;
    for (size_t i = 0; i < size; ++i) buffer[i] = (unsigned char)(i * 2654435761u >> 13);
    double start = Now();
    XXH128_hash_t h = XXH3_128bits(buffer, size);
    double seconds = Now() - start;
    printf("memory %.0f MiB/s (%016llx)\n", mib / seconds, (unsigned long long)h.low64);
    if (argc > 2) {
        FILE* f = fopen(argv[2], "rb");
        if (!f) return 1;
        setvbuf(f, NULL, _IONBF, 0);
        XXH3_state_t* state = XXH3_createState();
        XXH3_128bits_reset(state);
        size_t total = 0, got;
        start = Now();
        while ((got = fread(buffer, 1, 1 << 20, f)) > 0) {
            XXH3_128bits_update(state, buffer, got);
            total += got;
        }
        seconds = Now() - start;
        printf("file %.0f MiB/s over %zu MiB\n", (double)(total >> 20) / seconds, total >> 20);
        XXH3_freeState(state);
        fclose(f);
    }
    free(buffer);
    return 0;
}
