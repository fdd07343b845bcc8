// resumen.json read back (lenient about missing keys, strict about kinds,
// repeats and trailing bytes), and a summary as a key-sorted JSON value.
#include <gtest/gtest.h>

#include <random>

#include "corrida/registros_json.h"
#include "corrida/resumen_guardado.h"

namespace {

// The summary as an in-memory value, its members in key order.
nlohmann::json valor_de(const corrida::Resumen& r) { return nlohmann::json(corrida::serialize_analysis_result(r)); }

// Folds the reader's answer into an optional: a summary is copied out of the local variant, and a
// refusal becomes nullopt, its text dropped. Tests that need the reason read the same text again
// through error_de.
std::optional<corrida::Resumen> leer(std::string_view texto) {
  auto r = corrida::read_saved_summary(texto);
  if (auto* x = std::get_if<corrida::Resumen>(&r)) return *x;
  return std::nullopt;
}

// Gives a fixed marker instead of a message when the text does read, so an assertion can stream it
// whichever way it failed.
std::string error_de(std::string_view texto) {
  auto r = corrida::read_saved_summary(texto);
  auto* e = std::get_if<corrida::ErrorResumen>(&r);
  return e ? e->texto : "<leido>";
}

// Most members hold values their defaults would not give, some at the top of their range:
// 4294967295 is the last 32-bit id, 18446744073709551615 the last 64-bit count and 255 the last
// ultima_de. In this raw string a doubled backslash is JSON's own escape, so "C:\\a" reads as one
// backslash.
const char* const COMPLETO = R"({
  "hallazgos": [{"id": "h1", "regla": "r", "titulo": "T", "explicacion": "E", "detalle": "D", "grupo": "G",
                 "riesgo": "seguro", "accion": "papelera", "boton": "B", "contexto": null, "bytes": 5, "local": 4,
                 "items": [{"ruta": "C:\\a", "bytes": 5, "local": 4, "modificado": 9, "nota": null, "que_es": "q",
                            "hasta": 4102444800, "ultima_de": 255, "unidades": ["C:"], "original": "C:\\o",
                            "clase": 2}],
                 "pospuestos": []}],
  "grandes": [{"ruta": "C:\\g.iso", "bytes": 7, "local": 7, "modificado": 1, "que_es": null}],
  "raices": [{"id": 4294967295, "nombre": "C:\\", "ruta": "C:\\", "tam": 1, "local": 1, "archivos": 2, "carpetas": 3}],
  "discos": [{"letra": "C:", "raiz": "C:\\", "etiqueta": "Sistema", "sistema_archivos": "NTFS", "total": 10,
              "libre": 4, "es_sistema": true, "clase": "fijo", "medio": "SSD", "salud": "", "modelo": "M"}],
  "archivos": 18446744073709551615, "bytes": 2, "carpetas": 3, "errores": 0, "segundos": 7, "cancelado": false,
  "sin_medir": ["x"], "repetidos_sin_terminar": true,
  "tipos": [{"ruta": "C:\\", "tipos": [{"tipo": "video", "bytes": 1, "cantidad": 2}]}], "edades": [], "tamanos": [],
  "registro_id": 12, "fecha": 1700000000, "guardado": false, "incremental": {"desde": 3, "cambios": 4}
}
)";

}  // namespace

