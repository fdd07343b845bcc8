// The built-in catalogue and loading it: filter, languages, lower-casing,
// solo_en prefixes, switches and group ranks, and the aspects list.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "idioma/idioma.h"
#include "reglas/apoyo.h"
#include "reglas/aspectos.h"
#include "reglas/carga.h"

namespace {

using reglas::Traductor;

// A language that knows one title and no twin-less texts: the English twin
// is the fallback, then the Spanish text.
Traductor tercera_lengua() {
  Traductor t;
  t.codigo = "pt";
  // A dictionary hit wins; otherwise the English twin is returned, and the Spanish text only when
  // the twin has no value.
  t.translate = [](const std::string& es, const std::optional<std::string>& en) {
    if (es == "Cachés de Python") return std::string("Caches do Python");
    return en.value_or(es);
  };
  // Group names come through here, which is how Idiomas gets "Programação" for a rule's grupo.
  t.translate_builtin = [](const std::string& es) { return es == "Programación" ? std::string("Programação") : es; };
  t.pick_language_text = [](const std::string& es, const std::string&) { return es; };
  return t;
}

TEST(Integradas, DocumentoCompilado) {
  const reglas::Reglas r = reglas::parse_built_in_rules();
  EXPECT_EQ(r.version, 1u);
  // These three must stop the test on a mismatch, because the loops below index by fixed counts.
  ASSERT_EQ(r.carpetas.size(), 15u);
  ASSERT_EQ(r.archivos.size(), 10u);
  ASSERT_EQ(r.ubicaciones.size(), 56u);
  // Order counts as well as spelling: other tests take carpetas[0] as node_modules, carpetas[3] as
  // pycache and carpetas[8] as unity_library, so moving an entry breaks them too.
  const char* carpetas[] = {"node_modules", "next_cache", "rust_target",   "pycache",       "venv",
                            "dotnet_obj",   "gradle",     "flutter_build", "unity_library", "unreal_intermedios",
                            "terraform",    "php_vendor", "vs_solucion",   "tox",           "dropbox_cache"};
  const char* archivos[] = {"descargas_incompletas",     "pbi_cache",
                            "temporales_sueltos",        "volcados",
                            "descargas_a_medias",        "instaladores_viejos",
                            "descargas_viejas",          "discos_virtuales",
                            "linux_instaladores_viejos", "linux_descargas_viejas"};
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(r.carpetas[i].id, carpetas[i]);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(r.archivos[i].id, archivos[i]);
  std::set<std::string> ids;
  int notas = 0;
  // Runs for the rules of all three lists against one shared set of ids, so an id used in two
  // different lists fails just like a repeat inside one list.
  auto textos_completos = [&](const std::string& id, const reglas::RuleTexts& t) {
    EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_FALSE(t.detalle.empty()) << id;
    EXPECT_TRUE(t.titulo_en && t.explicacion_en && t.detalle_en) << id;
    EXPECT_LE(t.titulo.size(), 86u + 10) << id;  // a few accented letters take two bytes
    // rfind with position 0 can match only at the start, so it serves as a prefix test; the risk
    // part may stand anywhere after it.
    EXPECT_TRUE(t.detalle.rfind("Qué es: ", 0) == 0 && t.detalle.find("Riesgo real: ") != std::string::npos) << id;
    EXPECT_TRUE(t.detalle_en->rfind("What it is: ", 0) == 0 && t.detalle_en->find("Real risk: ") != std::string::npos)
        << id;
    EXPECT_EQ(t.nota_nube.has_value(), t.nota_nube_en.has_value()) << id;
  };
  for (const auto& c : r.carpetas) {
    textos_completos(c.id, c.textos);
    EXPECT_EQ(c.dias_min, 14u) << c.id;
    EXPECT_EQ(c.textos.accion, "papelera") << c.id;
    // has_value() adds 0 or 1, so this counts the folder rules with a cloud note: 11 of the 15 in
    // the end. File and location rules must have none.
    notas += c.textos.nota_nube.has_value();
  }
  for (const auto& a : r.archivos) {
    textos_completos(a.id, a.textos);
    EXPECT_FALSE(a.textos.nota_nube) << a.id;
  }
  for (const auto& u : r.ubicaciones) {
    textos_completos(u.id, u.textos);
    EXPECT_FALSE(u.textos.nota_nube) << u.id;
    EXPECT_TRUE(u.modo == "total" || u.modo == "contenido") << u.id;
    EXPECT_GE(u.rutas.size(), 1u);
    EXPECT_LE(u.rutas.size(), 38u);
  }
  // 15 folders + 10 files + 56 locations = 81 distinct ids.
  EXPECT_EQ(ids.size(), 81u);
  EXPECT_EQ(notas, 11);
  EXPECT_TRUE(
      r.carpetas[0].textos.nota_nube->rfind(
          "Además están dentro de una carpeta sincronizada: cada una tiene miles de archivos pequeños que la nube sube y descarga sin sentido.",
          0) == 0);
  const auto& nav = *std::find_if(r.ubicaciones.begin(), r.ubicaciones.end(),
                                  [](const auto& u) { return u.id == "cache_navegadores"; });
  EXPECT_EQ(nav.rutas.size(), 38u);
}

// Each test gets its own empty data folder, so load_rules finds no web pair there unless the test
// stores one. USERPROFILE is cleared after every test, even a failed one, so that a made-up
// profile does not leak into the next.
class Carga : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal datos;
  void TearDown() override { win::SetEnvironmentVariableW("USERPROFILE", std::nullopt); }
};

