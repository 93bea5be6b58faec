// The many-files reference of bench/run: copies files into a folder as durably as the installer
// writes them, one at a time: a temporary file beside the target, written, fsync'ed, closed and
// renamed over the target.
// Usage: durable_write TARGET_DIR SOURCE_FILE...
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char* what, const char* path) {
    fprintf(stderr, "durable_write: %s %s: %s\n", what, path, strerror(errno));
    return 1;
}

static int copy_one(const char* target_dir, const char* source) {
    char name[4096], temp[4096], target[4096];
    snprintf(name, sizeof name, "%s", source);
    const char* base = basename(name);
    snprintf(target, sizeof target, "%s/%s", target_dir, base);
    snprintf(temp, sizeof temp, "%s/%s.tmp", target_dir, base);

    int in = open(source, O_RDONLY);
    if (in < 0) return fail("open", source);
    struct stat st;
    if (fstat(in, &st) != 0) return fail("stat", source);
    void* data = st.st_size ? mmap(NULL, st.st_size, PROT_READ, MAP_PRIVATE, in, 0) : NULL;
    if (data == MAP_FAILED) return fail("mmap", source);
    int out = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) return fail("create", temp);
    for (off_t done = 0; done < st.st_size;) {
        ssize_t n = write(out, (const char*)data + done, st.st_size - done);
        if (n <= 0) return fail("write", temp);
        done += n;
    }
    if (fsync(out) != 0) return fail("fsync", temp);
    if (close(out) != 0) return fail("close", temp);
    if (rename(temp, target) != 0) return fail("rename", target);
    if (data) munmap(data, st.st_size);
    close(in);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: durable_write TARGET_DIR SOURCE_FILE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (copy_one(argv[1], argv[i]) != 0) return 1;
    }
    return 0;
}
