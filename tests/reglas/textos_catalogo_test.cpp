// The built-in rules' texts in the other languages: every shown text is a key
// of the six dictionaries, and loading in German gives German texts.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "idioma/idioma.h"
#include "reglas/apoyo.h"
#include "reglas/carga.h"
#include "reglas/detalles.h"

namespace {

std::vector<std::string> textos_mostrados(const reglas::RuleTexts& t) {
  std::vector<std::string> v{t.titulo, t.explicacion, t.grupo};
  if (!t.detalle.empty()) v.push_back(t.detalle);
  if (t.nota_nube) v.push_back(*t.nota_nube);
  return v;
}

// A rule added to the catalogue without its translations shows up here.
TEST(TextosCatalogo, CadaTextoEstaEnLosSeisDiccionarios) {
  const reglas::Reglas r = reglas::parse_built_in_rules();
  std::vector<const reglas::RuleTexts*> todas;
  for (const auto& x : r.carpetas) todas.push_back(&x.textos);
  for (const auto& x : r.archivos) todas.push_back(&x.textos);
  for (const auto& x : r.ubicaciones) todas.push_back(&x.textos);
  ASSERT_EQ(todas.size(), 81u);
  for (const char* codigo : {"pt", "fr", "de", "it", "ja", "zh"}) {
    const idioma::Diccionario* d = idioma::language_dictionary(codigo);
    ASSERT_NE(d, nullptr) << codigo;
    for (const auto* t : todas) {
      for (const std::string& es : textos_mostrados(*t)) {
        EXPECT_TRUE(d->contains(es)) << codigo << ": " << es;
      }
    }
  }
}

// The built-in finding kinds' details, shown under "Más detalle y riesgo":
// each one is a key of the six dictionaries and of the English table, and
// reads as the user's text (no note to the implementer inside).
TEST(TextosCatalogo, LosDetallesDeCadaTipoEstanEnTodosLosDiccionarios) {
  ASSERT_EQ(reglas::finding_kind_details().size(), 19u);
  for (const char* codigo : {"pt", "fr", "de", "it", "ja", "zh", "en"}) {
    const idioma::Diccionario* d = idioma::language_dictionary(codigo);
    ASSERT_NE(d, nullptr) << codigo;
    for (const auto& k : reglas::finding_kind_details()) {
      EXPECT_TRUE(d->contains(std::string(k.detalle))) << codigo << ": " << k.id;
      EXPECT_EQ(std::string_view(k.detalle).find("followed by"), std::string_view::npos) << k.id;
    }
  }
  // The English rows are the English the dictionaries give.
  for (const auto& r : reglas::finding_kind_details_en())
    for (const auto& k : reglas::finding_kind_details())
      if (std::string_view(k.id) == r.id) {
        EXPECT_EQ(idioma::dictionary_lookup("en", k.detalle).value_or(""), r.detalle_en) << r.id;
      }
}

TEST(TextosCatalogo, CargaEnAleman) {
  prueba::CarpetaTemporal datos;
  const auto es = reglas::load_rules(datos.ruta(), {}, reglas::Traductor::espanol());
  idioma::set_language("de");
  const auto de = reglas::load_rules(datos.ruta(), {}, reglas::Traductor::del_proceso());
  idioma::set_language("es");
  ASSERT_EQ(de.cantidad(), es.cantidad());

  const auto& pycache = de.carpetas[3];
  ASSERT_EQ(pycache.id, "pycache");
  EXPECT_EQ(pycache.textos.titulo, "Python-Caches");
  EXPECT_EQ(pycache.textos.grupo, "Entwicklung");
  EXPECT_TRUE(pycache.textos.detalle.starts_with("Was es ist: ")) << pycache.textos.detalle;
  EXPECT_FALSE(pycache.textos.titulo_en);
  EXPECT_FALSE(pycache.textos.detalle_en);

  const auto& nm = de.carpetas[0];
  ASSERT_TRUE(nm.textos.nota_nube);
  EXPECT_TRUE(nm.textos.nota_nube->starts_with("Außerdem liegen sie in einem synchronisierten Ordner"))
      << *nm.textos.nota_nube;

  // Every rule comes out in German: nothing left in Spanish or English.
  for (std::size_t i = 0; i < de.ubicaciones.size(); ++i) {
    const auto& t = de.ubicaciones[i].textos;
    const auto& t_es = es.ubicaciones[i].textos;
    SCOPED_TRACE(de.ubicaciones[i].id);
    EXPECT_NE(t.titulo, t_es.titulo);
    EXPECT_NE(t.explicacion, t_es.explicacion);
    EXPECT_NE(t.explicacion, *t_es.explicacion_en);
    EXPECT_TRUE(t.detalle.starts_with("Was es ist: ")) << t.detalle;
  }
}

}  // namespace
