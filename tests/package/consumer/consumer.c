/* A program outside the project that uses the installed library: it names a
 * GLH file and a set, counts the violations of the set and prints both
 * results. Built once through the CMake package and once through pkg-config. */
#include <glhreader.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE.glh SET\n", argv[0]);
        return 2;
    }
    const int opened = init_glh_reading_for_file(argv[1], argv[2]);
    printf("init_glh_reading_for_file: %d\n", opened);
    violation_record record;
    long count = 0;
    while (read_violation(&record) == 1) ++count;
    printf("violations: %ld\n", count);
    reset_glh_reading();
    return opened == 1 ? 0 : 1;
}
