/* Fills an NTFS image made by mkntfs from a manifest, through libntfs-3g
 * (no mount needed), and writes what it made: one line per name of every
 * file and folder it left in use.
 *
 *   generar_ntfs IMAGE MANIFEST EXPECTED
 *
 * Manifest lines, fields separated by tabs, paths from the root with "/":
 *   d PATH                 folder
 *   C PATH                 folder whose new files are compressed
 *   f PATH SIZE [sparse]   file of SIZE bytes (sparse: a hole, one byte at the end)
 *   m FOLDER COUNT SIZE    COUNT files f000000.. of SIZE bytes
 *   l PATH EXISTING        hard link
 *   n PATH SHORTNAME       DOS name of an existing file
 *   s PATH STREAM SIZE     named data stream
 *   j PATH TARGET          junction (folder with a mount-point reparse point)
 *   t PATH MTIME CTIME     times, Unix seconds
 *   x PATH                 delete
 * Expected lines: record, parent, directory (0/1), size, allocated,
 * attributes, modified, created, name (tab-separated).
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <ntfs-3g/types.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/reparse.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>

static ntfs_volume *vol;

static void die(const char *what, const char *path) {
  fprintf(stderr, "generar_ntfs: %s %s: %s\n", what, path ? path : "", strerror(errno));
  exit(1);
}

static ntfs_inode *open_path(const char *path) {
  ntfs_inode *ni = ntfs_pathname_to_inode(vol, NULL, path);
  if (!ni) die("no existe", path);
  return ni;
}

/* Splits "a/b/c" into parent "a/b" (or "/") and name "c". */
static void split(const char *path, char *parent, const char **name) {
  const char *slash = strrchr(path, '/');
  if (!slash) {
    strcpy(parent, "/");
    *name = path;
  } else {
    memcpy(parent, path, slash - path);
    parent[slash - path] = 0;
    if (!parent[0]) strcpy(parent, "/");
    *name = slash + 1;
  }
}

static int to_ucs(const char *s, ntfschar **out) {
  *out = NULL;
  int n = ntfs_mbstoucs(s, out);
  if (n < 0) die("nombre", s);
  return n;
}

static void write_data(ntfs_inode *ni, ntfschar *stream, int stream_len, long long size, int sparse) {
  ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, stream ? stream : AT_UNNAMED, stream_len);
  if (!na) die("abrir datos", "");
  if (size > 0) {
    if (sparse) {
      if (ntfs_attr_truncate(na, size - 1)) die("truncar", "");
      char b = 1;
      if (ntfs_attr_pwrite(na, size - 1, 1, &b) != 1) die("escribir", "");
    } else {
      static char buf[1 << 16];
      long long done = 0;
      while (done < size) {
        long long n = size - done < (long long)sizeof buf ? size - done : (long long)sizeof buf;
        for (long long i = 0; i < n; i++) buf[i] = (char)((done + i) % 7 == 0 ? 0 : 'a' + (done + i) % 26);
        if (ntfs_attr_pwrite(na, done, n, buf) != n) die("escribir", "");
        done += n;
      }
    }
  }
  ntfs_attr_close(na);
}

static ntfs_inode *create(const char *path, mode_t type) {
  char parent[4096];
  const char *name;
  split(path, parent, &name);
  ntfs_inode *dir = open_path(parent);
  ntfschar *u;
  int n = to_ucs(name, &u);
  ntfs_inode *ni = ntfs_create(dir, const_cpu_to_le32(0), u, (u8)n, type);
  if (!ni) die("crear", path);
  free(u);
  ntfs_inode_close(dir);
  return ni;
}