TEST_F(Carga, FiltroDeSistemaYPreparacion) {
  win::SetEnvironmentVariableW("USERPROFILE", "C:\\Users\\u1");
  const reglas::Reglas r = reglas::load_rules(datos.ruta(), {"D:\\no"}, Traductor::espanol());
  // The parser gives 81 rules and loading keeps 76; the loop below shows that the file rules left
  // are those for Windows or for no particular system.
  EXPECT_EQ(r.cantidad(), 76u);
  EXPECT_EQ(r.ignorar, std::vector<std::string>{"D:\\no"});
  for (const auto& a : r.archivos) EXPECT_TRUE(!a.so || *a.so == "windows") << a.id;
  for (const auto& a : r.archivos) {
    if (a.id == "instaladores_viejos") {
      // The prefix is expanded, lower-cased and closed with one backslash, so a plain prefix
      // comparison cannot take "downloads2" for this folder. The original solo_en text stays as it
      // was written.
      EXPECT_EQ(a.prefijo_solo_en, "c:\\users\\u1\\downloads\\");
      EXPECT_EQ(a.solo_en, "%USERPROFILE%\\Downloads");
    }
  }
  const auto& unity = r.carpetas[8];
  // requiere_dentro keeps its capitals after loading, unlike the nombres of a file rule, which
  // PrefijoSoloEn expects in lower case.
  EXPECT_EQ(unity.requiere_dentro, (std::vector<std::string>{"ArtifactDB", "SourceAssetDB"}));
  // Spanish keeps the twins.
  EXPECT_TRUE(r.carpetas[0].textos.titulo_en);
}

TEST_F(Carga, PrefijoSoloEn) {
  // Writes a one-rule document with the given solo_en, signs it, loads it and returns the prefix
  // worked out for that rule. Each call makes a new key and overwrites the previous pair, so
  // document, signature and public half always belong together.
  auto prefijo = [&](const std::string& solo_en) {
    const std::string doc =
        R"({"version": 5, "carpetas": [], "archivos": [{"id": "f", "titulo": "T", "explicacion": "E", "riesgo": "revisar", "accion": "papelera", "nombres": ["Leame.TXT"], "carpeta_padre": "ÁRBOL", "solo_en": )" +
        nlohmann::json(solo_en).dump() + "}], \"ubicaciones\": []}";
    prueba::ClaveDePrueba k;
    k.guardar_par(datos, reglas::WebKind::rules, doc);
    auto r = reglas::load_rules(datos.ruta(), {}, Traductor::espanol(), k.publica());
    // Version 5 proves that the stored document was loaded; the built-in catalogue has version 1.
    EXPECT_EQ(r.version, 5u);
    EXPECT_EQ(r.archivos.at(0).nombres, std::vector<std::string>{"leame.txt"});
    // Folding "ÁRBOL" needs the Unicode lower case, since an ASCII one would leave the Á alone.
    EXPECT_EQ(r.archivos.at(0).carpeta_padre, "árbol");
    return r.archivos.at(0).prefijo_solo_en;
  };
  win::SetEnvironmentVariableW("USERPROFILE", "C:\\Users\\U1");
  EXPECT_EQ(prefijo("%USERPROFILE%\\Downloads"), "c:\\users\\u1\\downloads\\");
  // None, one or three closing backslashes all end up as exactly one.
  EXPECT_EQ(prefijo("%USERPROFILE%\\Downloads\\"), "c:\\users\\u1\\downloads\\");
  EXPECT_EQ(prefijo("%USERPROFILE%\\Downloads\\\\\\"), "c:\\users\\u1\\downloads\\");
  // A variable that is not set, or a percent sign without its partner, gives no prefix at all
  // instead of a half-expanded path.
  EXPECT_EQ(prefijo("%QUORVANE_NO_EXISTE_X%\\a"), std::nullopt);
  EXPECT_EQ(prefijo("%USERPROFILE\\a"), std::nullopt);
}

