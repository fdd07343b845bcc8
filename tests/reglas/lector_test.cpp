// The rule document reader: what it accepts, with which defaults, and the
// faults that reject a whole document.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "reglas/documento.h"

namespace {

using reglas::parse_rules_file;

// The four text fields every rule must have, without a closing comma. Whatever is added after them
// has to bring its own.
const std::string TEXTOS = R"("titulo": "T", "explicacion": "E", "riesgo": "seguro", "accion": "papelera")";

// extra goes in right after the last field, so it must be empty or start with a comma. Repeating a
// field already present, such as titulo, is how the duplicate cases are made.
std::string doc_carpeta(const std::string& extra) {
  return R"({"version": 3, "carpetas": [{"id": "a", "nombres": ["x"], )" + TEXTOS + extra +
         R"(}], "archivos": [], "ubicaciones": []})";
}
// Leaves version out, unlike doc_carpeta, which gives 3.
std::string doc_archivo(const std::string& extra) {
  return R"({"carpetas": [], "archivos": [{"id": "f", )" + TEXTOS + extra + R"(}], "ubicaciones": []})";
}
std::string doc_ubicacion(const std::string& extra) {
  return R"({"carpetas": [], "archivos": [], "ubicaciones": [{"id": "u", "rutas": ["%TEMP%"], "modo": "contenido", )" +
         TEXTOS + extra + "}]}";
}
// The outer object is the first level, so niveles - 1 arrays go inside it: 127 means the object
// plus 126 arrays. niveles must be at least 1, as a negative count would turn into a huge string
// size.
std::string anidado(int niveles) {
  return R"({"carpetas": [], "archivos": [], "ubicaciones": [], "x": )" + std::string(niveles - 1, '[') +
         std::string(niveles - 1, ']') + "}";
}

struct Caso {
  const char* nombre;
  std::string texto;
  bool aceptado;
};

TEST(LectorReglas, TablaDeDocumentos) {
  // Repeated keys are refused only when the reader knows them. Null is fine for nota_nube and so,
  // but not for grupo or requiere_hermano. Whole numbers must be written as plain digits: -0, 1.0
  // and 1e3 fail although their value is whole, and 18446744073709551615, the largest 64-bit
  // unsigned value, is the last one accepted. Ids must be unique across the three lists together.
  // Nesting stops at 127 levels, and the case with 100000 checks that great depth ends in an
  // ordinary error and not in an exhausted stack.
  const Caso casos[] = {
      {"tres listas vacías", R"({"carpetas": [], "archivos": [], "ubicaciones": []})", true},
      {"blancos alrededor", " \t\r\n{\"carpetas\": [], \"archivos\": [], \"ubicaciones\": []} \n\t", true},
      {"falta ubicaciones", R"({"carpetas": [], "archivos": []})", false},
      {"carpetas dos veces", R"({"carpetas": [], "carpetas": [], "archivos": [], "ubicaciones": []})", false},
      {"version dos veces", R"({"version": 1, "version": 1, "carpetas": [], "archivos": [], "ubicaciones": []})",
       false},
      {"clave ajena repetida", R"({"x": 1, "x": {}, "carpetas": [], "archivos": [], "ubicaciones": []})", true},
      {"titulo dos veces", doc_carpeta(R"(, "titulo": "otra")"), false},
      {"nombres dos veces", doc_carpeta(R"(, "nombres": ["y"])"), false},
      {"titulo nulo",
       R"({"carpetas": [{"id": "a", "nombres": [], "titulo": null, "explicacion": "E", "riesgo": "s", "accion": "p"}], "archivos": [], "ubicaciones": []})",
       false},
      {"falta accion",
       R"({"carpetas": [{"id": "a", "nombres": [], "titulo": "T", "explicacion": "E", "riesgo": "s"}], "archivos": [], "ubicaciones": []})",
       false},
      {"nombre en vez de nombres",
       R"({"carpetas": [{"id": "a", "nombre": ["x"], )" + TEXTOS + R"(}], "archivos": [], "ubicaciones": []})", false},
      {"requiere_hermano nulo", doc_carpeta(R"(, "requiere_hermano": null)"), false},
      {"requiere_hermano vacío", doc_carpeta(R"(, "requiere_hermano": [])"), true},
      {"lista con un número", doc_carpeta(R"(, "requiere_dentro": ["a", 1])"), false},
      {"bytes_min -1", doc_carpeta(R"(, "bytes_min": -1)"), false},
      {"bytes_min -0", doc_carpeta(R"(, "bytes_min": -0)"), false},
      {"bytes_min 1.5", doc_carpeta(R"(, "bytes_min": 1.5)"), false},
      {"bytes_min 1.0", doc_carpeta(R"(, "bytes_min": 1.0)"), false},
      {"bytes_min 1e3", doc_carpeta(R"(, "bytes_min": 1e3)"), false},
      {"bytes_min \"100\"", doc_carpeta(R"(, "bytes_min": "100")"), false},
      {"bytes_min 2^64-1", doc_carpeta(R"(, "bytes_min": 18446744073709551615)"), true},
      {"bytes_min 2^64", doc_carpeta(R"(, "bytes_min": 18446744073709551616)"), false},
      {"version negativa", R"({"version": -1, "carpetas": [], "archivos": [], "ubicaciones": []})", false},
      {"grupo nulo", doc_carpeta(R"(, "grupo": null)"), false},
      {"nota_nube nula", doc_carpeta(R"(, "nota_nube": null)"), true},
      {"claves ajenas de toda forma", doc_carpeta(R"(, "x": {"a": [1, {"b": null}]}, "y": [[]], "z": -2.5)"), true},
      {"todas no booleano", doc_archivo(R"(, "todas": 1)"), false},
      {"so nulo", doc_archivo(R"(, "so": null)"), true},
      {"ubicación sin modo",
       R"({"carpetas": [], "archivos": [], "ubicaciones": [{"id": "u", "rutas": [], )" + TEXTOS + "}]}", false},
      {"ubicación sin rutas",
       R"({"carpetas": [], "archivos": [], "ubicaciones": [{"id": "u", "modo": "total", )" + TEXTOS + "}]}", false},
      {"regla que no es objeto", R"({"carpetas": [[]], "archivos": [], "ubicaciones": []})", false},
      {"lista que es objeto", R"({"carpetas": {}, "archivos": [], "ubicaciones": []})", false},
      {"documento que es lista", R"([[], [], []])", false},
      {"vacío", "", false},
      {"texto detrás", R"({"carpetas": [], "archivos": [], "ubicaciones": []} x)", false},
      {"dos documentos", R"({"carpetas": [], "archivos": [], "ubicaciones": []}{})", false},
      {"marca BOM", "\xEF\xBB\xBF{\"carpetas\": [], \"archivos\": [], \"ubicaciones\": []}", false},
      {"UTF-8 roto en un texto", doc_carpeta(", \"grupo\": \"\xC3\""), false},
      {"id repetido en una lista",
       R"({"carpetas": [{"id": "a", "nombres": [], )" + TEXTOS + R"(}, {"id": "a", "nombres": [], )" + TEXTOS +
           R"(}], "archivos": [], "ubicaciones": []})",
       false},
      {"id repetido entre listas",
       R"({"carpetas": [{"id": "a", "nombres": [], )" + TEXTOS + R"(}], "archivos": [{"id": "a", )" + TEXTOS +
           R"(}], "ubicaciones": []})",
       false},
      {"127 niveles", anidado(127), true},
      {"128 niveles", anidado(128), false},
      {"100000 niveles", anidado(100000), false},
  };
  for (const auto& c : casos) {
    auto r = parse_rules_file(c.texto);
    // The case name and the reader's message are printed together, so a wrong refusal shows its
    // cause.
    EXPECT_EQ(r.valor.has_value(), c.aceptado) << c.nombre << ": " << r.error;
    // A refusal must always carry a message.
    if (!r) {
      EXPECT_FALSE(r.error.empty()) << c.nombre;
    }
  }
}

TEST(LectorReglas, ValoresPorOmision) {
  auto sin_version = parse_rules_file(R"({"carpetas": [], "archivos": [], "ubicaciones": []})");
  ASSERT_TRUE(sin_version);
  // A document without a version counts as version 0, below the built-in catalogue's 1.
  EXPECT_EQ(sin_version.valor->version, 0u);

  auto c = parse_rules_file(doc_carpeta(""));
  ASSERT_TRUE(c) << c.error;
  const auto& carpeta = c.valor->carpetas.at(0);
  // Folder rules wait 14 days unless told otherwise; file and location rules, checked below,
  // default to 0.
  EXPECT_EQ(carpeta.dias_min, 14u);
  EXPECT_EQ(carpeta.bytes_min, 0u);
  EXPECT_EQ(carpeta.textos.grupo, "");
  // A missing detalle or grupo reads as an empty text, whereas a missing nota_nube has no value at
  // all.
  EXPECT_EQ(carpeta.textos.detalle, "");
  EXPECT_FALSE(carpeta.textos.nota_nube);
  EXPECT_TRUE(carpeta.requiere_hermano.empty());

  auto f = parse_rules_file(doc_archivo(""));
  ASSERT_TRUE(f) << f.error;
  EXPECT_EQ(f.valor->archivos.at(0).dias_min, 0u);
  EXPECT_FALSE(f.valor->archivos.at(0).todas);
  // The reader never fills this field: load_rules works it out from solo_en, since it depends on
  // the environment. The ignorar list checked below is likewise handed to load_rules by its
  // caller.
  EXPECT_FALSE(f.valor->archivos.at(0).prefijo_solo_en);

  auto u = parse_rules_file(doc_ubicacion(""));
  ASSERT_TRUE(u) << u.error;
  EXPECT_EQ(u.valor->ubicaciones.at(0).dias_min, 0u);
  EXPECT_TRUE(u.valor->ignorar.empty());
}

TEST(LectorReglas, ValoresQueSoloJuzganLosDemas) {
  // Grades, actions, modes and systems outside the tables are read as given.
  auto r = parse_rules_file(R"({"carpetas": [], "archivos": [{"id": "f", "titulo": "T", "explicacion": "E",
      "riesgo": "rarísimo", "accion": "volar", "so": "Windows"}], "ubicaciones": [{"id": "u", "rutas": [],
      "modo": "otro", "titulo": "T", "explicacion": "E", "riesgo": "cuidado", "accion": "abrir"}]})");
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.valor->archivos[0].textos.riesgo, "rarísimo");
  // The capital stays. Nothing is lower-cased at this stage, although the system name that
  // survives loading is spelled "windows".
  EXPECT_EQ(r.valor->archivos[0].so, "Windows");
  EXPECT_EQ(r.valor->ubicaciones[0].modo, "otro");
}

