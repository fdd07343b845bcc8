// The notification identity and the URL protocol in the system's own
// registry, read back by reg.exe, the system's tool.
#include <gtest/gtest.h>

#include <string>

#include "app/registro_app.h"
#include "comun/orden.h"
#include "comun/temporal.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"

namespace {

// reg query's line for one value: "    <name>    REG_SZ    <text>".
std::string valor(const std::string& clave, const std::string& nombre) {
  const std::string que = nombre.empty() ? " /ve" : " /v \"" + nombre + "\"";
  const std::string salida = externo::salida("reg query \"HKCU\\" + clave + "\"" + que + " 2>&1");
  const auto tipo = salida.find("REG_SZ");
  if (tipo == std::string::npos) return "<" + salida + ">";
  std::string r = salida.substr(salida.find_first_not_of(' ', tipo + 6));
  return r.substr(0, r.find_first_of("\r\n"));
}

TEST(RegistroAppWin32, IdentityAndProtocolReachTheSystemsRegistry) {
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);  // the system's own
  ASSERT_EQ(win::registry_file(), "");
  // An installed copy's registration is left alone.
  if (win::RegOpenKeyExW(win::kHkeyCurrentUser, std::string(app::CLAVE_PROTOCOLO), win::kKeyRead))
    GTEST_SKIP() << "this machine has the protocol registered already";
  const std::string datos = prueba::carpeta_temporal("quorvane-registro-app");
  const std::string exe = "C:\\Program Files\\Quorvane\\quorvane.exe";
  app::write_app_identity(datos, exe);

  const std::string identidad(app::CLAVE_IDENTIDAD), protocolo(app::CLAVE_PROTOCOLO);
  EXPECT_EQ(valor(identidad, "DisplayName"), "Quorvane");
  EXPECT_EQ(valor(identidad, "IconUri"), datos + "\\icono-avisos.png");
  EXPECT_EQ(valor(protocolo, ""), "URL:Quorvane");
  EXPECT_EQ(valor(protocolo + "\\shell\\open\\command", ""), "\"" + exe + "\" \"%1\"");
  // "URL Protocol" is there, empty.
  EXPECT_NE(externo::salida("reg query \"HKCU\\" + protocolo + "\" /v \"URL Protocol\"").find("URL Protocol"),
            std::string::npos);

  EXPECT_EQ(win::RegDeleteTreeW(win::kHkeyCurrentUser, protocolo), 0u);
  EXPECT_EQ(win::RegDeleteTreeW(win::kHkeyCurrentUser, identidad), 0u);
  win::forget_environment_changes_for_test();
}

}  // namespace