TEST(LeerResumen, CompletoYPorDefecto) {
  auto r = leer(COMPLETO);
  ASSERT_TRUE(r) << error_de(COMPLETO);
  ASSERT_EQ(r->hallazgos.size(), 1u);
  const auto& item = r->hallazgos[0].items.at(0);
  EXPECT_EQ(item.ultima_de, 255);
  EXPECT_EQ(item.hasta, 4102444800u);
  EXPECT_FALSE(item.nota);
  EXPECT_EQ(item.original, "C:\\o");
  EXPECT_EQ(item.clase, 2);
  EXPECT_FALSE(r->hallazgos[0].contexto);
  EXPECT_EQ(r->raices.at(0).id, 4294967295u);
  EXPECT_EQ(r->discos.at(0).etiqueta, "Sistema");
  EXPECT_TRUE(r->discos.at(0).es_sistema);
  EXPECT_EQ(r->archivos, UINT64_MAX);
  // The text says 7, without a fraction: an integer is accepted for this floating-point member,
  // while the table below refuses 1.0 for the integer member bytes.
  EXPECT_EQ(r->segundos, 7.0);
  EXPECT_EQ(r->tipos.at(0).tipos.at(0).cantidad, 2u);
  EXPECT_EQ(r->incremental, (corrida::Incremental{3, 4}));
  EXPECT_FALSE(r->grandes.at(0).que_es);

  // An empty array passes for the whole summary because a record may also be given as a list of
  // its members by position, and those not given keep their defaults.
  for (const char* vacio : {"{}", "[]", " \t\r\n{}\r\n ", R"({"incremental": null})", R"({"discos": []})"}) {
    auto d = leer(vacio);
    ASSERT_TRUE(d) << vacio << ": " << error_de(vacio);
    EXPECT_TRUE(d->hallazgos.empty() && d->raices.empty() && d->discos.empty());
    EXPECT_EQ(d->fecha, 0u);
    EXPECT_FALSE(d->incremental);
  }
}

