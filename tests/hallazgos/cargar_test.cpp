/*
 * Tests the fixture loader from both sides, on documents written inline, so no fixture file is
 * read. One test feeds it faulty documents and compares the whole message, place included; the
 * other loads one document that touches many of the lists and checks the values that arrive, along
 * with a default that must survive.
 */
#include <gtest/gtest.h>

#include "hallazgos/cargar.h"

namespace {

// A fixture that says more than the loader reads must not load: the test
// built on it would check less than it claims.
TEST(CargarEntrada, FaultsNameTheirPlace) {
  const std::pair<const char*, const char*> casos[] = {
      {R"({"walks": {}})", "$: clave desconocida \"walks\""},
      {R"({"walk": {"dated_name_files": [{"ruta": "a", "byte": 1}]}})",
       "$.walk.dated_name_files[0]: clave desconocida \"byte\""},
      {R"({"walk": {"empty_folders": ["a"], "empty_folders": ["b"]}})", "$.walk: clave repetida \"empty_folders\""},
      {R"({"walk": {"grandes": [{"bytes": -1}]}})", "$.walk.grandes[0].bytes: se esperaba un entero sin signo"},
      {R"({"walk": {"grandes": [{"bytes": 1.5}]}})", "$.walk.grandes[0].bytes: se esperaba un entero sin signo"},
      {R"({"opciones": {"vacias": 1}})", "$.opciones.vacias: se esperaba true o false"},
      {R"({"opciones": {"vacia": false}})", "$.opciones: clave desconocida \"vacia\""},
      {R"({"reglas": {"carpetas": [{"id": "x", "textos": {"title": "T"}}]}})",
       "$.reglas.carpetas[0].textos: clave desconocida \"title\""},
      {R"({"pospuestos": {"r|C:\\a": "mañana"}})", "$.pospuestos.r|C:\\a: se esperaba un entero sin signo"},
      {R"({"nubes": {}})", "$.nubes: se esperaba una lista"},
  };
  for (const auto& [doc, error] : casos) {
    try {
      prueba::entrada_de_json(doc);
      // Reached only when nothing was thrown. ADD_FAILURE does not stop the test, so the remaining
      // rows still run.
      ADD_FAILURE() << "loaded: " << doc;
    } catch (const prueba::carga::Error& x) {
      EXPECT_EQ(std::string(x.what()), error) << doc;
    }
  }
  // Cut-off JSON is checked by type only, because part of its message comes from the strict reader
  // and not from the loader.
  EXPECT_THROW(prueba::entrada_de_json("{\"walk\": "), prueba::carga::Error);
}

// Leaves out many keys on purpose, such as "nombre" in the tree node and "total" in the disk,
// since absent keys must not be faults.
TEST(CargarEntrada, ReadsEachList) {
  const auto e = prueba::entrada_de_json(R"({
    "opciones": {"vacias": false, "min_duplicate_bytes": 5},
    "walk": {"arbol": [{"tam": 9, "local": 4, "archivos": 2, "reciente": 7}],
             "folder_rule_matches": [{"nube": 1, "ruta": "C:\\p", "regla": 0, "nodo": 0}],
             "file_rule_matches": [{"nube": null, "archivo": {"ruta": "C:\\a.tmp", "bytes": 3}, "regla": 2}],
             "cloud_copies_to_free": [{"archivo": {"ruta": "C:\\OD\\b", "que_es": "x"}, "nube": 1}],
             "empty_folders": ["C:\\v"]},
    "discos": [{"letra": "D:", "libre": 10, "clase": "extraible", "es_sistema": true}],
    "pospuestos": {"r|C:\\a": 12}
  })");
  EXPECT_FALSE(e.opciones.vacias);
  // "versiones" is not in the document, so this checks that setting one switch leaves the others
  // at their defaults.
  EXPECT_TRUE(e.opciones.versiones);
  EXPECT_EQ(e.opciones.min_duplicate_bytes, 5u);
  // ASSERT rather than EXPECT, because indexing an empty vector with [0] is undefined; the lists
  // read with at() throw instead.
  ASSERT_EQ(e.walk.arbol.size(), 1u);
  EXPECT_EQ(e.walk.arbol[0].local, 4u);
  ASSERT_EQ(e.walk.folder_rule_matches.size(), 1u);
  EXPECT_EQ(e.walk.folder_rule_matches[0].cloud_root, std::optional<std::size_t>(1));
  // The null in the document must arrive as no value, and not as root 0.
  EXPECT_EQ(e.walk.file_rule_matches.at(0).cloud_root, std::nullopt);
  EXPECT_EQ(e.walk.file_rule_matches.at(0).rule, 2u);
  EXPECT_EQ(e.walk.file_rule_matches.at(0).file.ruta, "C:\\a.tmp");
  EXPECT_EQ(e.walk.cloud_copies_to_free.at(0).file.que_es, "x");
  EXPECT_EQ(e.walk.empty_folders, std::vector<std::string>{"C:\\v"});
  ASSERT_EQ(e.discos.size(), 1u);
  EXPECT_EQ(e.discos[0].clase, "extraible");
  EXPECT_TRUE(e.discos[0].es_sistema);
  EXPECT_EQ(e.pospuestos.at("r|C:\\a"), 12u);
}

}  // namespace
