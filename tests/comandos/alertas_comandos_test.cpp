// alertas_leer and alertas_guardar against a data folder of their own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "comandos/alertas.h"
#include "comandos/estado.h"
#include "idioma/idioma.h"
#include "win/unidad_de_prueba.h"

namespace {

using json = nlohmann::json;

struct Alertas : ::testing::Test {
  prueba::UnidadDePrueba u;
  std::unique_ptr<comandos::Estado> estado;
  void SetUp() override {
    u.hogar_privado();
    idioma::set_language("es");
    estado = std::make_unique<comandos::Estado>(u.w("datos"));
  }
};

TEST_F(Alertas, ReadSaveAndNoSecretOutsideItsFile) {
  auto r = comandos::alertas_leer(*estado);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor.dump(),
            R"({"config":{"telegram":false,"telegram_chat":"","correo":false,"smtp_servidor":"","smtp_puerto":587,)"
            R"("smtp_usuario":"","smtp_para":"","avisar_salud":true,"avisar_espacio":true,"avisar_calor":true,)"
            R"("avisar_crecimiento":false},"hay_token":false,"hay_clave":false,"guardado":""})");

  const std::string token = "4242424242:QuorvaneTokenDePruebaXYZ_-0123";
  const std::string clave = "ContraseñaDePrueba°C";
  const json config = {{"telegram", true},      {"telegram_chat", "@mi_canal"},
                       {"correo", true},        {"smtp_servidor", "smtp.example.com"},
                       {"smtp_usuario", "ana"}, {"smtp_para", "ana@example.com"},
                       {"desconocida", 1}};
  r = comandos::alertas_guardar(*estado, config, token, clave);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.valor["hay_token"].get<bool>() && r.valor["hay_clave"].get<bool>());
  EXPECT_EQ(r.valor["guardado"], "dpapi");
  const auto leido = comandos::alertas_leer(*estado);
  EXPECT_EQ(leido.valor, r.valor);
  for (const auto& s : {token, clave}) {
    EXPECT_EQ(r.valor.dump().find(s.substr(12, 8)), std::string::npos);
    // Neither secret, nor a piece of it, is in clear in any file of the folder.
    EXPECT_NE(std::system(("grep -rqF '" + s.substr(11, 10) + "' '" + u.h("datos") + "'").c_str()), 0);
  }
  EXPECT_EQ(std::system(("test -s '" + u.h("datos/secretos.json") + "'").c_str()), 0);
}

TEST_F(Alertas, AWrongMemberTypeIsTheLayersArgumentError) {
  const std::pair<json, std::string> casos[] = {
      {{{"smtp_puerto", "587"}}, "smtp_puerto"},
      {{{"smtp_puerto", 587.0}}, "smtp_puerto"},
      {{{"telegram", nullptr}}, "telegram"},
      {{{"smtp_para", 5}}, "smtp_para"},
  };
  for (const auto& [config, clave] : casos) {
    const auto r = comandos::alertas_guardar(*estado, config, std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "invalid args `config` for command `alertas_guardar`: wrong type for " + clave);
  }
  const auto r = comandos::alertas_guardar(*estado, {{"telegram", true}}, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Falta el token del bot de Telegram.");
}

}  // namespace
