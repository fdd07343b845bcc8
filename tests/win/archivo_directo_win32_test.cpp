// The unbuffered overlapped file on the Win32 side: requests through the
// completion port, the data checked with plain reads of the file, the
// attributes and the delete on close with the system's own calls.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "win/archivo_directo.h"
#include "win/archivo_directo_prueba.h"
#include "win/interno_win32.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

constexpr win::DWORD kAcceso = 0xC0010000;     // read, write, delete
constexpr win::DWORD kSinBorrar = 0xE0000002;  // write-through, overlapped, unbuffered, hidden
constexpr win::DWORD kBorrar = kSinBorrar | win::kFileFlagDeleteOnClose;
using prueba::Buffer;
using prueba::kMiB;
using prueba::reservar;

::DWORD atributos(const std::string& ruta) { return ::GetFileAttributesW(win::w32::ancho(ruta).c_str()); }

class ArchivoDirectoWin32 : public ::testing::Test {
 protected:
  void TearDown() override {
    win::set_direct_io_fault_for_test(nullptr);
    win::fail_event_creation_for_test(0);
  }
  prueba::UnidadDePrueba u;
};

TEST_F(ArchivoDirectoWin32, OchoPeticionesEnVueloEscribenEnSuSitioYElArchivoSeVaAlCerrar) {
  const std::string ruta = u.w("prueba.tmp");
  auto datos = reservar(8 * kMiB);
  ASSERT_TRUE(datos);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(datos.get()) % 4096, 0u);
  for (std::size_t i = 0; i < 8 * kMiB; ++i) datos.get()[i] = static_cast<unsigned char>(i * 7 + i / kMiB);
  {
    auto f = win::ArchivoDirecto::CreateFileW(ruta, kAcceso, win::kCreateAlways, kSinBorrar);
    ASSERT_TRUE(f) << f.error();
    constexpr std::size_t kBloques = 32;
    ASSERT_EQ(f->SetFilePointerEx(kBloques * kMiB), win::kErrorSuccess);
    ASSERT_EQ(f->SetEndOfFile(), win::kErrorSuccess);

    prueba::escribir_ocho_en_vuelo(*f, datos.get(), kBloques);
    EXPECT_EQ(f->in_flight(), 0u);
    ASSERT_NE(atributos(ruta), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(atributos(ruta) & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(f->close(), win::kErrorSuccess);
  }
  // The bytes are in the file, in place: block 13 came from slot 5.
  {
    std::ifstream c(ruta, std::ios::binary);
    std::string bloque(kMiB, '\0');
    c.seekg(std::streamoff(13 * kMiB));
    ASSERT_TRUE(c.read(bloque.data(), std::streamsize(kMiB)));
    EXPECT_EQ(std::memcmp(bloque.data(), datos.get() + 5 * kMiB, kMiB), 0);
    c.seekg(0, std::ios::end);
    EXPECT_EQ(std::size_t(c.tellg()), 32 * kMiB);
  }
  // Opened again to be deleted on close: read back through the port, then gone.
  auto f = win::ArchivoDirecto::CreateFileW(ruta, kAcceso, win::kOpenExisting, kBorrar);
  ASSERT_TRUE(f) << f.error();
  auto leido = reservar(kMiB);
  win::OVERLAPPED ov;
  ov.Offset = 13 * kMiB;
  ASSERT_EQ(f->ReadFile(leido.get(), kMiB, ov), win::kErrorIoPending);
  win::DWORD n = 0;
  ASSERT_EQ(f->GetOverlappedResult(ov, n, true), win::kErrorSuccess);
  EXPECT_EQ(n, kMiB);
  EXPECT_EQ(std::memcmp(leido.get(), datos.get() + 5 * kMiB, kMiB), 0);
  ASSERT_EQ(f->close(), win::kErrorSuccess);
  EXPECT_EQ(atributos(ruta), INVALID_FILE_ATTRIBUTES) << "delete-on-close";
}

TEST_F(ArchivoDirectoWin32, LosRechazosTraenElCodigoDelSistema) {
  u.escribir("hay.tmp", "x");
  struct Caso {
    const char* que;
    std::string ruta;
    win::DWORD disposicion, flags, esperado;
  };
  const Caso casos[] = {
      {"folder missing", u.w("no\\hay\\x.tmp"), win::kCreateAlways, kSinBorrar, win::kErrorPathNotFound},
      {"buffered open asked of this file", u.w("x.tmp"), win::kCreateAlways, win::kFileFlagOverlapped,
       win::kErrorInvalidParameter},
      {"no drive", "Q:\\x.tmp", win::kCreateAlways, kSinBorrar, win::kErrorPathNotFound},
      {"new over an existing file", u.w("hay.tmp"), win::kCreateNew, kSinBorrar, win::kErrorFileExists},
      {"missing file opened", u.w("falta.tmp"), win::kOpenExisting, kSinBorrar, win::kErrorFileNotFound},
  };
  for (const auto& c : casos) {
    auto f = win::ArchivoDirecto::CreateFileW(c.ruta, kAcceso, c.disposicion, c.flags);
    EXPECT_FALSE(f) << c.que;
    if (!f) {
      EXPECT_EQ(f.error(), c.esperado) << c.que;
    }
  }
  EXPECT_EQ(atributos(u.w("x.tmp")), INVALID_FILE_ATTRIBUTES);
  // No sharing: a second open of an open file is refused.
  auto a = win::ArchivoDirecto::CreateFileW(u.w("hay.tmp"), kAcceso, win::kOpenExisting, kSinBorrar);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(win::ArchivoDirecto::CreateFileW(u.w("hay.tmp"), kAcceso, win::kOpenExisting, kSinBorrar).error(),
            win::kErrorSharingViolation);
  // A drive's root is a folder too: made there (deleted on close), or refused
  // for the user's rights, never a missing path.
  auto raiz = win::ArchivoDirecto::CreateFileW("C:\\quorvane-directo.tmp", kAcceso, win::kCreateAlways, kBorrar);
  if (!raiz) {
    EXPECT_EQ(raiz.error(), win::kErrorAccessDenied);
  }
  win::fail_event_creation_for_test(2);
  EXPECT_TRUE(win::CreateEventW(false));
  EXPECT_FALSE(win::CreateEventW(false));
  EXPECT_TRUE(win::CreateEventW(false));
  win::fail_virtual_alloc_for_test(true);
  EXPECT_EQ(win::VirtualAlloc(4096), nullptr);
  win::fail_virtual_alloc_for_test(false);
}

}  // namespace
