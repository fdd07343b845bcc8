// What the program writes to the registry store: the notification identity,
// the URL protocol and the right-click entry, checked value by value.
#include <gtest/gtest.h>

#include "app/enlaces.h"
#include "app/icono.h"
#include "app/registro_app.h"
#include "lib/pruebas.h"
#include "mundo.h"
#include "win/errores.h"

using namespace app;
namespace fs = std::filesystem;
using M = std::map<std::string, std::string>;

namespace {

const std::string EXE = "C:\\Program Files\\Quorvane\\quorvane.exe";

M tabla_identidad(const std::string& icono) {
  return {{"Software\\Classes\\AppUserModelId\\com.quorvane.app|DisplayName", "Quorvane"},
          {"Software\\Classes\\AppUserModelId\\com.quorvane.app|IconUri", icono},
          {"Software\\Classes\\quorvane|", "URL:Quorvane"},
          {"Software\\Classes\\quorvane|URL Protocol", ""},
          {"Software\\Classes\\quorvane\\shell\\open\\command|", "\"" + EXE + "\" \"%1\""}};
}

M tabla_clic(const std::string& texto) {
  M m;
  for (std::string k : {"Directory", "Drive"}) {
    std::string c = "Software\\Classes\\" + k + "\\shell\\Quorvane";
    m[c + "|"] = texto;
    m[c + "|Icon"] = EXE;
    m[c + "\\command|"] = "\"" + EXE + "\" --analizar \"%1\"";
  }
  return m;
}

struct Identidad : prueba::Mundo {
  std::string icono() const { return datos() + "\\icono-avisos.png"; }
};

}  // namespace

TEST_F(Identidad, EscribeLaTablaYElIconoUnaVez) {
  write_app_identity(datos(), EXE);  // the data folder does not exist yet
  EXPECT_EQ(registro(), tabla_identidad(icono()));
  EXPECT_EQ(leer(datos_host() / "icono-avisos.png"), std::string(stored_icon_png()));
  EXPECT_EQ(stored_icon_png().substr(0, 8), "\x89PNG\r\n\x1a\n");
  // A second run leaves the same store; an existing icon is never rewritten.
  escribir(datos_host() / "icono-avisos.png", "otro");
  write_app_identity(datos(), EXE);
  EXPECT_EQ(registro(), tabla_identidad(icono()));
  EXPECT_EQ(leer(datos_host() / "icono-avisos.png"), "otro");
}

TEST_F(Identidad, UnIconoQueNoSePuedeEscribirIgualSeNombra) {
  escribir(raiz / "appdata" / "archivo", "x");  // a file where the folder should be
  const std::string carpeta = win_de(raiz / "appdata" / "archivo" / "com.quorvane.app");
  write_app_identity(carpeta, EXE);
  EXPECT_EQ(registro(), tabla_identidad(carpeta + "\\icono-avisos.png"));
}

TEST_F(Identidad, UnaClaveDenegadaNoDetieneLaOtraYLaDelProtocoloSi) {
  escribir(raiz / "registro.json", R"({"HKEY_CURRENT_USER": {"claves": {"Software": {"claves": {"Classes": {"claves":
      {"AppUserModelId": {"denegado": true}}}}}}}})");
  write_app_identity(datos(), EXE);
  M sin_identidad = tabla_identidad(icono());
  std::erase_if(sin_identidad, [](const auto& p) { return p.first.find("AppUserModelId") != std::string::npos; });
  EXPECT_EQ(registro(), sin_identidad);

  escribir(raiz / "registro.json", R"({"HKEY_CURRENT_USER": {"claves": {"Software": {"claves": {"Classes": {"claves":
      {"quorvane": {"denegado": true}}}}}}}})");
  write_app_identity(datos(), EXE);
  M m = registro();
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.count("Software\\Classes\\AppUserModelId\\com.quorvane.app|DisplayName"), 1u);
}

