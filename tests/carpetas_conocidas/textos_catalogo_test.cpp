// The known folders' texts in the other languages: every shown text is a key
// of the six dictionaries, and the question what a folder is answers in German.
#include <string>

#include <gtest/gtest.h>

#include "carpetas_conocidas/catalogo.h"
#include "carpetas_conocidas/que_es.h"
#include "idioma/idioma.h"
#include "reglas/apoyo.h"

namespace {

// An entry added to the catalogue without its translations shows up here.
TEST(TextosCarpetas, CadaTextoEstaEnLosSeisDiccionarios) {
  const auto base = carpetas_conocidas::parse_built_in_known_folders();
  ASSERT_EQ(base.carpetas.size(), 182u);
  for (const char* codigo : {"pt", "fr", "de", "it", "ja", "zh"}) {
    const idioma::Diccionario* d = idioma::language_dictionary(codigo);
    ASSERT_NE(d, nullptr) << codigo;
    for (const auto& c : base.carpetas) {
      EXPECT_TRUE(d->contains(c.que_es)) << codigo << ": " << c.que_es;
      EXPECT_TRUE(d->contains(c.explicacion)) << codigo << ": " << c.explicacion;
    }
  }
}

TEST(TextosCarpetas, QueEsCarpetaEnAleman) {
  prueba::CarpetaTemporal datos;
  idioma::set_language("de");
  const carpetas_conocidas::ContextoCarpeta c{datos.ruta(), {}, reglas::Traductor::del_proceso()};
  const auto pf = carpetas_conocidas::que_es_carpeta(c, "Program Files", "C:\\Program Files");
  const auto regla = carpetas_conocidas::que_es_carpeta(c, "node_modules", "C:\\p\\node_modules");
  const auto suelta = carpetas_conocidas::que_es_carpeta(c, "Tool", "C:\\Program Files\\Tool");
  idioma::set_language("es");

  EXPECT_EQ(pf["que_es"], "Installierte Programme");
  EXPECT_EQ(pf["se_puede_borrar"], "no");
  EXPECT_EQ(pf["explicacion"],
            "Deinstallieren Sie Programme unter Apps; Ordner zu löschen hinterlässt Reste und defekte Verknüpfungen.");
  EXPECT_EQ(regla["de_regla"], true);
  EXPECT_EQ(regla["que_es"], "Abhängigkeiten von Webprojekten (node_modules)");
  EXPECT_EQ(suelta["conocida"], false);
  EXPECT_EQ(suelta["pariente"], "Program Files");
  EXPECT_EQ(suelta["pariente_que_es"], "Installierte Programme");
}

}  // namespace
