// Requests in flight cancelled and waited for, and a failure injected into
// one request, the same on both sides.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <memory>

#include "win/archivo_directo.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

// Named, not anonymous: unity builds put it beside each side's own test file.
namespace directo_comun {

constexpr win::DWORD kAcceso = 0xC0010000;  // read, write, delete
constexpr win::DWORD kFlags = 0xE4000002;   // unbuffered, overlapped, write-through, deleted on close, hidden
constexpr std::size_t kMiB = 1 << 20;

struct Memoria {
  void operator()(void* p) const { win::VirtualFree(p); }
};
using Buffer = std::unique_ptr<unsigned char, Memoria>;
Buffer reservar(std::size_t n) { return Buffer(static_cast<unsigned char*>(win::VirtualAlloc(n))); }

TEST(ArchivoDirectoComun, CancelledRequestsAreWaitedForAndAnInjectedFullDiskFailsItsRequest) {
  prueba::UnidadDePrueba u;
  auto f = win::ArchivoDirecto::CreateFileW(u.w("c.tmp"), kAcceso, win::kCreateAlways, kFlags);
  if (!f && f.error() == win::kErrorInvalidParameter)
    GTEST_SKIP() << "the temporary folder's file system takes no direct I/O (tmpfs)";
  ASSERT_TRUE(f) << f.error();
  struct SinFallo {
    ~SinFallo() { win::set_direct_io_fault_for_test(nullptr); }
  } sin_fallo;
  ASSERT_EQ(f->SetFilePointerEx(16 * kMiB), win::kErrorSuccess);
  ASSERT_EQ(f->SetEndOfFile(), win::kErrorSuccess);
  auto datos = reservar(8 * kMiB);
  std::array<win::OVERLAPPED, 8> ov;
  for (std::size_t s = 0; s < 8; ++s) {
    ov[s].Offset = s * kMiB;
    ASSERT_EQ(f->ReadFile(datos.get() + s * kMiB, kMiB, ov[s]), win::kErrorIoPending);
  }
  ASSERT_EQ(f->CancelIoEx(nullptr), win::kErrorSuccess);
  for (auto& o : ov) {
    win::DWORD n = 0;
    const win::CodigoError e = f->GetOverlappedResult(o, n, true);
    // Each one either finished before the cancel reached it or was aborted.
    EXPECT_TRUE(e == win::kErrorSuccess || e == win::kErrorOperationAborted) << e;
    EXPECT_FALSE(o.en_curso);
  }
  EXPECT_EQ(f->in_flight(), 0u);
  EXPECT_EQ(f->CancelIoEx(nullptr), win::kErrorNotFound);

  win::set_direct_io_fault_for_test(
      [](bool escritura, std::uint64_t desde) { return escritura && desde >= 2 * kMiB ? ENOSPC : 0; });
  win::DWORD n = 0;
  ov[0].Offset = 0;
  ASSERT_EQ(f->WriteFile(datos.get(), kMiB, ov[0]), win::kErrorIoPending);
  EXPECT_EQ(f->GetOverlappedResult(ov[0], n, true), win::kErrorSuccess);
  ov[1].Offset = 3 * kMiB;
  ASSERT_EQ(f->WriteFile(datos.get(), kMiB, ov[1]), win::kErrorIoPending);
  EXPECT_EQ(f->GetOverlappedResult(ov[1], n, true), win::kErrorDiskFull);
}

}  // namespace directo_comun