TEST(LectorReglas, ErrorDeSintaxisDiceDonde) {
  // The stray comma is on the second line of the text, counting from 1, and the message has to
  // name that line.
  auto r = parse_rules_file("{\n  \"carpetas\": [,]\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error.find("línea 2"), std::string::npos) << r.error;
}

TEST(LectorReglas, CopiaProfundaIndependiente) {
  auto r = parse_rules_file(doc_archivo(R"(, "solo_en": "%TEMP%")"));
  ASSERT_TRUE(r);
  // Copies the rules out of the result, so the changes below do not touch r.
  reglas::Reglas a = *r.valor;
  a.ignorar = {"C:\\x"};
  // Set by hand because parsing leaves it empty; this way the comparison of a and b also covers
  // the fields that loading fills.
  a.archivos[0].prefijo_solo_en = "c:\\t\\";
  reglas::Reglas b = a;
  EXPECT_EQ(a, b);
  // Changes one optional text and one list in b. a must keep its old prefix and its single ignored
  // path, which would fail if the copies shared storage.
  b.archivos[0].prefijo_solo_en = "d:\\";
  b.ignorar.push_back("D:\\y");
  EXPECT_EQ(a.archivos[0].prefijo_solo_en, "c:\\t\\");
  EXPECT_EQ(a.ignorar.size(), 1u);
}

}  // namespace