static void junction(const char *path, const char *target) {
  ntfs_inode *ni = create(path, S_IFDIR);
  char sub[1024], print[1024];
  snprintf(sub, sizeof sub, "\\??\\C:\\%s", target);
  snprintf(print, sizeof print, "C:\\%s", target);
  ntfschar *us, *up;
  int ls = to_ucs(sub, &us), lp = to_ucs(print, &up);
  char buf[4096];
  memset(buf, 0, sizeof buf);
  int path_bytes = 2 * (ls + 1 + lp + 1);
  int data_len = 8 + path_bytes;
  *(le32 *)buf = cpu_to_le32(0xA0000003);
  *(le16 *)(buf + 4) = cpu_to_le16(data_len);
  *(le16 *)(buf + 8) = cpu_to_le16(0);
  *(le16 *)(buf + 10) = cpu_to_le16(2 * ls);
  *(le16 *)(buf + 12) = cpu_to_le16(2 * (ls + 1));
  *(le16 *)(buf + 14) = cpu_to_le16(2 * lp);
  memcpy(buf + 16, us, 2 * ls);
  memcpy(buf + 16 + 2 * (ls + 1), up, 2 * lp);
  if (ntfs_set_ntfs_reparse_data(ni, buf, 8 + data_len, 0)) die("reparse", path);
  free(us);
  free(up);
  ntfs_inode_close(ni);
}

static void set_times(const char *path, long long mtime, long long ctime) {
  ntfs_inode *ni = open_path(path);
  le64 t[4];
  long long base = 116444736000000000LL;
  t[0] = cpu_to_le64(ctime * 10000000LL + base);
  t[1] = cpu_to_le64(mtime * 10000000LL + base);
  t[2] = t[1];
  t[3] = t[1];
  if (ntfs_inode_set_times(ni, (const char *)t, sizeof t, 0)) die("tiempos", path);
  ntfs_inode_close(ni);
}

/* Every path made and not deleted, in order, for the expected listing. */
static char **paths;
static size_t npaths, cap;
static void remember(const char *p) {
  if (npaths == cap) {
    cap = cap ? cap * 2 : 1024;
    paths = realloc(paths, cap * sizeof *paths);
  }
  paths[npaths++] = strdup(p);
}
static void forget(const char *p) {
  for (size_t i = 0; i < npaths; i++)
    if (paths[i] && strcmp(paths[i], p) == 0) {
      free(paths[i]);
      paths[i] = NULL;
    }
}

static unsigned long long unix_of(ntfs_time t) {
  long long v = (long long)sle64_to_cpu(t) / 10000000LL - 11644473600LL;
  return v < 0 ? 0 : (unsigned long long)v;
}

