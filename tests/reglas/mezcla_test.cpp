// The web-rule merge: which web rules enter, which built-in twins stay, and
// the refusals of a whole web file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reglas/apoyo.h"
#include "reglas/mezcla.h"

namespace {

using reglas::Reglas;

// Splices its arguments into JSON text without escaping, so a quote or backslash in them must
// already be valid JSON. `extra` lands straight after the accion string: it must be empty or begin
// with a comma, as in `, "nombres": ["x"]`.
std::string regla(const std::string& id, const std::string& riesgo, const std::string& accion,
                  const std::string& titulo, const std::string& extra) {
  return R"({"id": ")" + id + R"(", "titulo": ")" + titulo + R"(", "explicacion": "E", "riesgo": ")" + riesgo +
         R"(", "accion": ")" + accion + "\"" + extra + "}";
}

// Built-in fixture: titles "B".
const std::string INTEGRADAS =
    R"({"version": 1,
  "carpetas": [)" +
    regla("nm", "seguro", "papelera", "B",
          R"(, "nombres": ["node_modules", "bower_components"], "requiere_hermano": ["package.json"])") +
    ", " + regla("rv", "revisar", "papelera", "B", R"(, "nombres": ["venv"])") + R"(],
  "archivos": [)" +
    regla("fa", "seguro", "papelera", "B", R"(, "extensiones": ["tmp", "temp"], "dias_min": 7)") + R"(],
  "ubicaciones": [)" +
    regla("chrome", "seguro", "papelera", "B",
          R"(, "rutas": ["%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\Cache"], "modo": "contenido")") +
    ", " + regla("temp", "seguro", "papelera", "B", R"(, "rutas": ["%TEMP%"], "modo": "contenido", "dias_min": 7)") +
    ", " + regla("cfg", "revisar", "config", "B", R"(, "rutas": ["%WINDIR%\\X"], "modo": "total")") + "]}";

// On a parse failure the test is marked as failed with the parser's error and the text, and an
// empty Reglas comes back, so the caller runs on without reading a `valor` that may not be there.
Reglas leer(const std::string& texto) {
  auto r = reglas::parse_rules_file(texto);
  EXPECT_TRUE(r) << r.error << "\n" << texto;
  return r ? *r.valor : Reglas{};
}

// Each argument is the inside of a JSON array: "" gives an empty list, and several rules must be
// joined with ", ". The default version 2 is above the fixture's 1, which a web document needs in
// order to be merged at all.
std::string web(const std::string& carpetas, const std::string& archivos, const std::string& ubicaciones,
                int version = 2) {
  return "{\"version\": " + std::to_string(version) + ", \"carpetas\": [" + carpetas + "], \"archivos\": [" + archivos +
         "], \"ubicaciones\": [" + ubicaciones + "]}";
}

// "id:origen" for every rule of the result, origen W (web) or B (built-in).
std::vector<std::string> resumen(const Reglas& r) {
  // The title stands for the origin, because the fixtures title built-in rules "B" and web rules
  // "W". The lists are walked in a fixed order, so an expected vector names folders (c.), then
  // files (a.), then locations (u.).
  std::vector<std::string> s;
  for (const auto& x : r.carpetas) s.push_back("c." + x.id + ":" + x.textos.titulo);
  for (const auto& x : r.archivos) s.push_back("a." + x.id + ":" + x.textos.titulo);
  for (const auto& x : r.ubicaciones) s.push_back("u." + x.id + ":" + x.textos.titulo);
  return s;
}

using V = std::vector<std::string>;