TEST_F(Identidad, TiendaYSinEjecutableNoEscribenNada) {
  write_app_identity(datos(), "");
  poner("QUORVANE_PAQUETE", "Quorvane.Paquete_abc");
  lib::reset_data_folder_for_test();
  register_app_identity(datos());
  EXPECT_TRUE(registro().empty());
  EXPECT_FALSE(fs::exists(datos_host() / "icono-avisos.png"));
}

TEST_F(Identidad, LaCopiaInstaladaRegistraSuPropioEjecutable) {
  register_app_identity(datos());
  M m = registro();
  const std::string orden = m["Software\\Classes\\quorvane\\shell\\open\\command|"];
  // The link reaches the program as one argument after its path.
  auto partes = win::split_windows_arguments(orden);
  ASSERT_EQ(partes.size(), 2u) << orden;
  EXPECT_EQ(partes[0], *win::executable_path());
  EXPECT_EQ(partes[1], "%1");
}

TEST_F(Identidad, ClicDerechoAltaIdiomaYBaja) {
  write_app_identity(datos(), EXE);
  const M identidad = registro();
  ASSERT_EQ(write_context_menu(true, EXE, false), std::nullopt);
  M esperado = identidad;
  esperado.merge(tabla_clic("Analizar con Quorvane"));
  EXPECT_EQ(registro(), esperado);

  idioma::set_language("pt");
  ASSERT_EQ(write_context_menu(true, EXE, false), std::nullopt);
  EXPECT_EQ(registro()["Software\\Classes\\Drive\\shell\\Quorvane|"], "Analisar com o Quorvane");

  // A folder with spaces arrives as --analizar and the whole path.
  std::string linea = registro()["Software\\Classes\\Directory\\shell\\Quorvane\\command|"];
  auto pos = linea.find("%1");
  linea.replace(pos, 2, "D:\\Mis cosas\\fotos");
  EXPECT_EQ(win::split_windows_arguments(linea), (std::vector<std::string>{EXE, "--analizar", "D:\\Mis cosas\\fotos"}));

  ASSERT_EQ(write_context_menu(false, EXE, false), std::nullopt);
  EXPECT_EQ(registro(), identidad);
  EXPECT_EQ(write_context_menu(false, EXE, false), std::nullopt);  // nothing to remove
  EXPECT_EQ(registro(), identidad);
}

TEST_F(Identidad, ClicDerechoEnLaTiendaYConUnaClaveDenegada) {
  idioma::set_language("en");
  EXPECT_EQ(write_context_menu(true, EXE, true),
            "The Microsoft Store version can't add itself to the right-click menu.");
  EXPECT_EQ(write_context_menu(false, EXE, true), std::nullopt);
  EXPECT_TRUE(registro().empty());

  escribir(raiz / "registro.json", R"({"HKEY_CURRENT_USER": {"claves": {"Software": {"claves": {"Classes": {"claves":
      {"Drive": {"claves": {"shell": {"claves": {"Quorvane": {"denegado": true}}}}}}}}}}}})");
  auto error = write_context_menu(true, EXE, false);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, win::format_os_error(win::kErrorAccessDenied));
  // What was written before the failure stays.
  M m = registro();
  EXPECT_EQ(m.count("Software\\Classes\\Directory\\shell\\Quorvane\\command|"), 1u);
  EXPECT_EQ(m.count("Software\\Classes\\Drive\\shell\\Quorvane|"), 0u);
}

TEST_F(Identidad, AncladaEnLaBarra) {
  const fs::path barra =
      raiz / "appdata" / "Microsoft" / "Internet Explorer" / "Quick Launch" / "User Pinned" / "TaskBar";
  EXPECT_FALSE(anclada_en_barra());  // no pin folder
  escribir(barra / "Mi programa.lnk", "");
  EXPECT_FALSE(anclada_en_barra());
  escribir(barra / "QUORVANE.lnk", "");
  EXPECT_TRUE(anclada_en_barra());
  win::SetEnvironmentVariableW("APPDATA", std::nullopt);
  EXPECT_FALSE(anclada_en_barra());
}
