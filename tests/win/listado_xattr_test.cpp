// A listing reads the extra attribute bits and a stored creation time
// relative to the listed folder's descriptor; where the kernel lacks those
// calls (or a filter refuses them) it reads them by full path, and the answer
// must be the same.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comun/orden.h"

#include "win/archivos.h"
#include "win/unidad_de_prueba.h"

namespace {

using namespace win;

std::map<std::string, DWORD> atributos_listados(const std::string& carpeta,
                                                DatosListado datos = DatosListado::completos) {
  std::map<std::string, DWORD> r;
  auto h = FindFirstFileExW(carpeta, datos);
  if (!h) return r;
  WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) r[d.cFileName] = d.dwFileAttributes;
  return r;
}

constexpr unsigned kGetxattrat = 464;
constexpr unsigned kListxattrat = 465;

// The system calls `nrs` get `respuesta` (a SECCOMP_RET_* action) in this
// process from now on.
bool filtrar(std::initializer_list<unsigned> nrs, unsigned respuesta) {
  std::vector<sock_filter> f{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  unsigned resto = static_cast<unsigned>(nrs.size());
  for (unsigned nr : nrs) f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, static_cast<unsigned char>(resto--), 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, respuesta));
  sock_fprog p{static_cast<unsigned short>(f.size()), f.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &p) == 0;
}

// System call `nr` answers `error` in this process from now on.
bool rehusar(unsigned nr, int error) {
  return filtrar({nr}, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA));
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
  EXPECT_EQ(atributos_listados(t.w(), DatosListado::medida), esperado);

  // In a child, so the process-wide switch to the path road stays there.
  for (unsigned nr : {kGetxattrat, kListxattrat})
    for (int error : {ENOSYS, EPERM}) {
      EXPECT_EXIT(
          {
            if (!rehusar(nr, error)) ::_exit(2);
            ::_exit(atributos_listados(t.w()) == esperado ? 0 : 1);
          },
          testing::ExitedWithCode(0), "")
          << "system call " << nr << " answering " << error;
    }
}

// 1700000000 s after 1970 in 100 ns steps after 1601, worked by hand.
constexpr FileTime k2023 = 133444736000000000ULL;

bool poner(const std::string& host, const std::string& nombre, const std::string& valor) {
  return externo::codigo("setfattr -h -n '" + nombre + "' -v '" + valor + "' '" + host + "'") == 0;
}
// What the host itself says of the birth time, in whole seconds.
std::string nacimiento(const std::string& host) { return externo::salida("stat -c %W '" + host + "'"); }
std::string segundos(FileTime t) {
  return std::to_string((static_cast<std::int64_t>(t) - 116444736000000000LL) / 10000000);
}

std::map<std::string, FileTime> creados(const std::string& carpeta, DatosListado datos) {
  std::map<std::string, FileTime> r;
  auto h = FindFirstFileExW(carpeta, datos);
  if (!h) return r;
  WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) r[d.cFileName] = d.ftCreationTime;
  return r;
}

