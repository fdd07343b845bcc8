// Installing signed web files: status words in their order, the files and
// their temporary names, and what the next load sees.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carpetas_conocidas/catalogo.h"
#include "carpetas_conocidas/instalar.h"
#include "reglas/apoyo.h"
#include "reglas/carga.h"
#include "win/archivos.h"
#include "win/pruebas.h"

namespace {

using carpetas_conocidas::instalar_reglas_web;

// Version 2 is the lowest that beats the built-in 1. The single rule has a title of its own, so a
// later load can tell this document from the built-in rules.
const std::string REGLAS_V2 =
    R"({"version": 2, "carpetas": [], "archivos": [], "ubicaciones": [{"id": "temp_usuario", "titulo": "Nueva", "explicacion": "E", "riesgo": "revisar", "accion": "papelera", "rutas": ["%TEMP%"], "modo": "contenido"}]})";
const std::string CARPETAS_V2 =
    R"({"version": 2, "carpetas": [{"nombre": "Otra", "que_es": "Q", "se_puede_borrar": "no", "explicacion": "E"}]})";

// Gives an empty list when the folder cannot be opened, because the handle is tested before the
// first read.
std::vector<std::string> nombres_en(const std::string& carpeta) {
  std::vector<std::string> r;
  auto h = win::FindFirstFileExW(carpeta);
  win::WIN32_FIND_DATAW d;
  while (h && h->FindNextFileW(d)) r.push_back(d.cFileName);
  // The order of a directory listing depends on the file system, so the names are sorted to
  // compare with a fixed list.
  std::sort(r.begin(), r.end());
  return r;
}

// Puts success and failure into one text, so a single comparison covers both: the plain word for
// an answer, "error:" and its message for a failure.
std::string texto(const comandos::Respuesta& r) { return r.ok ? r.valor.get<std::string>() : "error:" + r.error; }

class Instalar : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal t;
  prueba::ClaveDePrueba k;
  // Must stay declared after t, because members are initialised in order and this one calls t.
  std::string datos = t.en("datos\\sub");  // created by the installer
  // Verifies against the test key's public half, so the tests can sign their own documents. A
  // count of analyses other than 0 stands for one in progress and makes the installer answer
  // "ocupado".
  std::string instalar(std::string_view tipo, const std::string& doc, const std::string& firma, unsigned analisis = 0) {
    return texto(instalar_reglas_web(datos, analisis, tipo, doc, firma, k.publica()));
  }
};

TEST_F(Instalar, OrdenDeLasRespuestas) {
  // This signature covers the exact bytes of REGLAS_V2. A single blank added to the document is
  // enough to make it wrong, as one of the rows shows.
  const std::string f = k.firmar(REGLAS_V2);
  std::string grande(4'000'001, ' ');
  struct Caso {
    const char* nombre;
    std::string tipo, doc, firma;
    unsigned analisis;
    std::string esperado;
  };
  // Padded with blanks to exactly 4,000,000 bytes. The signature does not cover the blanks, so
  // "firma inválida" shows that the size check let the document through and the next check stopped
  // it.
  std::string justo = REGLAS_V2 + std::string(4'000'000 - REGLAS_V2.size(), ' ');
  // Several rows are wrong in more than one way, and the answer tells which check comes first. The
  // first one has a bad type, size and signature and still gets "ocupado". Rows about the content
  // are properly signed, or they would stop at the signature. A signed document that cannot be
  // parsed answers "igual", not an error.
  const Caso casos[] = {
      {"análisis en curso gana a todo", "otro", grande, "x", 1, "ocupado"},
      {"tipo con mayúscula", "Reglas", REGLAS_V2, f, 0, "error:tipo desconocido"},
      {"documento de 4.000.001 bytes", "reglas", grande, f, 0, "error:demasiado grande"},
      {"firma de 201 bytes por blancos", "reglas", REGLAS_V2, f + std::string(201 - f.size(), ' '), 0,
       "error:demasiado grande"},
      {"documento de 4.000.000 bytes pasa el tamaño", "reglas", justo, f, 0, "error:firma inválida"},
      {"firma de otro documento", "reglas", REGLAS_V2 + " ", f, 0, "error:firma inválida"},
      {"no es UTF-8", "reglas", "{\"a\": \"\xC3\"}", k.firmar("{\"a\": \"\xC3\"}"), 0, "error:no es texto"},
      {"error de sintaxis", "reglas", "{", k.firmar("{"), 0, "igual"},
      {"misma versión que la integrada", "reglas",
       R"({"version": 1, "carpetas": [], "archivos": [], "ubicaciones": []})",
       k.firmar(R"({"version": 1, "carpetas": [], "archivos": [], "ubicaciones": []})"), 0, "igual"},
      {"carpetas que no se leen", "carpetas", "[]", k.firmar("[]"), 0, "igual"},
  };
  for (const auto& c : casos) EXPECT_EQ(instalar(c.tipo, c.doc, c.firma, c.analisis), c.esperado) << c.nombre;
  // The folder does not exist beforehand, so its absence shows that none of the rows got as far as
  // creating it.
  EXPECT_FALSE(win::path_exists(datos));  // nothing was written
}

