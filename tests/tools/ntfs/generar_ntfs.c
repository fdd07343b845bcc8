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
 *   m FOLDER COUNT SIZE [PREFIX]  COUNT files PREFIXf000000.. of SIZE bytes
 *   l PATH EXISTING        hard link
 *   n PATH SHORTNAME       DOS name of an existing file
 *   s PATH STREAM SIZE     named data stream
 *   j PATH TARGET          junction (folder with a mount-point reparse point)
 *   t PATH MTIME CTIME     times, Unix seconds
 *   x PATH                 delete
 *   F FOLDER SIZE          fill the free space with files of SIZE bytes (then
 *                          one-cluster files), then delete every other one:
 *                          what grows later (the $MFT) lands in the holes
 *   S PATH TARGET          file symbolic link (a symlink reparse point)
 *   U ID HOLE              change journal $Extend/$UsnJrnl as Windows lays it
 *                          out: $Max (resident, 32 bytes, journal id ID) and a
 *                          sparse $J whose first HOLE bytes were trimmed away
 * Once the volume has a journal (made now or before), every change the
 * manifest makes is written to $J as a USN_RECORD_V2, one record per change.
 *
 *   generar_ntfs --registros IMAGE OUT
 *
 * writes the file table as ntfs-3g reads it, one line per record: number,
 * in use, base record reference (64 bits), sequence, directory, parent, digest of the record's
 * bytes, first name that is not the DOS one (tab-separated).
 * Expected lines: record, parent, directory (0/1), size, allocated,
 * attributes, modified, created, name (tab-separated).
 */
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <ntfs-3g/types.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/mft.h>
#include <ntfs-3g/reparse.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>

static ntfs_volume* vol;

static void die(const char* what, const char* path) {
  fprintf(stderr, "generar_ntfs: %s %s: %s\n", what, path ? path : "", strerror(errno));
  exit(1);
}

static ntfs_inode* open_path(const char* path) {
  ntfs_inode* ni = ntfs_pathname_to_inode(vol, NULL, path);
  if (!ni) die("no existe", path);
  return ni;
}

static int to_ucs(const char* s, ntfschar** out);

/* The change journal's $J while the volume has one. */
static ntfs_inode* jrnl_ni;
static ntfs_attr* jrnl_na;
static long long jrnl_time = 132000000000000000LL; /* 2019, one second more per record */

static u64 ref_of(ntfs_inode* ni) { return MK_MREF(ni->mft_no, le16_to_cpu(ni->mrec->sequence_number)); }

/* One USN_RECORD_V2 at the end of $J; a record never crosses a 4 KiB page,
 * the rest of the page is left as zeros. */
static void usn(u64 ref, u64 parent, u32 reason, u32 attrs, const char* name) {
  if (!jrnl_na) return;
  ntfschar* u = NULL;
  int n = ntfs_mbstoucs(name, &u);
  if (n < 0) die("nombre", name);
  int len = (60 + 2 * n + 7) & ~7;
  s64 pos = (jrnl_na->data_size + 7) & ~7LL;
  if (pos / 4096 != (pos + len - 1) / 4096) pos = (pos / 4096 + 1) * 4096;
  char buf[1024];
  memset(buf, 0, sizeof buf);
  *(le32*)buf = cpu_to_le32(len);
  *(le16*)(buf + 4) = cpu_to_le16(2);
  *(le64*)(buf + 8) = cpu_to_le64(ref);
  *(le64*)(buf + 16) = cpu_to_le64(parent);
  *(le64*)(buf + 24) = cpu_to_le64(pos);
  jrnl_time += 10000000LL;
  *(le64*)(buf + 32) = cpu_to_le64(jrnl_time);
  *(le32*)(buf + 40) = cpu_to_le32(reason);
  *(le32*)(buf + 52) = cpu_to_le32(attrs);
  *(le16*)(buf + 56) = cpu_to_le16(2 * n);
  *(le16*)(buf + 58) = cpu_to_le16(60);
  memcpy(buf + 60, u, 2 * n);
  free(u);
  if (ntfs_attr_pwrite(jrnl_na, pos, len, buf) != len) die("escribir $J", name);
}

static ntfschar NAME_J[] = {const_cpu_to_le16('$'), const_cpu_to_le16('J')};
static ntfschar NAME_MAX[] = {const_cpu_to_le16('$'), const_cpu_to_le16('M'), const_cpu_to_le16('a'),
                              const_cpu_to_le16('x')};