static void expected(FILE *out) {
  for (size_t i = 0; i < npaths; i++) {
    if (!paths[i]) continue;
    char parent[4096];
    const char *name;
    split(paths[i], parent, &name);
    ntfs_inode *ni = open_path(paths[i]);
    ntfs_inode *dir = open_path(parent);
    int is_dir = (ni->mrec->flags & MFT_RECORD_IS_DIRECTORY) != 0;
    long long size = 0, alloc = 0;
    if (!is_dir) {
      ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
      if (na) {
        size = na->data_size;
        if (NAttrNonResident(na))
          alloc = (na->data_flags & (ATTR_COMPRESSION_MASK | ATTR_IS_SPARSE)) ? na->compressed_size
                                                                            : na->allocated_size;
        ntfs_attr_close(na);
      }
    }
    unsigned attrs = le32_to_cpu(ni->flags) | (is_dir ? 0x10 : 0);
    attrs &= ~0x10000000u; /* ntfs-3g's in-memory "has index" flag is not on disk */
    fprintf(out, "%llu\t%llu\t%d\t%lld\t%lld\t%u\t%llu\t%llu\t%s\n", (unsigned long long)ni->mft_no,
            (unsigned long long)dir->mft_no, is_dir, size, alloc, attrs, unix_of(ni->last_data_change_time),
            unix_of(ni->creation_time), name);
    ntfs_inode_close(ni);
    ntfs_inode_close(dir);
  }
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "uso: generar_ntfs IMAGEN MANIFIESTO ESPERADO\n");
    return 2;
  }
  vol = ntfs_mount(argv[1], 0);
  if (!vol) die("montar", argv[1]);
  NVolSetCompression(vol);
  FILE *m = fopen(argv[2], "r");
  if (!m) die("abrir", argv[2]);
  char line[8192];
  while (fgets(line, sizeof line, m)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0] || line[0] == '#') continue;
    char *f[5] = {0};
    int nf = 0;
    for (char *tok = strtok(line, "\t"); tok && nf < 5; tok = strtok(NULL, "\t")) f[nf++] = tok;
    char op = f[0][0];
    if (nf < 2) continue;
    if (op == 'd' || op == 'C') {
      ntfs_inode *ni = create(f[1], S_IFDIR);
      if (op == 'C') {
        ni->flags |= FILE_ATTR_COMPRESSED;
        ntfs_inode_mark_dirty(ni);
      }
      ntfs_inode_close(ni);
      remember(f[1]);
    } else if (op == 'f') {
      ntfs_inode *ni = create(f[1], S_IFREG);
      write_data(ni, NULL, 0, atoll(f[2]), nf > 3 && strcmp(f[3], "sparse") == 0);
      ntfs_inode_close(ni);
      remember(f[1]);
    } else if (op == 'm') {
      long n = atol(f[2]);
      for (long i = 0; i < n; i++) {
        char p[4096];
        snprintf(p, sizeof p, "%s/f%06ld", f[1], i);
        ntfs_inode *ni = create(p, S_IFREG);
        if (atoll(f[3]) > 0) write_data(ni, NULL, 0, atoll(f[3]), 0);
        ntfs_inode_close(ni);
        remember(p);
      }
    } else if (op == 'l') {
      char parent[4096];
      const char *name;
      split(f[1], parent, &name);
      ntfs_inode *ni = open_path(f[2]);
      ntfs_inode *dir = open_path(parent);
      ntfschar *u;
      int n = to_ucs(name, &u);
      if (ntfs_link(ni, dir, u, (u8)n)) die("enlazar", f[1]);
      free(u);
      ntfs_inode_close(ni);
      ntfs_inode_close(dir);
      remember(f[1]);
    } else if (op == 'n') {
      char parent[4096];
      const char *name;
      split(f[1], parent, &name);
      ntfs_inode *ni = open_path(f[1]);
      ntfs_inode *dir = open_path(parent);
      /* Closes both inodes. */
      if (ntfs_set_ntfs_dos_name(ni, dir, f[2], strlen(f[2]), 0)) die("nombre corto", f[1]);
    } else if (op == 's') {
      ntfs_inode *ni = open_path(f[1]);
      ntfschar *u;
      int n = to_ucs(f[2], &u);
      if (ntfs_attr_add(ni, AT_DATA, u, n, NULL, 0)) die("flujo", f[1]);
      write_data(ni, u, n, atoll(f[3]), 0);
      free(u);
      ntfs_inode_close(ni);
    } else if (op == 'j') {
      junction(f[1], f[2]);
      remember(f[1]);
    } else if (op == 't') {
      set_times(f[1], atoll(f[2]), atoll(f[3]));
    } else if (op == 'x') {
      char parent[4096];
      const char *name;
      split(f[1], parent, &name);
      ntfs_inode *ni = open_path(f[1]);
      ntfs_inode *dir = open_path(parent);
      ntfschar *u;
      int n = to_ucs(name, &u);
      /* Closes both inodes. */
      if (ntfs_delete(vol, f[1], ni, dir, u, (u8)n)) die("borrar", f[1]);
      free(u);
      forget(f[1]);
    }
  }
  fclose(m);
  FILE *out = fopen(argv[3], "w");
  if (!out) die("abrir", argv[3]);
  expected(out);
  fclose(out);
  if (ntfs_umount(vol, FALSE)) die("desmontar", argv[1]);
  return 0;
}