TEST(ListadoXattr, LaFechaDeCreacionGuardadaLaDanListadosYConsultas) {
  prueba::UnidadDePrueba t;
  t.escribir("viejo.txt", "x");
  t.escribir("mezcla.txt", "y");
  t.escribir("muchos.txt", "z");
  ::mkdir(t.h("carpeta").c_str(), 0777);
  ASSERT_EQ(::symlink("viejo.txt", t.h("enlace").c_str()), 0);
  if (!poner(t.h("viejo.txt"), "user.quorvane.creado", "1700000000")) GTEST_SKIP() << "no user xattrs here";
  ASSERT_TRUE(poner(t.h("carpeta"), "user.quorvane.creado", "1700000000"));
  ASSERT_TRUE(poner(t.h("mezcla.txt"), "user.quorvane.creado", "1700000000"));
  ASSERT_EQ(SetFileAttributesW(t.w("mezcla.txt"), kFileAttributeHidden), kErrorSuccess);
  // More attribute names than one listing buffer holds.
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(poner(t.h("muchos.txt"), "user.otro." + std::string(40, 'n') + std::to_string(i), "1"));
  ASSERT_TRUE(poner(t.h("muchos.txt"), "user.quorvane.creado", "1700000000"));

  const std::string enlace_propio = nacimiento(t.h("enlace"));
  for (DatosListado datos : {DatosListado::completos, DatosListado::tamanos, DatosListado::medida}) {
    auto l = creados(t.w(), datos);
    EXPECT_EQ(l["viejo.txt"], k2023);
    EXPECT_EQ(l["carpeta"], k2023);
    EXPECT_EQ(l["mezcla.txt"], k2023);
    EXPECT_EQ(l["muchos.txt"], k2023);
    EXPECT_EQ(segundos(l["enlace"]), enlace_propio);  // a link has a time of its own
  }
  EXPECT_EQ(atributos_listados(t.w())["mezcla.txt"], kFileAttributeHidden);  // both attributes are read
  // A listing for bytes alone reads nothing stored: the host's own birth times.
  for (const auto& [nombre, creado] : creados(t.w(), DatosListado::tamanos_sin_guardado))
    EXPECT_EQ(segundos(creado), nacimiento(t.h(nombre))) << nombre;

  EXPECT_EQ(GetFileInformation(t.w("viejo.txt"))->creado, k2023);
  EXPECT_EQ(GetFileInformation(t.w("carpeta"))->creado, k2023);
  EXPECT_EQ(GetFileInformation(t.w("enlace"), true)->creado, k2023);  // followed: the target's
  EXPECT_EQ(segundos(GetFileInformation(t.w("enlace"), false)->creado), enlace_propio);
  auto a = Archivo::CreateFileW(t.w("muchos.txt"), kGenericRead, kOpenExisting);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetFileInformationByHandle()->creado, k2023);

  for (unsigned nr : {kGetxattrat, kListxattrat})
    EXPECT_EXIT(
        {
          if (!rehusar(nr, ENOSYS)) ::_exit(2);
          const auto l = creados(t.w(), DatosListado::completos);
          ::_exit(l.at("viejo.txt") == k2023 && l.at("muchos.txt") == k2023 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "system call " << nr << " refused";
}

TEST(ListadoXattr, UnaFechaMalEscritaNoCuentaYQuedaLaDelSistema) {
  prueba::UnidadDePrueba t;
  const struct {
    const char* valor;
    std::optional<FileTime> esperado;  // nothing: the host's birth time
  } casos[] = {
      {"1700000000", k2023},
      {"0", 116444736000000000ULL},
      {"-11644473600", 0},  // 1 January 1601, the first FILETIME
      {"-11644473601", std::nullopt},
      {"1700000000x", std::nullopt},
      {" 1700000000", std::nullopt},
      {"17e8", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    t.escribir("f", "x");
    if (!poner(t.h("f"), "user.quorvane.creado", c.valor)) GTEST_SKIP() << "no user xattrs here";
    const auto creado = creados(t.w(), DatosListado::completos)["f"];
    if (c.esperado) {
      EXPECT_EQ(creado, *c.esperado);
    } else {
      EXPECT_EQ(segundos(creado), nacimiento(t.h("f")));
    }
    EXPECT_EQ(GetFileInformation(t.w("f"))->creado, creado);
    ::unlink(t.h("f").c_str());
  }
}

// The attribute reads end the process (SIGSYS) from now on.
bool matar_lecturas_de_atributos() {
  return filtrar({kListxattrat, SYS_llistxattr, kGetxattrat}, SECCOMP_RET_KILL_PROCESS);
}

TEST(ListadoXattr, UnSistemaSinAtributosDeUsuarioNoSePreguntaEntradaPorEntrada) {
  prueba::UnidadDePrueba t;
  t.escribir("propio.txt", "x");
  ::mkdir(t.h("ram").c_str(), 0777);
  // ramfs keeps no extended attributes at all.
  if (::mount("none", t.h("ram").c_str(), "ramfs", 0, nullptr) != 0) GTEST_SKIP() << "no ramfs mount here";
  for (const char* n : {"a", "b", "c"}) std::ofstream(t.h("ram/") + n) << n;
  const std::map<std::string, DWORD> esperado = {
      {"a", kFileAttributeNormal}, {"b", kFileAttributeNormal}, {"c", kFileAttributeNormal}};
  for (DatosListado datos : {DatosListado::completos, DatosListado::medida})
    EXPECT_EXIT(
        {
          if (!matar_lecturas_de_atributos()) ::_exit(2);
          ::_exit(atributos_listados(t.w("ram"), datos) == esperado ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  // Where the file system keeps them, every entry is asked.
  EXPECT_EXIT(
      {
        if (!matar_lecturas_de_atributos()) ::_exit(2);
        ::_exit(atributos_listados(t.w()).size() == 2 ? 0 : 1);
      },
      testing::KilledBySignal(SIGSYS), "");
  ::umount(t.h("ram").c_str());
}

}  // namespace
