// A listing reads the extra attribute bits relative to the listed folder's
// descriptor; where the kernel lacks that call (or a filter refuses it) it
// reads them by full path, and the answer must be the same.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <map>

#include "win/archivos.h"
#include "win/unidad_de_prueba.h"

namespace {

using namespace win;

std::map<std::string, DWORD> atributos_listados(const std::string& carpeta) {
  std::map<std::string, DWORD> r;
  auto h = FindFirstFileExW(carpeta);
  if (!h) return r;
  WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) r[d.cFileName] = d.dwFileAttributes;
  return r;
}

// getxattrat(2) answers `error` in this process from now on.
bool rehusar_getxattrat(int error) {
  constexpr unsigned kGetxattrat = 464;
  sock_filter f[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kGetxattrat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog p{static_cast<unsigned short>(sizeof f / sizeof f[0]), f};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &p) == 0;
}

TEST(ListadoXattr, LosBitsSonLosMismosPorDescriptorYPorRuta) {
  prueba::UnidadDePrueba t;
  t.escribir("oculto.txt", "x");
  t.escribir("normal.txt", "y");
  ::mkdir(t.h("sistema").c_str(), 0777);
  ASSERT_EQ(::symlink("oculto.txt", t.h("enlace").c_str()), 0);
  ASSERT_EQ(::mkfifo(t.h("tubo").c_str(), 0600), 0);
  if (::setxattr(t.h("normal.txt").c_str(), "user.quorvane.prueba", "1", 1, 0) != 0)
    GTEST_SKIP() << "the file system keeps no user xattrs";
  ASSERT_EQ(SetFileAttributesW(t.w("oculto.txt"), kFileAttributeHidden | kFileAttributeOffline | kFileAttributePinned),
            kErrorSuccess);
  ASSERT_EQ(SetFileAttributesW(t.w("sistema"), kFileAttributeSystem | kFileAttributeHidden), kErrorSuccess);
  const std::map<std::string, DWORD> esperado = {
      {"oculto.txt", kFileAttributeHidden | kFileAttributeOffline | kFileAttributePinned},
      {"normal.txt", kFileAttributeNormal},  // another attribute of its own is not ours
      {"sistema", kFileAttributeDirectory | kFileAttributeSystem | kFileAttributeHidden},
      {"enlace", kFileAttributeReparsePoint},  // the target's bits are not the link's
      {"tubo", kFileAttributeDevice},
  };
  EXPECT_EQ(atributos_listados(t.w()), esperado);

  // In a child, so the process-wide switch to the path road stays there.
  for (int error : {ENOSYS, EPERM}) {
    EXPECT_EXIT(
        {
          if (!rehusar_getxattrat(error)) ::_exit(2);
          ::_exit(atributos_listados(t.w()) == esperado ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "getxattrat answering " << error;
  }
}

}  // namespace
