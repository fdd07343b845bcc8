// Every name of every folder rule in the built-in catalogue, dot-named ones
// included, is matched by a real walk of a folder made to its conditions:
// a rule the walk can never reach is a fault of the catalogue or of the walk.
#include <string>

#include <gtest/gtest.h>

#include "escaneo/progreso.h"
#include "escaneo/recorrido.h"
#include "fixtures/carpeta_temporal.h"
#include "reglas/carga.h"

namespace {

TEST(CatalogoCarpetas, CadaNombreDeCadaReglaEncuentraSuCarpeta) {
  const reglas::Reglas r = reglas::parse_built_in_rules();
  ASSERT_FALSE(r.carpetas.empty());
  std::size_t con_punto = 0;
  for (std::size_t i = 0; i < r.carpetas.size(); ++i) {
    const auto& regla = r.carpetas[i];
    for (const std::string& nombre : regla.nombres) {
      SCOPED_TRACE(regla.id + ": " + nombre);
      if (nombre.starts_with('.')) ++con_punto;
      prueba::CarpetaTemporal t;
      // What the rule asks for: a sibling named by its first pattern, a
      // file inside named by its first requirement; and a file of its own.
      t.carpeta("p\\" + nombre);
      t.carpeta("p\\.sin-regla");
      t.escribir("p\\" + nombre + "\\dato.bin", std::string(1024, 'x'));
      if (!regla.requiere_hermano.empty()) {
        const std::string& h = regla.requiere_hermano.front();
        t.escribir("p\\" + (h.starts_with('*') ? "proyecto" + h.substr(1) : h), "{}");
      }
      if (!regla.requiere_dentro.empty()) t.escribir("p\\" + nombre + "\\" + regla.requiere_dentro.front(), "x");
      // A dot-named folder no rule names stays out.
      t.escribir("p\\.sin-regla\\grande.bin", std::string(1024, 'y'));

      auto progreso = escaneo::new_progress_record(1, r.carpetas.size(), r.archivos.size());
      escaneo::WalkInputs entradas;
      escaneo::WalkOptions o;
      o.penalizacion = [](std::string_view) { return 0; };
      o.procesadores = 4;
      const auto w = escaneo::walk_and_measure_roots({t.en("p")}, r, {}, *progreso, entradas, o);
      ASSERT_EQ(w.folder_rule_matches.size(), 1u);
      EXPECT_EQ(w.folder_rule_matches[0].path, t.en("p\\" + nombre));
      EXPECT_EQ(r.carpetas[w.folder_rule_matches[0].rule].id, regla.id);
    }
  }
  // .next, .venv, .gradle, .dart_tool, .terraform, .vs, .tox and the rest.
  EXPECT_GE(con_punto, 7u);
}

}  // namespace