static void open_journal(void) {
  jrnl_ni = ntfs_pathname_to_inode(vol, NULL, "/$Extend/$UsnJrnl");
  if (!jrnl_ni) return;
  jrnl_na = ntfs_attr_open(jrnl_ni, AT_DATA, NAME_J, 2);
  if (!jrnl_na) die("abrir $J", "");
}

static void make_journal(unsigned long long id, long long hole) {
  ntfs_inode* ext = ntfs_inode_open(vol, FILE_Extend);
  if (!ext) die("abrir", "$Extend");
  ntfschar* u;
  int n = to_ucs("$UsnJrnl", &u);
  ntfs_inode* ni = ntfs_create(ext, const_cpu_to_le32(0), u, (u8)n, S_IFREG);
  if (!ni) die("crear", "$UsnJrnl");
  free(u);
  ntfs_attr_remove(ni, AT_DATA, AT_UNNAMED, 0);
  le64 max[4];
  max[0] = cpu_to_le64(32ULL << 20);              /* MaximumSize */
  max[1] = cpu_to_le64(8ULL << 20);               /* AllocationDelta */
  max[2] = cpu_to_le64(id);                       /* UsnJournalID */
  max[3] = cpu_to_le64((unsigned long long)hole); /* LowestValidUsn */
  /* $J before $Max, as Windows adds them (readers take the first as the file's data). */
  if (ntfs_attr_add(ni, AT_DATA, NAME_J, 2, NULL, 0)) die("crear", "$J");
  if (ntfs_attr_add(ni, AT_DATA, NAME_MAX, 4, (u8*)max, sizeof max)) die("crear", "$Max");
  ni->flags |= FILE_ATTR_HIDDEN | FILE_ATTR_SYSTEM;
  ntfs_inode_mark_dirty(ni);
  ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, NAME_J, 2);
  if (!na) die("abrir $J", "");
  if (hole > 0 && ntfs_attr_truncate(na, hole)) die("truncar $J", "");
  ntfs_attr_close(na);
  ntfs_inode_close(ni);
  ntfs_inode_close(ext);
  open_journal();
}

