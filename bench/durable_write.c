// The native reference of bench/run: copies files into a folder as durably as the installer
// writes them, one at a time: a temporary file beside the target, written from a mapping of the
// source, fsync'ed, closed and renamed over the target.
//
//   durable_write [--piece BYTES] [--report] TARGET_DIR SOURCE_FILE...
//
// --piece writes in pieces of that size (default: each file in one write); --report prints one
// JSON object with the seconds spent in each step, wall and processor time, summed over the
// files (the steps of bench/write_costs.c).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { CREATE, WRITE, FLUSH, CLOSE, MOVE, STEPS };
static const char* const kStepNames[STEPS] = {"create", "write", "flush", "close", "move"};
static double totals[2 * STEPS];

static double Clock(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

typedef struct {
    double wall, cpu;
} Mark;

static Mark Begin(void) {
    Mark mark = {Clock(CLOCK_MONOTONIC), Clock(CLOCK_THREAD_CPUTIME_ID)};
    return mark;
}

static void End(int step, Mark mark) {
    totals[step] += Clock(CLOCK_MONOTONIC) - mark.wall;
    totals[STEPS + step] += Clock(CLOCK_THREAD_CPUTIME_ID) - mark.cpu;
}

static int Fail(const char* what, const char* path) {
    fprintf(stderr, "durable_write: %s %s: %s\n", what, path, strerror(errno));
    return 1;
}

static int CopyOne(const char* target_dir, const char* source, size_t piece) {
    char name[4096], temp[4096], target[4096];
    snprintf(name, sizeof name, "%s", source);
    const char* base = basename(name);
    snprintf(target, sizeof target, "%s/%s", target_dir, base);
    snprintf(temp, sizeof temp, "%s/%s.tmp", target_dir, base);

    int in = open(source, O_RDONLY);
    if (in < 0) return Fail("open", source);
    struct stat st;
    if (fstat(in, &st) != 0) return Fail("stat", source);
    const char* data = st.st_size ? mmap(NULL, st.st_size, PROT_READ, MAP_PRIVATE, in, 0) : NULL;
    if (data == MAP_FAILED) return Fail("mmap", source);
    size_t size = (size_t)st.st_size;

    Mark mark = Begin();
    int out = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    End(CREATE, mark);
    if (out < 0) return Fail("create", temp);
    mark = Begin();
    for (size_t done = 0; done < size;) {
        size_t count = size - done;
        if (piece && count > piece) count = piece;
        ssize_t n = write(out, data + done, count);
        if (n <= 0) return Fail("write", temp);
        done += (size_t)n;
    }
    End(WRITE, mark);
    mark = Begin();
    if (fsync(out) != 0) return Fail("fsync", temp);
    End(FLUSH, mark);
    mark = Begin();
    if (close(out) != 0) return Fail("close", temp);
    End(CLOSE, mark);
    mark = Begin();
    if (rename(temp, target) != 0) return Fail("rename", target);
    End(MOVE, mark);
    if (data) munmap((void*)data, size);
    close(in);
    return 0;
}

int main(int argc, char** argv) {
    size_t piece = 0;
    int report = 0, i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--piece") == 0 && i + 1 < argc) {
            piece = strtoull(argv[++i], NULL, 0);
        } else if (strcmp(argv[i], "--report") == 0) {
            report = 1;
        } else {
            break;
        }
    }
    if (argc - i < 2) {
        fprintf(stderr, "usage: durable_write [--piece BYTES] [--report] TARGET_DIR SOURCE_FILE...\n");
        return 2;
    }
    for (int f = i + 1; f < argc; ++f) {
        if (CopyOne(argv[i], argv[f], piece) != 0) return 1;
    }
    if (report) {
        double all = 0, cpu = 0;
        printf("{\"way\": \"native\", \"size\": %zu, \"files\": %d", piece, argc - i - 1);
        for (int s = 0; s < STEPS; ++s) {
            printf(", \"%s\": %.6f, \"%s_cpu\": %.6f", kStepNames[s], totals[s], kStepNames[s], totals[STEPS + s]);
            all += totals[s];
            cpu += totals[STEPS + s];
        }
        printf(", \"total\": %.6f, \"total_cpu\": %.6f}\n", all, cpu);
    }
    return 0;
}
