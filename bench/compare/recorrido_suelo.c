/* The floor of the size walk's benchmark: the kernel calls the walk makes
   for each entry and folder, on one thread, with nothing else done.
     recorrido_suelo CARPETA statx       getdents64 and one statx an entry
                                         (relative to the folder), as du pays
     recorrido_suelo CARPETA atributos   and one listxattrat an entry, as the
                                         walk reads the stored attributes
   Prints the entries seen and how many hold any attribute. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define TAM_LISTADO 65536
#define SYS_LISTXATTRAT 465

static int atributos;
static long entradas, con_atributos;

struct entrada {
  uint64_t ino;
  int64_t off;
  unsigned short largo;
  unsigned char tipo;
  char nombre[];
};

static void recorrer(const char* ruta) {
  int fd = open(ruta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  char* buf = malloc(TAM_LISTADO);
  long n;
  while (buf && (n = syscall(SYS_getdents64, fd, buf, TAM_LISTADO)) > 0) {
    for (long o = 0; o < n;) {
      struct entrada* e = (struct entrada*)(buf + o);
      o += e->largo;
      if (!strcmp(e->nombre, ".") || !strcmp(e->nombre, "..")) continue;
      struct statx sx;
      if (statx(fd, e->nombre, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME, &sx) != 0)
        continue;
      ++entradas;
      if (atributos) {
        char lista[512];
        if (syscall(SYS_LISTXATTRAT, fd, e->nombre, AT_SYMLINK_NOFOLLOW, lista, sizeof lista - 1) > 0) ++con_atributos;
      }
      if (S_ISDIR(sx.stx_mode)) {
        char hija[4096];
        if (snprintf(hija, sizeof hija, "%s/%s", ruta, e->nombre) < (int)sizeof hija) recorrer(hija);
      }
    }
  }
  free(buf);
  close(fd);
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[2], "statx") && strcmp(argv[2], "atributos"))) {
    fprintf(stderr, "uso: recorrido_suelo CARPETA statx|atributos\n");
    return 2;
  }
  atributos = !strcmp(argv[2], "atributos");
  recorrer(argv[1]);
  printf("entradas %ld con atributos %ld\n", entradas, con_atributos);
  return entradas ? 0 : 1;
}
