// The desktop's side on Windows: the app-mode browser's lookup, programs left
// running (the browser window), the notification area's icon and the
// process's identity.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "comun/temporal.h"
#include "win/archivos.h"
#include "win/area_notificacion.h"
#include "win/entorno.h"
#include "win/interno_win32.h"
#include "win/programa_suelto.h"
#include "win/pruebas.h"
#include "win/registro.h"
// After windows.h.
#include <shobjidl.h>

namespace {

class EscritorioWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = prueba::carpeta_temporal("quorvane-escritorio");
    // A store of its own: the system's registry is neither read nor changed.
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", carpeta_ + "\\registro.json");
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    std::error_code e;
    std::filesystem::remove_all(win::w32::ancho(carpeta_), e);
  }
  std::string archivo(const std::string& nombre) {
    const std::string ruta = carpeta_ + "\\" + nombre;
    win::create_directory_all(ruta.substr(0, ruta.find_last_of('\\')));
    EXPECT_EQ(win::write_file_bytes(ruta, "MZ"), 0u);
    return ruta;
  }
  void app_paths(const win::HKEY& raiz, const std::string& valor, win::DWORD tipo = win::kRegSz) {
    auto k = win::RegCreateKeyExW(raiz, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
                                  win::kKeyAllAccess);
    ASSERT_TRUE(k.ok());
    ASSERT_EQ(win::RegSetValueExW(*k, "", tipo, win::reg_sz_bytes(valor)), 0u);
  }
  std::string carpeta_;
};

TEST_F(EscritorioWin32, EdgeComesFromAppPathsThenFromItsInstallFolders) {
  for (const char* v : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"})
    win::SetEnvironmentVariableW(v, carpeta_ + "\\" + v);
  EXPECT_EQ(win::app_mode_browser(), "");  // none anywhere

  const std::string local = archivo("LOCALAPPDATA\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(win::app_mode_browser(), local);
  const std::string x86 = archivo("ProgramFiles(x86)\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(win::app_mode_browser(), x86);

  // The key names a file that is not there: the folders still answer.
  app_paths(win::kHkeyLocalMachine, carpeta_ + "\\falta\\msedge.exe");
  EXPECT_EQ(win::app_mode_browser(), x86);
  const std::string maquina = archivo("maquina\\msedge.exe");
  app_paths(win::kHkeyLocalMachine, "\"" + maquina + "\"");  // quotes around it
  EXPECT_EQ(win::app_mode_browser(), maquina);
  // The user's key first; an expandable text is expanded.
  const std::string usuario = archivo("usuario\\msedge.exe");
  win::SetEnvironmentVariableW("QUORVANE_PRUEBA_EDGE", carpeta_ + "\\usuario");
  app_paths(win::kHkeyCurrentUser, "%QUORVANE_PRUEBA_EDGE%\\msedge.exe", win::kRegExpandSz);
  EXPECT_EQ(win::app_mode_browser(), usuario);
}

TEST_F(EscritorioWin32, AProgramLeftRunningIsFollowedAndStopped) {
  // Held until a file that never comes: only a stop ends it.
  const nlohmann::json reglas = {
      {{"herramienta", "powershell.exe"}, {"contiene", {"Esperar"}}, {"espera_archivo", carpeta_ + "\\nunca"}}};
  ASSERT_EQ(win::write_file_bytes(carpeta_ + "\\r.json", reglas.dump()), 0u);
  win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", carpeta_ + "\\r.json");
  const std::string ps =
      *win::GetEnvironmentVariableW("SystemRoot") + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

  auto pid = win::start_detached(ps, {"-Command", "Esperar"});
  ASSERT_TRUE(pid.ok()) << pid.error();
  EXPECT_TRUE(win::is_running(*pid));
  win::stop_detached(*pid);
  EXPECT_FALSE(win::is_running(*pid));

  // One that ends by itself is seen to end.
  auto otro = win::start_detached(ps, {"-Command", "Nada"});
  ASSERT_TRUE(otro.ok());
  while (win::is_running(*otro)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(win::is_running(*otro));
  EXPECT_FALSE(win::is_running(123456789));  // never started here
  EXPECT_FALSE(win::start_detached(carpeta_ + "\\no-existe.exe", {}).ok());
}

TEST(AreaNotificacionWin32, TheIconComesAndGoesWithItsMenuAndBalloon) {
  std::vector<win::EntradaArea> menu{{"abrir", "Abrir Quorvane", true}, {"", "", true}, {"salir", "Salir", true}};
  auto icono = win::IconoArea::crear("Quorvane", menu, {});
  ASSERT_NE(icono, nullptr);
  menu[0].habilitado = false;
  EXPECT_TRUE(icono->poner_menu(menu));
  EXPECT_TRUE(icono->globo("Quorvane", "Sigue en la bandeja"));
  icono.reset();  // NIM_DELETE and the thread ends

  // A click on the icon reaches its handler, on the icon's own thread.
  std::promise<std::thread::id> clic, globo;
  int clics = 0;
  win::IconoArea::Avisos avisos;
  avisos.al_clic = [&] { (clics++ == 0 ? clic : globo).set_value(std::this_thread::get_id()); };
  icono = win::IconoArea::crear("Quorvane", menu, std::move(avisos));
  ASSERT_NE(icono, nullptr);
  HWND ventana = ::FindWindowExW(HWND_MESSAGE, nullptr, L"QuorvaneAreaNotificacion", nullptr);
  ASSERT_NE(ventana, nullptr);
  ASSERT_TRUE(::PostMessageW(ventana, WM_APP + 1, 1, WM_LBUTTONUP));
  // A bound for a handler never called, not a time the call must take.
  auto f = clic.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_NE(f.get(), std::this_thread::get_id());
  // So does a click on its balloon (NIN_BALLOONUSERCLICK).
  ASSERT_TRUE(::PostMessageW(ventana, WM_APP + 1, 1, WM_USER + 5));
  auto g = globo.get_future();
  ASSERT_EQ(g.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_NE(g.get(), std::this_thread::get_id());
  icono.reset();
  // A second icon after the first one went: the window class is still there.
  EXPECT_NE(win::IconoArea::crear("Quorvane", {}, {}), nullptr);
}

TEST(IdentidadWin32, TheProcessIdentityIsAccepted) {
  EXPECT_EQ(win::SetCurrentProcessExplicitAppUserModelID("com.quorvane.app"), 0u);
}

TEST(IdentidadWin32, TheProcessIdentityReadsBackAsSet) {
  ASSERT_EQ(win::SetCurrentProcessExplicitAppUserModelID("com.quorvane.app"), 0u);
  PWSTR id = nullptr;
  const HRESULT r = ::GetCurrentProcessExplicitAppUserModelID(&id);
  ASSERT_TRUE(SUCCEEDED(r)) << std::hex << r;
  EXPECT_EQ(win::w32::utf8(id), "com.quorvane.app");
  ::CoTaskMemFree(id);
}

}  // namespace