TEST_F(Instalar, QuinientasUnaReglas) {
  std::string lista;
  for (int i = 0; i < 5001; ++i) {
    lista += (i ? "," : "") + std::string(R"({"id": "r)") + std::to_string(i) +
             R"(", "titulo": "T", "explicacion": "E", "riesgo": "revisar", "accion": "papelera", "nombres": []})";
  }
  // Version 9 is newer and the signature is good, so neither explains the "igual" below; it comes
  // from the list of 5,001 rules itself.
  const std::string doc = R"({"version": 9, "carpetas": [)" + lista + R"(], "archivos": [], "ubicaciones": []})";
  EXPECT_EQ(instalar("reglas", doc, k.firmar(doc)), "igual");
}

TEST_F(Instalar, EscribeElParYLaCargaSiguienteLoVe) {
  const auto antes = reglas::load_rules(datos, {}, reglas::Traductor::espanol(), k.publica());
  EXPECT_EQ(antes.version, 1u);
  // Blanks around the signature are accepted, and the file checked below holds it without them.
  // That comparison signs the document again, so it relies on the test key giving the same
  // signature for the same text.
  EXPECT_EQ(instalar("reglas", REGLAS_V2, "  " + k.firmar(REGLAS_V2) + "\n"), "instalada");
  EXPECT_EQ(win::read_file_bytes(datos + "\\reglas-web.json").valor_o(""), REGLAS_V2);
  EXPECT_EQ(win::read_file_bytes(datos + "\\reglas-web.json.sig").valor_o(""), k.firmar(REGLAS_V2));
  const auto despues = reglas::load_rules(datos, {}, reglas::Traductor::espanol(), k.publica());
  EXPECT_EQ(despues.version, 2u);
  // One rule in all: the installed document takes the place of the built-in rules and is not mixed
  // with them.
  ASSERT_EQ(despues.cantidad(), 1u);
  EXPECT_EQ(despues.ubicaciones[0].textos.titulo, "Nueva");
  // The known-folder pair is untouched.
  EXPECT_FALSE(win::path_exists(datos + "\\carpetas-web.json"));
  EXPECT_EQ(instalar("carpetas", CARPETAS_V2, k.firmar(CARPETAS_V2)), "instalada");
  EXPECT_EQ(carpetas_conocidas::load_known_folders(datos, k.publica()).size(), 1u);
  EXPECT_EQ(win::read_file_bytes(datos + "\\reglas-web.json").valor_o(""), REGLAS_V2);
}

TEST_F(Instalar, SinVueltaAtras) {
  // REGLAS_V2 is newer than the built-in 1 but older than this 3. Its refusal shows that the
  // installer compares with what is already installed, not just with the built-in version.
  const std::string v3 = R"({"version": 3, "carpetas": [], "archivos": [], "ubicaciones": []})";
  EXPECT_EQ(instalar("reglas", v3, k.firmar(v3)), "instalada");
  // A replayed older (still newer than built-in) document, or the same one, changes nothing.
  EXPECT_EQ(instalar("reglas", REGLAS_V2, k.firmar(REGLAS_V2)), "igual");
  EXPECT_EQ(instalar("reglas", v3, k.firmar(v3)), "igual");
  EXPECT_EQ(win::read_file_bytes(datos + "\\reglas-web.json").valor_o(""), v3);
}

TEST_F(Instalar, FirmaPrimeroYNombresTemporales) {
  // The second rename (the document) fails: the new signature is in place,
  // the old document stays, the pair no longer verifies and nothing is left over.
  const std::string v3 = R"({"version": 3, "carpetas": [], "archivos": [], "ubicaciones": []})";
  EXPECT_EQ(instalar("reglas", REGLAS_V2, k.firmar(REGLAS_V2)), "instalada");
  // Set after the first installation, whose own renames must succeed to leave a valid pair in
  // place. From here the signature's rename is the first and the document's the second.
  win::pruebas::fallar_en(win::pruebas::Operacion::renombrar, 2, win::kErrorAccessDenied);
  const std::string r = instalar("reglas", v3, k.firmar(v3));
  // Cleared before the checks, so that the planned failure cannot reach later file operations or
  // other tests.
  win::pruebas::limpiar_fallos();
  EXPECT_EQ(r.rfind("error:", 0), 0u) << r;
  EXPECT_EQ(win::read_file_bytes(datos + "\\reglas-web.json").valor_o(""), REGLAS_V2);
  EXPECT_EQ(win::read_file_bytes(datos + "\\reglas-web.json.sig").valor_o(""), k.firmar(v3));
  EXPECT_EQ(nombres_en(datos), (std::vector<std::string>{"reglas-web.json", "reglas-web.json.sig"}));
  // The old document with the new signature does not verify, so loading falls back to version 1.
  // It does not return to 2, although that document is still on disk.
  EXPECT_EQ(reglas::load_rules(datos, {}, reglas::Traductor::espanol(), k.publica()).version, 1u);
}

}  // namespace