// The whole result is compared, so each case also shows that built-in rules the web document does
// not name disappear. A document with only nm gives {"c.nm:B"} or {"c.nm:W"}, with rv, fa, chrome,
// temp and cfg gone in both.
TEST(MezclaWeb, TablaDeDecisiones) {
  const Reglas integradas = leer(INTEGRADAS);
  // The same sibling condition as the built-in nm. Web copies of nm carry it so that the names,
  // the limits or the action decide the case and not a differing sibling list.
  const std::string NM = R"(, "requiere_hermano": ["package.json"])";
  // Puts "Profile 1" where the built-in chrome path has "*" and goes one folder deeper than its
  // Cache, so the path lies inside a place already covered as safe. The doubled backslashes are
  // JSON escapes, since the raw string leaves them as they are.
  const std::string CHROME_P1 =
      R"(, "rutas": ["%LOCALAPPDATA%\\Google\\Chrome\\User Data\\Profile 1\\Cache\\Data"], "modo": "contenido")";
  struct Caso {
    const char* nombre;
    std::string documento;
    V esperado;
  };
  // A refused rule falls back to its built-in twin, and without a twin it leaves nothing. The
  // exception is the mode "Total", where the built-in chrome goes too. Names compare without case,
  // so NODE_MODULES is a subset of nm's names, while adding "src" is not. A revisar rule may
  // replace a seguro one even with another name ("otra"). The action config enters only over a
  // twin that already has it: cfg does, rv and the new n2 do not. Below %TEMP%, 3 days are refused
  // and the built-in's 7 are enough.
  const Caso casos[] = {
      {"un nombre de más en una regla segura: queda la integrada",
       web(regla("nm", "seguro", "papelera", "W", R"(, "nombres": ["node_modules", "bower_components", "src"])" + NM),
           "", ""),
       V{"c.nm:B"}},
      {"un nombre de menos y bytes_min mayor: entra la web",
       web(regla("nm", "seguro", "papelera", "W", R"(, "nombres": ["NODE_MODULES"], "bytes_min": 5)" + NM), "", ""),
       V{"c.nm:W"}},
      {"bytes_min menor que la gemela: queda la integrada",
       web(regla("rv", "revisar", "papelera", "W", R"(, "nombres": ["venv"])") + ", " +
               regla("nm", "seguro", "papelera", "W", R"(, "nombres": ["node_modules"], "dias_min": 13)" + NM),
           "", ""),
       V{"c.rv:W", "c.nm:B"}},
      {"hermanos distintos: queda la integrada",
       web(regla("nm", "seguro", "papelera", "W",
                 R"(, "nombres": ["node_modules"], "requiere_hermano": ["package.json", "x"])"),
           "", ""),
       V{"c.nm:B"}},
      {"revisar pasa a seguro: queda la integrada",
       web(regla("rv", "seguro", "papelera", "W", R"(, "nombres": ["venv"])"), "", ""), V{"c.rv:B"}},
      {"seguro pasa a revisar: entra la web",
       web(regla("nm", "revisar", "papelera", "W", R"(, "nombres": ["otra"])"), "", ""), V{"c.nm:W"}},
      {"accion abrir segura que pasa los controles: entra",
       web(regla("nm", "seguro", "abrir", "W", R"(, "nombres": ["node_modules"])" + NM), "", ""), V{"c.nm:W"}},
      {"accion abrir segura que no los pasa: queda la integrada",
       web(regla("nm", "seguro", "abrir", "W", R"(, "nombres": ["otra"])" + NM), "", ""), V{"c.nm:B"}},
      {"accion config: queda la integrada",
       web(regla("rv", "revisar", "config", "W", R"(, "nombres": ["venv"])"), "", ""), V{"c.rv:B"}},
      {"riesgo sin rango con gemela: la gemela",
       web(regla("rv", "peligro", "papelera", "W", R"(, "nombres": ["venv"])"), "", ""), V{"c.rv:B"}},
      {"riesgo sin rango sin gemela: nada",
       web(regla("nueva", "Seguro", "papelera", "W", R"(, "nombres": ["x"])"), "", ""), V{}},
      {"nueva revisar papelera: entra; config: no; segura: no",
       web(regla("n1", "revisar", "papelera", "W", R"(, "nombres": ["x"])") + ", " +
               regla("n2", "revisar", "config", "W", R"(, "nombres": ["x"])") + ", " +
               regla("n3", "seguro", "papelera", "W", R"(, "nombres": ["x"])") + ", " +
               regla("n4", "cuidado", "abrir", "W", R"(, "nombres": ["x"])"),
           "", ""),
       V{"c.n1:W", "c.n4:W"}},
      {"archivo nuevo seguro: no entra",
       web("", regla("fb", "seguro", "papelera", "W", R"(, "extensiones": ["log"])"), ""), V{}},
      {"archivo seguro con so distinto o todas: la gemela; más estricto: la web",
       web("", regla("fa", "seguro", "papelera", "W", R"(, "extensiones": ["tmp"], "dias_min": 7, "so": "windows")"),
           ""),
       V{"a.fa:B"}},
      {"archivo seguro con todas: la gemela",
       web("", regla("fa", "seguro", "papelera", "W", R"(, "todas": true, "dias_min": 7)"), ""), V{"a.fa:B"}},
      {"archivo seguro más estricto: la web",
       web("", regla("fa", "seguro", "papelera", "W", R"(, "extensiones": ["TMP"], "dias_min": 30)"), ""), V{"a.fa:W"}},
      {"ubicación nueva segura dentro de un prefijo seguro: entra",
       web("", "", regla("p1", "seguro", "papelera", "W", CHROME_P1)), V{"u.p1:W"}},
      {"la misma con un componente ..: no entra",
       web("", "",
           regla("p1", "seguro", "papelera", "W",
                 R"(, "rutas": ["%LOCALAPPDATA%\\Google\\Chrome\\User Data\\..\\..\\Cache"], "modo": "contenido")")),
       V{}},
      {"ubicación nueva bajo %TEMP% con menos días que la segura: no; con los mismos: sí",
       web("", "",
           regla("t3", "seguro", "papelera", "W", R"(, "rutas": ["%temp%\\a"], "modo": "total", "dias_min": 3)") +
               ", " +
               regla("t7", "seguro", "papelera", "W",
                     R"(, "rutas": ["%TEMP%/a//b/"], "modo": "total", "dias_min": 7)")),
       V{"u.t7:W"}},
      {"ubicación nueva segura sin rutas: no entra",
       web("", "", regla("vacia", "seguro", "papelera", "W", R"(, "rutas": [], "modo": "total")")), V{}},
      {"modo ajeno: fuera, y la integrada tampoco queda",
       web("", "",
           regla("chrome", "seguro", "papelera", "W",
                 R"(, "rutas": ["%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\Cache"], "modo": "Total")")),
       V{}},
      {"ubicación segura que cambia el modo: la gemela",
       web("", "",
           regla("chrome", "seguro", "papelera", "W",
                 R"(, "rutas": ["%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\Cache"], "modo": "total")")),
       V{"u.chrome:B"}},
      {"reglas integradas que la web no nombra se retiran",
       web(regla("rv", "revisar", "papelera", "W", R"(, "nombres": ["venv"])"), "",
           regla("cfg", "cuidado", "config", "W", R"(, "rutas": ["%WINDIR%\\X"], "modo": "total")")),
       V{"c.rv:W", "u.cfg:W"}},
  };
  for (const auto& c : casos) {
    // leer() expects every document of the table to parse, so a rule absent from the result was
    // dropped by itself, without the whole file being refused.
    Reglas r = reglas::merge_rule_documents(integradas, leer(c.documento));
    EXPECT_EQ(resumen(r), c.esperado) << c.nombre;
    // The version comes from the web document even when none of its rules got in, as in the cases
    // that expect V{}. usada() further down relies on this.
    EXPECT_EQ(r.version, 2u) << c.nombre;
    EXPECT_TRUE(r.ignorar.empty());
  }
}

// The web version must be strictly greater than the built-in 1: both 0 and 1 give the built-in set
// back unchanged. The web lists are empty, so accepting the document would leave no rules and the
// comparison would fail.
TEST(MezclaWeb, VersionNoMayorDejaLasIntegradas) {
  const Reglas integradas = leer(INTEGRADAS);
  for (int version : {0, 1}) {
    Reglas r = reglas::merge_rule_documents(integradas, leer(web("", "", "", version)));
    EXPECT_EQ(r, integradas) << version;
  }
}

TEST(MezclaWeb, IdRepetidoSoloCuentaElPrimero) {
  // The reader refuses such a document; the merge still never lets a repeat in.
  const Reglas integradas = leer(INTEGRADAS);
  Reglas w = leer(web(regla("n1", "revisar", "papelera", "W", R"(, "nombres": ["x"])"), "", ""));
  // Handing a vector one of its own elements is allowed here: push_back must work even when it has
  // to move the storage.
  w.carpetas.push_back(w.carpetas[0]);
  // The second copy gets its own title, so "c.n1:W" shows both that one entry is left and that it
  // is the first.
  w.carpetas.back().textos.titulo = "W2";
  EXPECT_EQ(resumen(reglas::merge_rule_documents(integradas, w)), V{"c.n1:W"});
}

TEST(NormalizarRuta, FormasIguales) {
  // Case, the kind of slash, a doubled separator and a trailing one make no difference to the
  // result.
  EXPECT_EQ(reglas::normalize_rule_path("%LocalAppData%\\\\Google\\Chrome\\"),
            reglas::normalize_rule_path("%localappdata%/google/chrome"));
  // The result is a list of lower-case components, and the two leading backslashes add no empty
  // ones. The extra parentheses keep the macro from splitting its arguments at the comma inside
  // the braces.
  EXPECT_EQ(reglas::normalize_rule_path("\\\\a\\B"), (V{"a", "b"}));
  EXPECT_TRUE(reglas::names_subset({}, {}));
  EXPECT_FALSE(reglas::names_subset({"a"}, {}));
  // Compared as sets without case: {"A", "a", "b"} and {"B", "A"} both come down to a and b, so
  // repeats and order do not count.
  EXPECT_TRUE(reglas::same_name_set({"A", "a", "b"}, {"B", "A"}));
}

// The file pair in the data folder, read through the signature check.
class MezclaArchivo : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal datos;
  prueba::ClaveDePrueba clave;
  const Reglas integradas = leer(INTEGRADAS);
  const std::string NUEVA = web(regla("n1", "revisar", "papelera", "W", R"(, "nombres": ["x"])"), "", "");
  // The built-in set has version 1 and NUEVA has 2, so a merged version of 2 can only mean that
  // the web file was accepted.
  bool usada() { return reglas::merge_web_rules(integradas, datos.ruta(), clave.publica()).version == 2; }
};

// The steps build on each other. After guardar_par() only the signature file is rewritten or
// deleted, so the document stays the same and each change of answer comes from the signature
// alone.
TEST_F(MezclaArchivo, SinArchivoOConFirmaMala) {
  EXPECT_FALSE(usada());
  clave.guardar_par(datos, reglas::WebKind::rules, NUEVA);
  EXPECT_TRUE(usada());
  // A line break after the signature is tolerated.
  datos.escribir("reglas-web.json.sig", clave.firmar(NUEVA) + "\n");
  EXPECT_TRUE(usada());
  // A well-formed signature, but of a text one space longer than the stored document, so it does
  // not match the bytes on disk.
  datos.escribir("reglas-web.json.sig", clave.firmar(NUEVA + " "));
  EXPECT_FALSE(usada());
  datos.escribir("reglas-web.json.sig", "\xFF" + clave.firmar(NUEVA));
  EXPECT_FALSE(usada());
  win::DeleteFileW(datos.en("reglas-web.json.sig"));
  EXPECT_FALSE(usada());
}

TEST_F(MezclaArchivo, LimiteDeBytes) {
  for (std::size_t tam : {std::size_t{4'000'000}, std::size_t{4'000'001}}) {
    std::string doc = NUEVA;
    // Trailing blanks are legal JSON, so padding reaches the exact size without changing the
    // content. At 4,000,000 bytes the file is used, and one byte more refuses it.
    doc.append(tam - doc.size(), ' ');
    clave.guardar_par(datos, reglas::WebKind::rules, doc);
    EXPECT_EQ(usada(), tam == 4'000'000) << tam;
  }
}

TEST_F(MezclaArchivo, LimiteDeReglas) {
  for (int n : {5000, 5001}) {
    std::string lista;
    for (int i = 0; i < n; ++i) {
      if (i) lista += ",";
      // Distinct ids keep the rule against repeats out of the count. A rule takes about 110 bytes,
      // so 5001 of them come to some 560 kB, well under the byte limit, and only the number of
      // rules can decide.
      lista += regla("r" + std::to_string(i), "revisar", "papelera", "W", R"(, "nombres": ["x"])");
    }
    clave.guardar_par(datos, reglas::WebKind::rules, web(lista, "", ""));
    Reglas r = reglas::merge_web_rules(integradas, datos.ruta(), clave.publica());
    if (n == 5000) {
      EXPECT_EQ(r.carpetas.size(), 5000u);
    } else {
      // One rule too many refuses the whole file: the list is not cut to the first 5000.
      EXPECT_EQ(r, integradas);
    }
  }
}

TEST_F(MezclaArchivo, DocumentoQueNoEsTextoOQueNoSeLee) {
  // Position 20 falls inside the key "carpetas", so the byte C3, which opens a two-byte UTF-8
  // sequence, is followed by a plain "e". The pair is signed over these very bytes, so the refusal
  // comes from the text and not from the signature.
  clave.guardar_par(datos, reglas::WebKind::rules, NUEVA.substr(0, 20) + "\xC3" + NUEVA.substr(20));
  EXPECT_FALSE(usada());
  // Valid JSON with a version above the built-in one, but without the three rule lists.
  clave.guardar_par(datos, reglas::WebKind::rules, "{\"version\": 5}");
  EXPECT_FALSE(usada());
}

}  // namespace
