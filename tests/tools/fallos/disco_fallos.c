// disco_fallos IMAGE MOUNTPOINT [RULE]...
// Mounts MOUNTPOINT with one read-only file, "disco", holding IMAGE's bytes,
// read past the page cache so that every read reaches these rules:
//   eio:A-B          every request touching bytes [A, B) fails with EIO
//   grande:A-B       a request touching [A, B) longer than 512 KiB fails (the
//                    kernel sends 1 MiB requests for a 4 MiB direct read since
//                    FUSE's max_pages went to 256, Linux 4.20; 512 KiB pieces read)
//   lento:A-B:MS     every request touching [A, B) waits MS ms first
//   primera:A-B:MS   only the first request touching [A, B) waits
// Stays in the foreground; ends at fusermount3 -u or SIGTERM. With
// DISCO_FALLOS_REGISTRO=path, appends "offset size" of every request there.
#define FUSE_USE_VERSION 35
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum tipo { EIO_, GRANDE, LENTO, PRIMERA };
struct regla {
  enum tipo tipo;
  uint64_t desde, hasta, ms;
  int usada;
};

static struct regla reglas[64];
static int nreglas;
static int fd_imagen = -1;
static uint64_t tam_imagen;
static FILE* registro;

static const char NOMBRE[] = "/disco";

static int parsear(const char* t, struct regla* r) {
  char tipo[16];
  unsigned long long a, b, ms = 0;
  int n = sscanf(t, "%15[a-z]:%llu-%llu:%llu", tipo, &a, &b, &ms);
  if (n < 3 || b <= a) return -1;
  r->desde = a;
  r->hasta = b;
  r->ms = ms;
  r->usada = 0;
  if (!strcmp(tipo, "eio") && n == 3) r->tipo = EIO_;
  else if (!strcmp(tipo, "grande") && n == 3) r->tipo = GRANDE;
  else if (!strcmp(tipo, "lento") && n == 4) r->tipo = LENTO;
  else if (!strcmp(tipo, "primera") && n == 4) r->tipo = PRIMERA;
  else return -1;
  return 0;
}

static void esperar(uint64_t ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

static int f_getattr(const char* ruta, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (!strcmp(ruta, "/")) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(ruta, NOMBRE)) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = (off_t)tam_imagen;
  return 0;
}

static int f_readdir(const char* ruta, void* buf, fuse_fill_dir_t llenar, off_t o, struct fuse_file_info* fi,
                     enum fuse_readdir_flags fl) {
  (void)o;
  (void)fi;
  (void)fl;
  if (strcmp(ruta, "/")) return -ENOENT;
  llenar(buf, ".", NULL, 0, 0);
  llenar(buf, "..", NULL, 0, 0);
  llenar(buf, NOMBRE + 1, NULL, 0, 0);
  return 0;
}

static int f_open(const char* ruta, struct fuse_file_info* fi) {
  if (strcmp(ruta, NOMBRE)) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  fi->direct_io = 1;  // no page cache: each read comes here
  return 0;
}

static int f_read(const char* ruta, char* buf, size_t tam, off_t o, struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(ruta, NOMBRE)) return -ENOENT;
  const uint64_t a = (uint64_t)o, b = a + tam;
  if (registro) {
    fprintf(registro, "%llu %zu\n", (unsigned long long)a, tam);
    fflush(registro);
  }
  for (int i = 0; i < nreglas; ++i) {
    struct regla* r = &reglas[i];
    if (a >= r->hasta || b <= r->desde) continue;
    if (r->tipo == LENTO) esperar(r->ms);
    if (r->tipo == PRIMERA && !r->usada) {
      r->usada = 1;
      esperar(r->ms);
    }
  }
  for (int i = 0; i < nreglas; ++i) {
    struct regla* r = &reglas[i];
    if (a >= r->hasta || b <= r->desde) continue;
    if (r->tipo == EIO_ || (r->tipo == GRANDE && tam > 524288)) return -EIO;
  }
  size_t hecho = 0;
  while (hecho < tam) {
    ssize_t n = pread(fd_imagen, buf + hecho, tam - hecho, o + (off_t)hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    hecho += (size_t)n;
  }
  return (int)hecho;
}

static const struct fuse_operations ops = {
    .getattr = f_getattr,
    .readdir = f_readdir,
    .open = f_open,
    .read = f_read,
};

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "uso: disco_fallos IMAGEN PUNTO [regla]...\n");
    return 2;
  }
  fd_imagen = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd_imagen < 0 || fstat(fd_imagen, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  tam_imagen = (uint64_t)st.st_size;
  for (int i = 3; i < argc; ++i) {
    if (nreglas == 64 || parsear(argv[i], &reglas[nreglas]) != 0) {
      fprintf(stderr, "disco_fallos: regla no válida: %s\n", argv[i]);
      return 2;
    }
    ++nreglas;
  }
  const char* reg = getenv("DISCO_FALLOS_REGISTRO");
  if (reg) registro = fopen(reg, "a");
  // Single-threaded: the rules' state needs no lock and reads stay in order.
  char* fargv[] = {argv[0], argv[2], "-f", "-s", "-o", "ro,fsname=disco_fallos", NULL};
  return fuse_main(6, fargv, &ops, NULL);
}
