// The shell's facilities on the real Win32 API: opens without sharing and
// programs left running. Expected values come from the system's own calls.
#include <gtest/gtest.h>

#include "win/archivos.h"
#include "win/entorno.h"
#include "win/interno_win32.h"
#include "win/programa_suelto.h"
#include "win/shell_ejecutar.h"
#include "win/sin_compartir.h"
#include "win/unidad_de_prueba.h"

namespace {

TEST(SinCompartirWin32, OtroHandleAbiertoLaNiega) {
  prueba::UnidadDePrueba t;
  t.escribir("disco.img", "datos");
  EXPECT_EQ(win::open_unshared_for_read(t.w("disco.img")), win::kErrorSuccess);
  {
    // Held with every share mode, as the layer opens files: still a holder.
    auto a = win::Archivo::CreateFileW(t.w("disco.img"), win::kGenericRead, win::kOpenExisting);
    ASSERT_TRUE(a);
    EXPECT_EQ(win::open_unshared_for_read(t.w("disco.img")), win::kErrorSharingViolation);
  }
  // Its own open was closed: a second one finds the file free.
  EXPECT_EQ(win::open_unshared_for_read(t.w("disco.img")), win::kErrorSuccess);
  EXPECT_EQ(win::open_unshared_for_read(t.w("disco.img")), win::kErrorSuccess);
  EXPECT_EQ(win::open_unshared_for_read(t.w("falta.img")), win::kErrorFileNotFound);
  EXPECT_EQ(win::open_unshared_for_read("relativa.img"), win::kErrorPathNotFound);
}

// Waits for the process's end through its own handle (an event, not a clock).
bool termina(int pid) {
  win::w32::Handle h(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<::DWORD>(pid)));
  return !h.valid() || ::WaitForSingleObject(h.get(), 60000) == WAIT_OBJECT_0;
}

TEST(ProgramaSueltoWin32, SigueAndandoHastaQueSeLePideTerminar) {
  // ping of the system: it runs as long as its count of one a second says.
  auto pid = win::start_detached("ping", {"-n", "600", "127.0.0.1"});
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_TRUE(win::is_running(*pid));
  EXPECT_TRUE(win::process_is_running(static_cast<std::uint32_t>(*pid)));
  win::stop_detached(*pid);
  EXPECT_FALSE(win::is_running(*pid));
  EXPECT_TRUE(termina(*pid));

  // One that ends by itself is seen ended, once and after.
  auto corto = win::start_detached("hostname", {});
  ASSERT_TRUE(corto) << corto.error();
  EXPECT_TRUE(termina(*corto));
  EXPECT_FALSE(win::is_running(*corto));
  EXPECT_FALSE(win::is_running(*corto));
  win::stop_detached(*corto);  // nothing left to stop

  auto falta = win::start_detached("no-hay-tal-programa-quorvane", {});
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error(), win::kErrorFileNotFound);
  EXPECT_FALSE(win::is_running(0));
}

// Without the log the shell itself starts it; its answers for missing files.
TEST(ShellWin32, TheSystemsShellStartsAProgram) {
  prueba::UnidadDePrueba t;
  win::SHELLEXECUTEINFOW info;
  info.lpFile = win::GetSystemDirectoryW() + "\\hostname.exe";
  info.lpDirectory = t.w();
  EXPECT_EQ(win::ShellExecuteExW(info), win::kErrorSuccess);
  info.lpFile = t.w("falta.exe");
  EXPECT_EQ(win::ShellExecuteExW(info), win::kErrorFileNotFound);
  EXPECT_EQ(win::ShellExecuteW("open", t.w("no\\falta.exe"), "", std::nullopt), 3);
  EXPECT_EQ(win::ShellExecuteW("open", win::GetSystemDirectoryW() + "\\hostname.exe", "", std::nullopt),
            win::kShellInstanciaExito);
}

}  // namespace