TEST(LeerResumen, TablaDeCasos) {
  struct Caso {
    std::string texto;
    bool lee;
  };
  // Each row pins one rule. Integer members refuse a sign, fraction or exponent, and
  // 18446744073709551616 is one past the 64-bit range. Repeats count per object, so "bytes" may
  // stand in two findings and at the top. A positional row may stop early, as ["video", 5] does,
  // but four values for three members are refused.
  const std::vector<Caso> casos = {
      {R"({"discos": null})", false},
      {R"({"bytes": 1.0})", false},
      {R"({"bytes": -1})", false},
      {R"({"bytes": -0})", false},
      {R"({"bytes": "5"})", false},
      {R"({"bytes": 1e2})", false},
      {R"({"bytes": 18446744073709551616})", false},
      {R"({"segundos": -3})", true},
      {R"({"segundos": 1.5e3})", true},
      {R"({"raices": [{"id": 4294967296}]})", false},
      {R"({"hallazgos": [{"items": [{"ultima_de": 256}]}]})", false},
      {R"({"hallazgos": [{"items": [{"ultima_de": 255}]}]})", true},
      {R"({"fecha": 1, "fecha": 1})", false},
      {R"({"hallazgos": [{"bytes": 1}, {"bytes": 2}], "bytes": 3})", true},
      {R"({"hallazgos": [{"contexto": null, "contexto": "x"}]})", false},
      {R"({"Fecha": 5, "fecha": 6})", true},
      {R"({"otra": 1, "otra": 2})", true},  // an unknown key may repeat
      {R"({"otra": {"a": [1, {"b": [[[[null]]]]}], "fecha": "no"}, "fecha": 6})", true},
      {R"({"tipos": [{"ruta": "C:", "tipos": [["video", 5]]}]})", true},
      {R"({"tipos": [{"ruta": "C:", "tipos": [["video", 5, 6, 7]]}]})", false},
      {R"({"tipos": [{"ruta": "C:", "tipos": [["video", 5, 6]]}]})", true},
      {R"({"tipos": [{"ruta": "C:", "tipos": [[5]]}]})", false},
      {R"({"cancelado": 0})", false},
      {R"({"cancelado": null})", false},
      {R"({"sin_medir": null})", false},
      {R"({"sin_medir": [null]})", false},
      {R"({"sin_medir": "x"})", false},
      {R"({"incremental": []})", true},
      {R"({"incremental": 5})", false},
      {R"({"hallazgos": {}})", false},
      {R"({"nota": "\ud800"})", false},  // a lone surrogate is not valid text, even when skipped
      {"{\"hallazgos\": [{\"id\": \"\xC3\x28\"}]}", false},
      {"{} ", true},
      {"{} x", false},
      {"{}{}", false},
      {"\xEF\xBB\xBF{}", false},
      {"", false},
      {"   ", false},
      {"{", false},
      {R"({"fecha": 1,})", false},
      {"{// c\n}", false},
      {"5", false},
      {"null", false},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide those after it.
  for (const auto& c : casos) EXPECT_EQ(leer(c.texto).has_value(), c.lee) << c.texto << " -> " << error_de(c.texto);

  // Positions map to tipo, bytes and cantidad in that order; the missing third value leaves
  // cantidad at 0.
  auto tipo = leer(R"({"tipos": [{"ruta": "C:", "tipos": [["video", 5]]}]})");
  EXPECT_EQ(tipo->tipos[0].tipos[0].tipo, "video");
  EXPECT_EQ(tipo->tipos[0].tipos[0].bytes, 5u);
  EXPECT_EQ(tipo->tipos[0].tipos[0].cantidad, 0u);
  // Keys match by exact case: "Fecha" is skipped as unknown, so it neither sets the date nor
  // counts as a repeat.
  EXPECT_EQ(leer(R"({"Fecha": 5, "fecha": 6})")->fecha, 6u);
  // A key must match in full: neither a beginning of "etiqueta" nor a longer key that starts with
  // it fills the member.
  EXPECT_EQ(leer(R"({"discos": [{"et": "Datos", "etiqueta_vieja": "X"}]})")->discos.at(0).etiqueta, "");
  EXPECT_EQ(leer(R"({"segundos": -3})")->segundos, -3.0);
}

TEST(LeerResumen, MensajesConLineaYColumna) {
  auto r = corrida::read_saved_summary("{\n  \"fecha\": 1,\n  \"fecha\": 2\n}");
  auto* e = std::get_if<corrida::ErrorResumen>(&r);
  ASSERT_TRUE(e);
  EXPECT_NE(e->texto.find("\"fecha\""), std::string::npos) << e->texto;
  EXPECT_EQ(e->linea, 3u);
  EXPECT_NE(error_de(R"({"bytes": "5"})").find("a string where an unsigned 64-bit integer"), std::string::npos);
}

TEST(LeerResumen, AnidamientoProfundo) {
  // Under an unknown key a deep value is skipped without recursion...
  std::string hondo = R"({"x": )" + std::string(50'000, '[') + std::string(50'000, ']') + R"(, "fecha": 3})";
  // Getting 3 also shows that the skip stopped at the matching bracket and reading went on with
  // the next key.
  EXPECT_EQ(leer(hondo)->fecha, 3u);
  // ... up to a cap; and in a known row a nested value is a wrong kind.
  std::string demasiado = R"({"x": )" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
  // The brackets balance here too, so the refusal comes from the depth and not from broken JSON.
  EXPECT_FALSE(leer(demasiado));
  EXPECT_FALSE(leer(R"({"sin_medir": [[["x"]]]})"));
}

TEST(LeerResumen, MutacionesNuncaRompen) {
  // Random byte edits of a full summary: each read ends in a summary or a
  // refusal, never a crash or a sanitizer report.
  const std::string base = COMPLETO;
  // A fixed seed gives the same edits on each run, so a failing round can be repeated.
  std::mt19937 azar(20240611);
  // JSON punctuation, digits and the letters of true, false and null keep many edits close to
  // valid text; the last three bytes can break the UTF-8.
  const char alfabeto[] = "{}[]\":,0123456789-.eE truefalsnul\\\xC3\xBF\x80";
  int leidos = 0;
  for (int vuelta = 0; vuelta < 4000; ++vuelta) {
    std::string t = base;
    const int cambios = 1 + static_cast<int>(azar() % 6);
    for (int k = 0; k < cambios; ++k) {
      // One past the last byte is a possible position: an insert there appends, while the other
      // two edits are skipped.
      const auto pos = azar() % (t.size() + 1);
      switch (azar() % 3) {
        case 0:
          if (pos < t.size()) t[pos] = alfabeto[azar() % (sizeof(alfabeto) - 1)];
          break;
        case 1:
          if (pos < t.size()) t.erase(pos, 1 + azar() % 8);
          break;
        default:
          t.insert(pos, 1, alfabeto[azar() % (sizeof(alfabeto) - 1)]);
      }
    }
    if (leer(t)) ++leidos;
  }
  // If no edited text were read, the loop would have exercised refusals alone.
  EXPECT_GT(leidos, 0);
}

TEST(ResumenComoValor, OrdenDeClavesYOmisiones) {
  corrida::Resumen r;
  // JSON has no NaN, so this must come out as null.
  r.segundos = std::nan("");
  r.fecha = 99;
  r.registro_id = 3;
  corrida::Hallazgo h;
  h.id = "x";
  corrida::Item cero, tres;
  tres.ultima_de = 3;
  tres.unidades = {"C:"};
  tres.original = "C:\\o";
  tres.clase = 1;
  h.items = {cero, tres};
  r.hallazgos = {h};
  r.grandes = {escaneo::LargeFileEntry{"C:\\g", std::nullopt, 1, 1, 1}};
  const auto v = valor_de(r);
  const auto texto = v.dump();
  EXPECT_TRUE(texto.starts_with(R"({"archivos":0,"bytes":0,"cancelado":false,)")) << texto;
  EXPECT_TRUE(texto.ends_with(R"("tamanos":[],"tipos":[]})")) << texto;
  EXPECT_EQ(v.size(), 19u);
  // Checked on the value and not on its dump, because the library prints a NaN number as null
  // anyway.
  EXPECT_TRUE(v["segundos"].is_null());
  EXPECT_TRUE(v["incremental"].is_null());
  EXPECT_EQ(v["fecha"], 99);
  EXPECT_EQ(v["registro_id"], 3);
  const auto& items = v["hallazgos"][0]["items"];
  // An unset hasta, nota or que_es is written as null, but ultima_de, unidades, original and clase
  // are left out; the second item shows them once set.
  EXPECT_EQ(items[0].dump(),
            R"({"bytes":0,"hasta":null,"local":0,"modificado":0,"nota":null,"que_es":null,"ruta":""})");
  EXPECT_EQ(items[1]["ultima_de"], 3);
  EXPECT_EQ(items[1]["original"], "C:\\o");
  EXPECT_EQ(items[1]["clase"], 1);
  EXPECT_TRUE(v["hallazgos"][0]["contexto"].is_null());
  EXPECT_EQ(v["hallazgos"][0].size(), 14u);
  // Unlike in an item, an unset que_es is left out of a large file's row, not written as null.
  EXPECT_FALSE(v["grandes"][0].contains("que_es"));
  r.segundos = 2.5;
  EXPECT_EQ(valor_de(r)["segundos"], 2.5);

  // What the reader gives back turns into the same value as the original.
  auto leido = leer(COMPLETO);
  ASSERT_TRUE(leido);
  const auto valor = valor_de(*leido);
  EXPECT_EQ(
      valor["discos"][0].dump(),
      R"({"clase":"fijo","es_sistema":true,"etiqueta":"Sistema","letra":"C:","libre":4,"medio":"SSD","modelo":"M","raiz":"C:\\","salud":"","sistema_archivos":"NTFS","total":10})");
  EXPECT_EQ(valor["incremental"].dump(), R"({"cambios":4,"desde":3})");
  // "protegida" is not in the text that was read, so its true is not copied from there.
  EXPECT_EQ(
      valor["raices"][0].dump(),
      R"({"archivos":2,"carpetas":3,"id":4294967295,"local":1,"nombre":"C:\\","protegida":true,"ruta":"C:\\","tam":1})");
}
