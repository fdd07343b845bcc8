// The unbuffered overlapped file on a real ext4 folder, checked with fincore
// (util-linux) for the page cache and with plain reads for the data.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "win/archivo_directo.h"
#include "win/archivo_directo_prueba.h"
#include "comun/orden.h"

namespace {

constexpr win::DWORD kAcceso = 0xC0010000;
constexpr win::DWORD kFlags = 0xE4000002;
using prueba::Buffer;
using prueba::kMiB;
using prueba::reservar;

std::string salida_de(const std::string& orden) { return externo::salida_entera(orden); }

// Resident pages of a file by fincore, in bytes.
long long residente(const std::string& host) {
  const std::string s = salida_de("fincore --bytes --noheadings --output RES '" + host + "' 2>/dev/null");
  return s.empty() ? -1 : std::stoll(s);
}

// This process's descriptor of the unnamed file it holds in `carpeta`, as a
// path other programs can open too.
std::string sin_nombre_en(const std::string& carpeta) {
  const std::string fds = "/proc/" + std::to_string(::getpid()) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    const std::string a = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && a.starts_with(carpeta + "/") && a.ends_with(" (deleted)")) return e.path().string();
  }
  return {};
}

bool es_tmpfs(const std::string& carpeta) {
  struct statfs s {};
  return ::statfs(carpeta.c_str(), &s) == 0 && s.f_type == 0x01021994;
}

class ArchivoDirecto : public ::testing::Test {
 protected:
  void SetUp() override {
    if (es_tmpfs(u.h())) GTEST_SKIP() << "the temporary folder is tmpfs, which refuses O_DIRECT";
  }
  void TearDown() override {
    win::set_direct_io_fault_for_test(nullptr);
    win::fail_event_creation_for_test(0);
  }
  prueba::UnidadDePrueba u;
};

TEST_F(ArchivoDirecto, EightRequestsInFlightWriteAndReadBackPastThePageCacheAndTheFileGoesAtClose) {
  auto f = win::ArchivoDirecto::CreateFileW(u.w("prueba.tmp"), kAcceso, win::kCreateAlways, kFlags);
  ASSERT_TRUE(f) << win::format_os_error(f.error());
  constexpr std::size_t kBloques = 32;
  ASSERT_EQ(f->SetFilePointerEx(kBloques * kMiB), win::kErrorSuccess);
  ASSERT_EQ(f->SetEndOfFile(), win::kErrorSuccess);
  auto datos = reservar(8 * kMiB);
  ASSERT_TRUE(datos);
  for (std::size_t i = 0; i < 8 * kMiB; ++i) datos.get()[i] = static_cast<unsigned char>(i * 7 + i / kMiB);

  prueba::escribir_ocho_en_vuelo(*f, datos.get(), kBloques);
  // Unnamed while open: nothing a killed process could leave behind.
  EXPECT_FALSE(win::path_exists(u.w("prueba.tmp")));
  const std::string vivo = sin_nombre_en(u.h());
  ASSERT_FALSE(vivo.empty());
  // The bytes are on disk, in place, and not in the page cache.
  EXPECT_EQ(residente(vivo), 0) << "O_DIRECT writes leave no cached pages";
  {
    FILE* c = std::fopen(vivo.c_str(), "rb");
    ASSERT_TRUE(c);
    std::string bloque(kMiB, '\0');
    std::fseek(c, long(13 * kMiB), SEEK_SET);
    ASSERT_EQ(std::fread(bloque.data(), 1, kMiB, c), kMiB);
    std::fclose(c);
    EXPECT_EQ(std::memcmp(bloque.data(), datos.get() + 5 * kMiB, kMiB), 0);  // block 13 came from slot 5
  }
  auto leido = reservar(kMiB);
  auto ev = win::CreateEventW(false);
  ASSERT_TRUE(ev);
  win::OVERLAPPED lectura;
  lectura.hEvent = &*ev;
  lectura.Offset = 13 * kMiB;
  ASSERT_EQ(f->ReadFile(leido.get(), kMiB, lectura), win::kErrorIoPending);
  win::DWORD n = 0;
  ASSERT_EQ(f->GetOverlappedResult(lectura, n, true), win::kErrorSuccess);
  EXPECT_EQ(std::memcmp(leido.get(), datos.get() + 5 * kMiB, kMiB), 0);
  char atributos[16] = {};
  EXPECT_GT(::getxattr(vivo.c_str(), "user.quorvane.atributos", atributos, sizeof atributos - 1), 0);
  EXPECT_STREQ(atributos, "2");  // FILE_ATTRIBUTE_HIDDEN
  ASSERT_EQ(f->close(), win::kErrorSuccess);
  EXPECT_FALSE(win::path_exists(u.w("prueba.tmp"))) << "delete-on-close";
}

TEST_F(ArchivoDirecto, RefusalsComeWithTheSystemsCode) {
  struct Caso {
    const char* que;
    std::string ruta;
    win::DWORD flags;
    win::DWORD esperado;
  };
  ASSERT_EQ(::symlink("/tmp", u.h("enlace").c_str()), 0);
  const Caso casos[] = {
      {"folder missing", u.w("no\\hay\\x.tmp"), kFlags, win::kErrorPathNotFound},
      {"folder is a symbolic link", u.w("enlace\\x.tmp"), kFlags, win::kErrorPathNotFound},
      {"buffered open asked of this file", u.w("x.tmp"), win::kFileFlagOverlapped, win::kErrorInvalidParameter},
      {"unmapped drive", "Q:\\x.tmp", kFlags, win::kErrorPathNotFound},
  };
  for (const auto& c : casos) {
    auto f = win::ArchivoDirecto::CreateFileW(c.ruta, kAcceso, win::kCreateAlways, c.flags);
    EXPECT_FALSE(f) << c.que;
    if (!f) {
      EXPECT_EQ(f.error(), c.esperado) << c.que;
    }
  }
  EXPECT_FALSE(win::path_exists("C:\\tmp\\x.tmp"));
  // The n-th event creation fails, the others work.
  win::fail_event_creation_for_test(2);
  EXPECT_TRUE(win::CreateEventW(false));
  auto segundo = win::CreateEventW(false);
  EXPECT_FALSE(segundo);
  EXPECT_TRUE(win::CreateEventW(false));
}

TEST(ArchivoDirectoTmpfs, AFileSystemWithoutDirectIoIsRefusedNotServedFromTheCache) {
  if (!es_tmpfs("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  char plantilla[] = "/dev/shm/quorvane-directo-XXXXXX";
  ASSERT_TRUE(::mkdtemp(plantilla));
  const std::string mapa = std::string(plantilla) + ".json";
  FILE* m = std::fopen(mapa.c_str(), "w");
  std::fprintf(m, "{\"C\": {\"carpeta\": \"/\"}, \"R\": {\"carpeta\": \"%s\"}}", plantilla);
  std::fclose(m);
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  auto f = win::ArchivoDirecto::CreateFileW("R:\\x.tmp", kAcceso, win::kCreateAlways, kFlags);
  ASSERT_FALSE(f);
  EXPECT_EQ(win::format_os_error(f.error()), "The parameter is incorrect. (os error 87)");
  std::remove((std::string(plantilla) + "/x.tmp").c_str());
  ::rmdir(plantilla);
  std::remove(mapa.c_str());
  win::forget_environment_changes_for_test();
  win::reload_drive_map();
}

}  // namespace
