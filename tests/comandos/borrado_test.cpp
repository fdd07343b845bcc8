// The secure-erase commands through the dispatcher, on an image disk of the
// test's own disk list: the check record, look-only from the settings, a
// whole erase and the disk list shown after it without a refresh.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <future>

#include "comandos/cuerpos.h"
#include "comandos/escritorio.h"
#include "comandos/estado.h"
#include "idioma/idioma.h"
#include "lib/comandos.h"
#include "salud/discos_de_prueba.h"
#include "win/rutas.h"
#include "comandos/sin_escritorio.h"
#include "comun/orden.h"

namespace {

using nlohmann::json;

using prueba::llamar;
using prueba::SinEscritorio;

TEST(OrdenesDeBorrado, ComprobarYBorrarPorElDespachador) {
  idioma::set_language("es");
  prueba::Discos t;
  t.escribir("registro.json", R"({"HKEY_LOCAL_MACHINE": {"claves": {"SYSTEM": {"claves": {"CurrentControlSet":
    {"claves": {"Control": {"claves": {"Session Manager": {"claves": {"Memory Management": {}}}}}}}}}}}})");
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
  std::filesystem::create_directories(t.h("tmp"));
  win::SetEnvironmentVariableW("TMP", *win::windows_path(t.h("tmp")));
  const std::string img = t.h("a.img");
  ASSERT_EQ(externo::codigo("head -c 33554432 /dev/zero | tr '\\0' '\\377' > '" + img + "'"), 0);
  ASSERT_EQ(externo::codigo("printf 'label: gpt\\n,8MiB,L\\n,,L\\n' | sfdisk -q '" + img + "'"), 0);
  t.discos(json::array({{{"numero", 3},
                         {"respaldo", img},
                         {"modelo", "Disco Prueba"},
                         {"serie", "P1"},
                         {"medio", "SSD"},
                         {"bus", "SATA"}}}));

  comandos::Estado e(*win::windows_path(t.h("datos")));
  SinEscritorio esc;
  comandos::Despachador d(2);
  comandos::plug_command_bodies(d, e, esc);

  auto c = llamar(d, "borrado_comprobar", {{"numero", 3}});
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.valor.dump(),
            R"({"numero":3,"modelo":"Disco Prueba","serie":"P1","tamano":33554432,"medio":"SSD","bus":"SATA",)"
            R"("se_puede":true,"motivo":"","dispositivo":"","comandos":[],"segundos_estimados":1})");
  EXPECT_EQ(llamar(d, "borrado_comprobar", {{"numero", 8}}).error, "Ese disco ya no está.");

  const json pedido = {{"numero", 3}, {"modelo", "Disco Prueba"}, {"serie", "P1"}, {"confirmacion", "P1"}};
  e.ajustes.lock()->solo_mirar = true;
  EXPECT_EQ(llamar(d, "borrado_ejecutar", pedido).error, "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  e.ajustes.lock()->solo_mirar = false;
  EXPECT_FALSE(llamar(d, "borrado_ejecutar", {{"numero", 3}, {"modelo", "Disco Prueba"}, {"serie", "P1"}}).ok);
  EXPECT_EQ(externo::codigo("sfdisk -d '" + img + "'"), 0);  // untouched so far

  auto r = llamar(d, "borrado_ejecutar", pedido);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["modelo"], "Disco Prueba");
  EXPECT_TRUE(r.valor["segundos"].is_number_unsigned());
  EXPECT_EQ(externo::codigo("cmp -n 33554432 '" + img + "' /dev/zero"), 0);
  EXPECT_NE(externo::codigo("sfdisk -d '" + img + "'"), 0);
  auto lista = llamar(d, "discos_fisicos", json::object());
  ASSERT_TRUE(lista.ok);
  bool visto = false;
  for (const auto& disco : lista.valor)
    if (disco["numero"] == 3) {
      visto = true;
      EXPECT_TRUE(disco["particiones"].empty());
    }
  EXPECT_TRUE(visto);
}

}  // namespace