TEST_F(Carga, Idiomas) {
  const auto es = reglas::load_rules(datos.ruta(), {}, Traductor::espanol());
  const auto pt = reglas::load_rules(datos.ruta(), {}, tercera_lengua());
  // Index 3 is pycache, whose title is the one that tercera_lengua knows.
  const auto& py = pt.carpetas[3];
  EXPECT_EQ(py.textos.titulo, "Caches do Python");                          // from the dictionary
  EXPECT_EQ(py.textos.explicacion, *es.carpetas[3].textos.explicacion_en);  // English fallback
  EXPECT_EQ(py.textos.grupo, "Programação");
  // Once a rule is translated its twin is dropped, while loading in Spanish keeps it.
  EXPECT_FALSE(py.textos.titulo_en);
  EXPECT_EQ(pt.carpetas[0].textos.nota_nube, es.carpetas[0].textos.nota_nube_en);

  // The language is shared by the whole process and del_proceso() follows it, so Spanish is set
  // again right after loading, before any check.
  idioma::set_language("en");
  const auto en = reglas::load_rules(datos.ruta(), {}, Traductor::del_proceso());
  idioma::set_language("es");
  EXPECT_EQ(en.carpetas[0].textos.titulo, *es.carpetas[0].textos.titulo_en);
  EXPECT_EQ(en.ubicaciones[0].textos.detalle, *es.ubicaciones[0].textos.detalle_en);
}

TEST(Preparar, ApagadosYOpciones) {
  const auto r = reglas::load_rules("C:\\quorvane-sin-datos", {}, Traductor::espanol());
  // Only the first name is a rule id; the second is a finding switch. Dropping rules therefore
  // removes a single folder and leaves the locations equal, while build_finding_options reacts to
  // the second name alone.
  const std::set<std::string> apagados{"node_modules", "fotos_parecidas"};
  const auto sin = reglas::drop_disabled_rules(r, apagados);
  EXPECT_EQ(sin.carpetas.size(), r.carpetas.size() - 1);
  EXPECT_EQ(sin.carpetas[0].id, "next_cache");
  EXPECT_EQ(sin.ubicaciones, r.ubicaciones);
  EXPECT_EQ(reglas::drop_disabled_rules(r, {}), r);
  reglas::FindingOptions esperadas;
  esperadas.fotos_parecidas = false;
  EXPECT_EQ(reglas::build_finding_options(apagados), esperadas);
  // 20 MiB: 20 × 1024 × 1024 = 20,971,520.
  EXPECT_EQ(esperadas.min_duplicate_bytes, 20'971'520u);
}

TEST(Preparar, OrdenDeGrupos) {
  const auto es = Traductor::espanol();
  EXPECT_EQ(reglas::group_order("Programación", es), 0u);
  EXPECT_EQ(reglas::group_order("Windows", es), 7u);
  // An empty group has a rank of its own, 8, just after Windows at 7 and before "Cachés" at 9.
  EXPECT_EQ(reglas::group_order("", es), 8u);
  EXPECT_EQ(reglas::group_order("Cachés", es), 9u);
  // Ranks are looked up by the translated name, so the same Traductor that named the group must be
  // passed in.
  EXPECT_EQ(reglas::group_order("Programação", tercera_lengua()), 0u);
}

TEST(Aspectos, ListaYOrden) {
  const auto es = Traductor::espanol();
  const auto lista = reglas::list_aspects(reglas::load_rules("C:\\quorvane-sin-datos", {}, es), es);
  // 76 loaded rules plus 18 entries that are not rules, contenedores among them.
  EXPECT_EQ(lista.size(), 76u + 18u);
  unsigned anterior = 0;
  std::size_t contenedores = 0, ultima_regla_prog = 0;
  for (std::size_t i = 0; i < lista.size(); ++i) {
    EXPECT_NE(lista[i].id, "sistema_linux");
    // Ranks may repeat but never fall from one entry to the next, which keeps each group in one
    // unbroken run.
    const unsigned rango = reglas::group_order(lista[i].grupo, es);
    EXPECT_GE(rango, anterior) << lista[i].id;
    anterior = rango;
    if (lista[i].id == "contenedores") contenedores = i;
    // contenedores is left out of the maximum because its own position is compared with it below:
    // it has to come after every other entry of its group.
    if (lista[i].grupo == "Programación" && lista[i].id != "contenedores")
      ultima_regla_prog = std::max(ultima_regla_prog, i);
  }
  EXPECT_EQ(lista[0].id, "node_modules");
  EXPECT_GT(contenedores, ultima_regla_prog);
  int seguros = 0;
  for (const auto& k : reglas::finding_kind_catalogue()) {
    if (std::string(k.id) != "sistema_linux") seguros += std::string(k.riesgo) == "seguro";
  }
  EXPECT_EQ(seguros, 3);
  const auto json = reglas::aspects_to_json(lista);
  // ordered_json keeps keys in insertion order and the comparison is on dumped text, so the order
  // of the five keys is checked along with their values.
  EXPECT_EQ(json[0].dump(), nlohmann::ordered_json({{"id", lista[0].id},
                                                    {"titulo", lista[0].titulo},
                                                    {"grupo", lista[0].grupo},
                                                    {"riesgo", lista[0].riesgo},
                                                    {"explicacion", lista[0].explicacion}})
                                .dump());
}

}  // namespace
