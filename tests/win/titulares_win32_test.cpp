// Who holds a file, told by the system: a child process holding it open for
// its output is a holder until it ends; this process alone is none.
#include <gtest/gtest.h>

#include <string>

#include "comun/temporal.h"
#include "win/interno_win32.h"
#include "win/titulares.h"

namespace {

win::IdArchivo id_de(::HANDLE h) {
  BY_HANDLE_FILE_INFORMATION i{};
  EXPECT_TRUE(::GetFileInformationByHandle(h, &i));
  return {i.dwVolumeSerialNumber, (std::uint64_t(i.nFileIndexHigh) << 32) | i.nFileIndexLow};
}

std::int64_t tamano(::HANDLE h) {
  LARGE_INTEGER t{};
  return ::GetFileSizeEx(h, &t) ? t.QuadPart : -1;
}

TEST(TitularesWin32, AChildHoldingTheFileIsAHolderUntilItEnds) {
  const std::string carpeta = prueba::carpeta_temporal("quorvane-titulares");
  const std::wstring ruta = win::w32::ancho(carpeta + "\\retenido.txt");
  // Read access alone: cmd.exe's output open shares only reading.
  win::w32::Handle propio(::CreateFileW(ruta.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                        0, nullptr));
  ASSERT_TRUE(propio.valid());
  const win::IdArchivo id = id_de(propio.get());
  // This process's own handle is no other process's.
  EXPECT_FALSE(win::held_by_another_process({}, {id}));
  EXPECT_TRUE(win::sole_open_of_file(win::w32::a_descriptor(propio.get())));

  // cmd.exe writes pause's prompt into the file, then waits on a pipe for input.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  ::HANDLE leer = nullptr, escribir = nullptr;
  ASSERT_TRUE(::CreatePipe(&leer, &escribir, &sa, 0));
  ::SetHandleInformation(escribir, HANDLE_FLAG_INHERIT, 0);
  win::w32::Handle extremo(escribir), entrada(leer);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = entrada.get();
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  wchar_t sistema[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(sistema, MAX_PATH), 0u);
  std::wstring linea = L"\"" + std::wstring(sistema) + L"\\cmd.exe\" /d /c \"pause > \"" + ruta + L"\"\"";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  win::w32::Handle hijo(pi.hProcess), hilo(pi.hThread);
  entrada.reset();
  // Held once the prompt is there.
  while (tamano(propio.get()) <= 0) ::SwitchToThread();
  EXPECT_TRUE(win::held_by_another_process({}, {id}));
  EXPECT_FALSE(win::sole_open_of_file(win::w32::a_descriptor(propio.get())));
  // End of input ends the pause and the child.
  extremo.reset();
  ASSERT_EQ(::WaitForSingleObject(hijo.get(), INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(win::held_by_another_process({}, {id}));
  EXPECT_TRUE(win::sole_open_of_file(win::w32::a_descriptor(propio.get())));
  propio.reset();
  ::DeleteFileW(ruta.c_str());
  ::RemoveDirectoryW(win::w32::ancho(carpeta).c_str());
}

}  // namespace
