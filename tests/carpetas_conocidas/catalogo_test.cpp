// The known-folder document reader, the built-in copy, and the guard that
// keeps a web copy from making any folder more deletable.
#include <string>

#include <gtest/gtest.h>

#include "carpetas_conocidas/catalogo.h"
#include "reglas/apoyo.h"

namespace {

using carpetas_conocidas::Base;
using carpetas_conocidas::Carpeta;
using carpetas_conocidas::parse_known_folders;

// Holds the four texts a keyed entry must have. "so", "padre" and the English texts are left out,
// so each row that uses it also shows that those keys are optional.
const std::string ENTRADA = R"({"nombre": "x", "que_es": "Q", "se_puede_borrar": "si", "explicacion": "E"})";
// The extra text lands between the closing bracket of "carpetas" and the brace of the document, so
// it has to bring its own leading comma, as in R"(, "otra": [1, 2.5, null])".
std::string doc(const std::string& carpetas, const std::string& extra = "") {
  return R"({"version": 2, "carpetas": [)" + carpetas + "]" + extra + "}";
}

TEST(LectorCarpetas, TablaDeDocumentos) {
  struct Caso {
    const char* nombre;
    std::string texto;
    bool aceptado;
  };
  std::string muchas;
  // Entries are written in list form, n0 to n20000, which makes 20,001 of them. The comma goes
  // before each entry but the first, so there is no trailing comma to spoil the JSON and a refusal
  // can be put down to the count.
  for (int i = 0; i < 20001; ++i)
    muchas += (i ? ",[\"n" : "[\"n") + std::to_string(i) + "\",null,null,\"q\",null,\"no\",\"e\"]";
  // The last ",[" is the separator in front of n20000. Cutting there leaves n0 to n19999, exactly
  // 20,000 entries and still well formed once the row adds the outer brackets. No entry contains
  // ",[" inside itself, so the search cannot stop in the wrong place.
  const std::string veinte_mil = muchas.substr(0, muchas.rfind(",["));
  // Rows on a limit come in pairs, the last value accepted and the first refused. For nesting, the
  // document's own object is one level, so 126 brackets make 127 levels and pass, while 127 make
  // 128 and fail. In list form the values go by position: version and folders for the document;
  // name, system, parent, text, English text, verdict, explanation and English explanation for an
  // entry.
  const Caso casos[] = {
      {"mínimo", doc(ENTRADA), true},
      {"sin version", R"({"carpetas": []})", true},
      {"sin carpetas", R"({"version": 1})", false},
      {"carpetas nulo", R"({"carpetas": null})", false},
      {"version 1.0", R"({"version": 1.0, "carpetas": []})", false},
      {"version -1", R"({"version": -1, "carpetas": []})", false},
      {"version \"1\"", R"({"version": "1", "carpetas": []})", false},
      {"version 1e2", R"({"version": 1e2, "carpetas": []})", false},
      {"clave repetida en el documento", R"({"carpetas": [], "carpetas": []})", false},
      {"clave repetida en una entrada",
       doc(R"({"nombre": "x", "nombre": "y", "que_es": "Q", "se_puede_borrar": "si", "explicacion": "E"})"), false},
      {"claves ajenas de toda forma",
       doc(R"({"nombre": "x", "z": {"a": [[{}]]}, "que_es": "Q", "se_puede_borrar": "si", "explicacion": "E"})",
           R"(, "otra": [1, 2.5, null])"),
       true},
      {"padre nulo",
       doc(R"({"nombre": "x", "padre": null, "que_es": "Q", "se_puede_borrar": "si", "explicacion": "E"})"), true},
      {"falta explicacion", doc(R"({"nombre": "x", "que_es": "Q", "se_puede_borrar": "si"})"), false},
      {"que_es número", doc(R"({"nombre": "x", "que_es": 1, "se_puede_borrar": "si", "explicacion": "E"})"), false},
      {"forma de lista del documento", R"([3, [["x", null, null, "Q", null, "si", "E"]]])", true},
      {"lista de un solo valor", R"([3])", false},
      {"entrada como lista completa", doc(R"(["x", "windows", "p", "Q", "Qe", "no", "E", "Ee"])"), true},
      {"entrada como lista sin el final opcional", doc(R"(["x", null, null, "Q", null, "si", "E"])"), true},
      {"entrada como lista sin un requerido", doc(R"(["x", null, null, "Q", null, "si"])"), false},
      {"entrada como lista con sobrantes", doc(R"(["x", null, null, "Q", null, "si", "E", null, 1])"), false},
      {"BOM", "\xEF\xBB\xBF" + doc(ENTRADA), false},
      {"texto detrás", doc(ENTRADA) + " x", false},
      {"blancos detrás", doc(ENTRADA) + " \r\n\t", true},
      {"20.000 entradas", "[1, [" + veinte_mil + "]]", true},
      {"20.001 entradas", "[1, [" + muchas + "]]", false},
      {"127 niveles", R"({"carpetas": [], "x": )" + std::string(126, '[') + std::string(126, ']') + "}", true},
      {"128 niveles", R"({"carpetas": [], "x": )" + std::string(127, '[') + std::string(127, ']') + "}", false},
  };
  // The table checks acceptance alone. What an accepted document turns into is checked below and
  // in the tests of the guard.
  for (const auto& c : casos) EXPECT_EQ(parse_known_folders(c.texto).has_value(), c.aceptado) << c.nombre;
  auto b = parse_known_folders(R"({"carpetas": [["x", null, null, "Q", null, "si", "E"]]})");
  ASSERT_TRUE(b);
  // A document without a version reads as version 0, which the merge takes as not newer than the
  // built-in copy, so such a document parses but cannot replace it.
  EXPECT_EQ(b->version, 0u);
  // A null parent has to arrive as an absent value and not as an empty text, since an entry with a
  // parent matches fewer folders than one without.
  EXPECT_FALSE(b->carpetas[0].padre);
}

TEST(CarpetasIntegradas, Cuentas) {
  const Base b = carpetas_conocidas::parse_built_in_known_folders();
  EXPECT_EQ(b.version, 1u);
  // ASSERT stops the test here on a wrong size, before the per-entry counts add their own
  // failures. Adding an entry to the built-in copy means changing this total, the matching counts
  // below and the 182 in the loading test.
  ASSERT_EQ(b.carpetas.size(), 182u);
  int si = 0, cuidado = 0, no = 0, win = 0, lin = 0, todos = 0, padre = 0;
  for (const auto& c : b.carpetas) {
    // Each comparison adds 0 or 1. The verdicts add up to the whole, 32 + 75 + 75 = 182, so no
    // entry can carry a fourth verdict. The systems do too, 63 + 28 + 91 = 182, where 91 entries
    // name no system.
    si += c.se_puede_borrar == "si";
    cuidado += c.se_puede_borrar == "con_cuidado";
    no += c.se_puede_borrar == "no";
    win += c.so == "windows";
    lin += c.so == "linux";
    todos += !c.so;
    padre += c.padre.has_value();
    // English texts are optional in the reader, but the built-in copy must have both and neither
    // may be empty. The presence test comes first in each pair because the value is read right
    // after it.
    EXPECT_TRUE(c.que_es_en && !c.que_es_en->empty() && c.explicacion_en && !c.explicacion_en->empty()) << c.nombre;
  }
  EXPECT_EQ(si, 32);
  EXPECT_EQ(cuidado, 75);
  EXPECT_EQ(no, 75);
  EXPECT_EQ(win, 63);
  EXPECT_EQ(lin, 28);
  EXPECT_EQ(todos, 91);
  EXPECT_EQ(padre, 22);
  // One entry is compared whole, field by field, which catches columns swapped in the reading that
  // the counts above would not notice.
  const Carpeta local{"Local",
                      "windows",
                      "AppData",
                      "Datos de programas en este equipo",
                      "Program data on this PC",
                      "no",
                      "Ajustes, cachés y algunos programas instalados. Borra sólo lo que Quorvane ofrece como caché.",
                      "Settings, caches and some installed programs. Delete only what Quorvane offers as a cache."};
  EXPECT_NE(std::find(b.carpetas.begin(), b.carpetas.end(), local), b.carpetas.end());
}

// All four texts are "W", so an entry that comes from here cannot be mistaken for a built-in one
// when the results are compared. The verdict comes before the system and the parent in the
// parameters, unlike in Carpeta, so that rows can leave those two out.
Carpeta web(std::string nombre, std::string v, std::optional<std::string> so = std::nullopt,
            std::optional<std::string> padre = std::nullopt) {
  return Carpeta{std::move(nombre), std::move(so), std::move(padre), "W", "W", std::move(v), "W", "W"};
}

TEST(GuardaWeb, TablaDeEntradas) {
  const Base integrada = carpetas_conocidas::parse_built_in_known_folders();
  struct Caso {
    const char* nombre;
    Carpeta entrada;
    const char* resultado;  // "web", "integrada" or "fuera"
  };
  // A web entry that matches a built-in one by name, system and parent falls back to the built-in
  // entry when it is more deletable. If only the name is known, there is no exact entry to fall
  // back on and it is dropped: "program files" without a system goes out with "si" but enters with
  // "no". Names are compared without regard to case, while verdicts and systems must be spelled
  // exactly.
  const Caso casos[] = {
      {"Program Files más borrable: la integrada", web("Program Files", "si", "windows"), "integrada"},
      {"program files sin so, si: fuera", web("program files", "si"), "fuera"},
      {"program files sin so, no: entra", web("program files", "no"), "web"},
      {"Cache con un padre nuevo, si: fuera", web("Cache", "si", std::nullopt, "Otra"), "fuera"},
      {"Cache con un padre nuevo, con_cuidado: entra", web("Cache", "con_cuidado", std::nullopt, "Otra"), "web"},
      {"Temp menos borrable: entra", web("Temp", "no"), "web"},
      {"nombre nuevo: entra", web("Carpeta Nueva", "si"), "web"},
      {"nombre vacío", web("", "no"), "fuera"},
      {"nombre con barra", web("a/b", "no"), "fuera"},
      {"nombre con barra invertida", web("a\\b", "no"), "fuera"},
      {"nombre de 200 bytes", web(std::string(200, 'n'), "no"), "web"},
      {"nombre de 201 bytes", web(std::string(201, 'n'), "no"), "fuera"},
      {"veredicto Si", web("nueva", "Si"), "fuera"},
      {"veredicto sí", web("nueva", "sí"), "fuera"},
      {"so Windows", web("nueva", "no", "Windows"), "fuera"},
      {"so macos", web("nueva", "no", "macos"), "fuera"},
      {"linux entra", web("nueva", "si", "linux"), "web"},
  };
  for (const auto& c : casos) {
    // Version 2 is above the built-in 1, so the merge really looks at the entry. With 1 or less it
    // would return the built-in list and each row would read r[0] from there.
    Base w{2, {c.entrada}};
    const auto r = carpetas_conocidas::merge_known_folders(integrada, w);
    // The merge returns no built-in entries beyond those standing in for a web one, so a single
    // web entry gives a list of none or one. An entry that differs from the one sent in is the
    // replacement.
    const std::string obtenido = r.empty() ? "fuera" : r[0] == c.entrada ? "web" : "integrada";
    EXPECT_EQ(obtenido, c.resultado) << c.nombre;
    if (obtenido == "integrada") {
      // This makes sure that the replacement carries the stricter verdict, and not just that
      // something other than the web entry came back.
      EXPECT_EQ(r[0].se_puede_borrar, "no");
    }
  }
  Carpeta largo = web("nueva", "no");
  largo.que_es = std::string(401, 'q');
  EXPECT_TRUE(carpetas_conocidas::merge_known_folders(integrada, Base{2, {largo}}).empty());
  // The text goes back to its longest accepted length, 400, before the explanation passes its own
  // limit of 4,000. That way the next refusal can come from the explanation alone.
  largo.que_es = std::string(400, 'q');
  largo.explicacion = std::string(4001, 'e');
  EXPECT_TRUE(carpetas_conocidas::merge_known_folders(integrada, Base{2, {largo}}).empty());
  largo.explicacion = std::string(4000, 'e');
  EXPECT_EQ(carpetas_conocidas::merge_known_folders(integrada, Base{2, {largo}}).size(), 1u);
}

TEST(GuardaWeb, Versiones) {
  const Base integrada = carpetas_conocidas::parse_built_in_known_folders();
  EXPECT_EQ(carpetas_conocidas::merge_known_folders(integrada, Base{1, {}}), integrada.carpetas);
  EXPECT_EQ(carpetas_conocidas::merge_known_folders(integrada, Base{0, {}}), integrada.carpetas);
  // A newer web copy replaces the catalogue as a whole: with no entries the result is empty and is
  // not filled up from the built-in list. Equal or older versions, as above, leave the built-in
  // list unchanged.
  EXPECT_TRUE(carpetas_conocidas::merge_known_folders(integrada, Base{2, {}}).empty());
}

TEST(CargaCarpetas, ArchivoFirmado) {
  prueba::CarpetaTemporal datos;
  // With no web pair in the folder, loading gives the built-in list. The number 182 is how the
  // rest of the test recognises that fallback.
  EXPECT_EQ(carpetas_conocidas::load_known_folders(datos.ruta()).size(), 182u);
  prueba::ClaveDePrueba k;
  k.guardar_par(
      datos, reglas::WebKind::known_folders,
      R"({"version": 2, "carpetas": [{"nombre": "Otra", "que_es": "Q", "se_puede_borrar": "no", "explicacion": "E"}]})");
  const auto r = carpetas_conocidas::load_known_folders(datos.ruta(), k.publica());
  ASSERT_EQ(r.size(), 1u);
  // "Temp" is in the built-in catalogue, so not finding it proves that the web list took its place
  // and was not added to it. A miss is a null pointer.
  EXPECT_EQ(carpetas_conocidas::find_known_folder(r, "temp", std::nullopt), nullptr);
  // The built-in key does not take the test key's pair.
  EXPECT_EQ(carpetas_conocidas::load_known_folders(datos.ruta()).size(), 182u);
  // Only the signature changes; the document stays valid JSON with a newer version. The fallback
  // to 182 therefore comes from the signature not matching.
  datos.escribir("carpetas-web.json.sig", "AAAA");
  EXPECT_EQ(carpetas_conocidas::load_known_folders(datos.ruta(), k.publica()).size(), 182u);
}

}  // namespace