/* Splits "a/b/c" into parent "a/b" (or "/") and name "c". */
static void split(const char* path, char* parent, const char** name) {
  const char* slash = strrchr(path, '/');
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

static int to_ucs(const char* s, ntfschar** out) {
  *out = NULL;
  int n = ntfs_mbstoucs(s, out);
  if (n < 0) die("nombre", s);
  return n;
}

static void write_data(ntfs_inode* ni, ntfschar* stream, int stream_len, long long size, int sparse) {
  ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, stream ? stream : AT_UNNAMED, stream_len);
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

/* Like write_data, without dying: 0 when every byte was written. */
static int try_write(ntfs_inode* ni, long long size) {
  ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
  if (!na) return -1;
  static char buf[1 << 16];
  memset(buf, 'q', sizeof buf);
  long long done = 0;
  int rc = 0;
  while (done < size) {
    long long n = size - done < (long long)sizeof buf ? size - done : (long long)sizeof buf;
    if (ntfs_attr_pwrite(na, done, n, buf) != n) {
      rc = -1;
      break;
    }
    done += n;
  }
  ntfs_attr_close(na);
  return rc;
}

static ntfs_inode* create(const char* path, mode_t type) {
  char parent[4096];
  const char* name;
  split(path, parent, &name);
  ntfs_inode* dir = open_path(parent);
  ntfschar* u;
  int n = to_ucs(name, &u);
  ntfs_inode* ni = ntfs_create(dir, const_cpu_to_le32(0), u, (u8)n, type);
  if (!ni) die("crear", path);
  free(u);
  usn(ref_of(ni), ref_of(dir), 0x80000100, le32_to_cpu(ni->flags), name);
  ntfs_inode_close(dir);
  return ni;
}

static void junction(const char* path, const char* target) {
  ntfs_inode* ni = create(path, S_IFDIR);
  char sub[1024], print[1024];
  snprintf(sub, sizeof sub, "\\??\\C:\\%s", target);
  snprintf(print, sizeof print, "C:\\%s", target);
  ntfschar *us, *up;
  int ls = to_ucs(sub, &us), lp = to_ucs(print, &up);
  char buf[4096];
  memset(buf, 0, sizeof buf);
  int path_bytes = 2 * (ls + 1 + lp + 1);
  int data_len = 8 + path_bytes;
  *(le32*)buf = cpu_to_le32(0xA0000003);
  *(le16*)(buf + 4) = cpu_to_le16(data_len);
  *(le16*)(buf + 8) = cpu_to_le16(0);
  *(le16*)(buf + 10) = cpu_to_le16(2 * ls);
  *(le16*)(buf + 12) = cpu_to_le16(2 * (ls + 1));
  *(le16*)(buf + 14) = cpu_to_le16(2 * lp);
  memcpy(buf + 16, us, 2 * ls);
  memcpy(buf + 16 + 2 * (ls + 1), up, 2 * lp);
  if (ntfs_set_ntfs_reparse_data(ni, buf, 8 + data_len, 0)) die("reparse", path);
  free(us);
  free(up);
  ntfs_inode_close(ni);
}

/* A file whose reparse point is a symbolic link (tag 0xA000000C) to a
 * relative target, as Windows makes one for "mklink". */
static void symlink_file(const char* path, const char* target) {
  ntfs_inode* ni = create(path, S_IFREG);
  ntfschar* ut;
  int lt = to_ucs(target, &ut);
  char buf[4096];
  memset(buf, 0, sizeof buf);
  int data_len = 12 + 2 * (2 * lt);
  *(le32*)buf = cpu_to_le32(0xA000000C);
  *(le16*)(buf + 4) = cpu_to_le16(data_len);
  *(le16*)(buf + 8) = cpu_to_le16(0); /* substitute name */
  *(le16*)(buf + 10) = cpu_to_le16(2 * lt);
  *(le16*)(buf + 12) = cpu_to_le16(2 * lt); /* print name */
  *(le16*)(buf + 14) = cpu_to_le16(2 * lt);
  *(le32*)(buf + 16) = cpu_to_le32(1); /* relative */
  memcpy(buf + 20, ut, 2 * lt);
  memcpy(buf + 20 + 2 * lt, ut, 2 * lt);
  if (ntfs_set_ntfs_reparse_data(ni, buf, 8 + data_len, 0)) die("reparse", path);
  free(ut);
  ntfs_inode_close(ni);
}

static void set_times(const char* path, long long mtime, long long ctime) {
  ntfs_inode* ni = open_path(path);
  le64 t[4];
  long long base = 116444736000000000LL;
  t[0] = cpu_to_le64(ctime * 10000000LL + base);
  t[1] = cpu_to_le64(mtime * 10000000LL + base);
  t[2] = t[1];
  t[3] = t[1];
  if (ntfs_inode_set_times(ni, (const char*)t, sizeof t, 0)) die("tiempos", path);
  char parent[4096];
  const char* name;
  split(path, parent, &name);
  ntfs_inode* dir = open_path(parent);
  usn(ref_of(ni), ref_of(dir), 0x80008000, le32_to_cpu(ni->flags), name);
  ntfs_inode_close(dir);
  ntfs_inode_close(ni);
}

/* Every path made and not deleted, in order, for the expected listing. */
static char** paths;
static size_t npaths, cap;
static void remember(const char* p) {
  if (npaths == cap) {
    cap = cap ? cap * 2 : 1024;
    paths = realloc(paths, cap * sizeof *paths);
  }
  paths[npaths++] = strdup(p);
}
static void forget(const char* p) {
  for (size_t i = 0; i < npaths; i++)
    if (paths[i] && strcmp(paths[i], p) == 0) {
      free(paths[i]);
      paths[i] = NULL;
    }
}

static void delete_path(const char* path) {
  char parent[4096];
  const char* name;
  split(path, parent, &name);
  ntfs_inode* ni = open_path(path);
  ntfs_inode* dir = open_path(parent);
  ntfschar* u;
  int n = to_ucs(name, &u);
  u64 ref = ref_of(ni), parent_ref = ref_of(dir);
  u32 attrs = le32_to_cpu(ni->flags);
  /* Removing one name of several is a link change; only the last one deletes the file. */
  u32 reason = le16_to_cpu(ni->mrec->link_count) > 1 ? 0x80010000 : 0x80000200;
  /* Closes both inodes. */
  if (ntfs_delete(vol, path, ni, dir, u, (u8)n)) die("borrar", path);
  free(u);
  usn(ref, parent_ref, reason, attrs, name);
  forget(path);
}

/* Files of `size` bytes until the volume is full, then one-cluster files for
 * the rest; every other file of the first kind is then deleted. */
static void fill_and_punch(const char* folder, long long size) {
  long long sizes[2] = {size, vol->cluster_size};
  long made[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    for (;;) {
      char p[4096];
      snprintf(p, sizeof p, "%s/%c%06ld", folder, k ? 'r' : 'h', made[k]);
      char parent[4096];
      const char* name;
      split(p, parent, &name);
      ntfs_inode* dir = open_path(parent);
      ntfschar* u;
      int n = to_ucs(name, &u);
      ntfs_inode* ni = ntfs_create(dir, const_cpu_to_le32(0), u, (u8)n, S_IFREG);
      free(u);
      ntfs_inode_close(dir);
      if (!ni) break;
      int rc = try_write(ni, sizes[k]);
      ntfs_inode_close(ni);
      remember(p);
      if (rc) {
        delete_path(p);
        break;
      }
      made[k]++;
    }
  }
  for (long i = 0; i < made[0]; i += 2) {
    char p[4096];
    snprintf(p, sizeof p, "%s/h%06ld", folder, i);
    delete_path(p);
  }
}

static unsigned long long unix_of(ntfs_time t) {
  long long v = (long long)sle64_to_cpu(t) / 10000000LL - 11644473600LL;
  return v < 0 ? 0 : (unsigned long long)v;
}

static void expected(FILE* out) {
  for (size_t i = 0; i < npaths; i++) {
    if (!paths[i]) continue;
    char parent[4096];
    const char* name;
    split(paths[i], parent, &name);
    ntfs_inode* ni = open_path(paths[i]);
    ntfs_inode* dir = open_path(parent);
    int is_dir = (ni->mrec->flags & MFT_RECORD_IS_DIRECTORY) != 0;
    long long size = 0, alloc = 0;
    if (!is_dir) {
      ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
      if (na) {
        size = na->data_size;
        if (NAttrNonResident(na))
          alloc =
              (na->data_flags & (ATTR_COMPRESSION_MASK | ATTR_IS_SPARSE)) ? na->compressed_size : na->allocated_size;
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

/* The file table as ntfs-3g reads it, through the $MFT runlist it builds
 * itself from every extent of the $MFT's attribute list. */
static int dump_records(const char* image, const char* out_path) {
  vol = ntfs_mount(image, NTFS_MNT_RDONLY);
  if (!vol) die("montar", image);
  FILE* out = fopen(out_path, "w");
  if (!out) die("abrir", out_path);
  s64 n = vol->mft_na->initialized_size >> vol->mft_record_size_bits;
  MFT_RECORD* m = malloc(vol->mft_record_size);
  for (s64 i = 0; i < n; i++) {
    if (ntfs_mft_record_read(vol, MK_MREF(i, 0), m)) {
      fprintf(out, "%lld\tilegible\n", (long long)i);
      continue;
    }
    unsigned long long h = 1469598103934665603ULL; /* FNV-1a */
    for (u32 k = 0; k < vol->mft_record_size; k++) h = (h ^ ((unsigned char*)m)[k]) * 1099511628211ULL;
    int magic = ntfs_is_file_record(m->magic);
    int in_use = magic && (m->flags & MFT_RECORD_IN_USE);
    /* In full: the $MFT's extension records name record 0 with sequence 1. */
    unsigned long long base = le64_to_cpu(m->base_mft_record);
    unsigned long long parent = 0;
    char* name = NULL;
    if (in_use && base == 0) {
      ntfs_inode* ni = ntfs_inode_open(vol, i);
      if (ni) {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, NULL);
        while (ctx && !ntfs_attr_lookup(AT_FILE_NAME, AT_UNNAMED, 0, CASE_SENSITIVE, 0, NULL, 0, ctx)) {
          FILE_NAME_ATTR* fn = (FILE_NAME_ATTR*)((u8*)ctx->attr + le16_to_cpu(ctx->attr->value_offset));
          if (fn->file_name_type == FILE_NAME_DOS) continue;
          parent = MREF_LE(fn->parent_directory);
          ntfschar* texto = (ntfschar*)((u8*)fn + offsetof(FILE_NAME_ATTR, file_name));
          ntfs_ucstombs(texto, fn->file_name_length, &name, 0);
          break;
        }
        if (ctx) ntfs_attr_put_search_ctx(ctx);
        ntfs_inode_close(ni);
      }
    }
    fprintf(out, "%lld\t%d\t%llu\t%u\t%d\t%llu\t%016llx\t%s\n", (long long)i, in_use, base,
            (unsigned)le16_to_cpu(m->sequence_number), magic && (m->flags & MFT_RECORD_IS_DIRECTORY) ? 1 : 0, parent, h,
            name ? name : "");
    free(name);
  }
  free(m);
  fclose(out);
  ntfs_umount(vol, FALSE);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--registros") == 0) return dump_records(argv[2], argv[3]);
  if (argc != 4) {
    fprintf(stderr, "uso: generar_ntfs IMAGEN MANIFIESTO ESPERADO | --registros IMAGEN SALIDA\n");
    return 2;
  }
  vol = ntfs_mount(argv[1], 0);
  if (!vol) die("montar", argv[1]);
  NVolSetCompression(vol);
  open_journal();
  FILE* m = fopen(argv[2], "r");
  if (!m) die("abrir", argv[2]);
  char line[8192];
  while (fgets(line, sizeof line, m)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0] || line[0] == '#') continue;
    char* f[5] = {0};
    int nf = 0;
    for (char* tok = strtok(line, "\t"); tok && nf < 5; tok = strtok(NULL, "\t")) f[nf++] = tok;
    char op = f[0][0];
    if (nf < 2) continue;
    if (op == 'd' || op == 'C') {
      ntfs_inode* ni = create(f[1], S_IFDIR);
      if (op == 'C') {
        ni->flags |= FILE_ATTR_COMPRESSED;
        ntfs_inode_mark_dirty(ni);
      }
      ntfs_inode_close(ni);
      remember(f[1]);
    } else if (op == 'f') {
      ntfs_inode* ni = create(f[1], S_IFREG);
      write_data(ni, NULL, 0, atoll(f[2]), nf > 3 && strcmp(f[3], "sparse") == 0);
      if (atoll(f[2]) > 0) {
        char parent[4096];
        const char* name;
        split(f[1], parent, &name);
        ntfs_inode* dir = open_path(parent);
        usn(ref_of(ni), ref_of(dir), 0x80000002, le32_to_cpu(ni->flags), name);
        ntfs_inode_close(dir);
      }
      ntfs_inode_close(ni);
      remember(f[1]);
    } else if (op == 'm') {
      long n = atol(f[2]);
      for (long i = 0; i < n; i++) {
        char p[4096];
        snprintf(p, sizeof p, "%s/%sf%06ld", f[1], nf > 4 ? f[4] : "", i);
        ntfs_inode* ni = create(p, S_IFREG);
        if (atoll(f[3]) > 0) write_data(ni, NULL, 0, atoll(f[3]), 0);
        ntfs_inode_close(ni);
        remember(p);
      }
    } else if (op == 'l') {
      char parent[4096];
      const char* name;
      split(f[1], parent, &name);
      ntfs_inode* ni = open_path(f[2]);
      ntfs_inode* dir = open_path(parent);
      ntfschar* u;
      int n = to_ucs(name, &u);
      if (ntfs_link(ni, dir, u, (u8)n)) die("enlazar", f[1]);
      free(u);
      usn(ref_of(ni), ref_of(dir), 0x80010000, le32_to_cpu(ni->flags), name);
      ntfs_inode_close(ni);
      ntfs_inode_close(dir);
      remember(f[1]);
    } else if (op == 'n') {
      char parent[4096];
      const char* name;
      split(f[1], parent, &name);
      ntfs_inode* ni = open_path(f[1]);
      ntfs_inode* dir = open_path(parent);
      /* Closes both inodes. */
      if (ntfs_set_ntfs_dos_name(ni, dir, f[2], strlen(f[2]), 0)) die("nombre corto", f[1]);
    } else if (op == 's') {
      ntfs_inode* ni = open_path(f[1]);
      ntfschar* u;
      int n = to_ucs(f[2], &u);
      if (ntfs_attr_add(ni, AT_DATA, u, n, NULL, 0)) die("flujo", f[1]);
      write_data(ni, u, n, atoll(f[3]), 0);
      free(u);
      usn(ref_of(ni), 0, 0x80200020, le32_to_cpu(ni->flags), f[1]);
      ntfs_inode_close(ni);
    } else if (op == 'j') {
      junction(f[1], f[2]);
      remember(f[1]);
    } else if (op == 't') {
      set_times(f[1], atoll(f[2]), atoll(f[3]));
    } else if (op == 'x') {
      delete_path(f[1]);
    } else if (op == 'F' && nf > 2) {
      fill_and_punch(f[1], atoll(f[2]));
    } else if (op == 'S' && nf > 2) {
      symlink_file(f[1], f[2]);
      remember(f[1]);
    } else if (op == 'U' && nf > 2) {
      make_journal(strtoull(f[1], NULL, 0), atoll(f[2]));
    }
  }
  fclose(m);
  FILE* out = fopen(argv[3], "w");
  if (!out) die("abrir", argv[3]);
  expected(out);
  fclose(out);
  if (jrnl_na) ntfs_attr_close(jrnl_na);
  if (jrnl_ni) ntfs_inode_close(jrnl_ni);
  if (ntfs_umount(vol, FALSE)) die("desmontar", argv[1]);
  return 0;
}
