/* The floor of the table-read benchmarks: each run of the $MFT given in a
   file of "offset length" lines, read with pread in 8 MiB requests. */
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(int argc, char** argv) {
  int fd = open(argv[1], O_RDONLY);
  FILE* t = fopen(argv[2], "r");
  static char buf[8 << 20];
  long long desde, largo;
  if (fd < 0 || !t) return 1;
  while (fscanf(t, "%lld %lld", &desde, &largo) == 2) {
    while (largo > 0) {
      ssize_t n = pread(fd, buf, largo < (long long)sizeof buf ? (size_t)largo : sizeof buf, desde);
      if (n <= 0) return 1;
      desde += n;
      largo -= n;
    }
  }
  return 0;
}
