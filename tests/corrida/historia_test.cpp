// analisis.json: the strict reader, the record of a run, merging and the
// lock that keeps two processes from losing each other's records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "corrida/historia.h"
#include "corrida/mundo.h"
#include "win/proceso.h"
#include "win/pruebas.h"

namespace corrida {
namespace {

// A valid record that the reader tests damage or vary by exact text replacement, so its spacing
// and key order matter to them. "bytes": 9 appears twice, in the root and in the record; cases
// that mean the record's own search for it together with the "carpetas" that follows.
const std::string UNO =
    R"({"id": 3, "fecha": 100, "segundos": 1.5, "raices": [{"ruta": "Q:\\", "bytes": 9, "archivos": 2}],
 "excluidas": 0, "archivos": 2, "bytes": 9, "carpetas": 1, "errores": 0, "cancelado": false, "seguro": 0, "revisar": 0,
 "categorias": [{"regla": "r", "titulo": "T", "riesgo": "seguro", "local": 4, "cantidad": 1}],
 "discos": [{"letra": "Q:", "etiqueta": "Datos", "total": 10, "libre": 5}]})";

// Changes the first match only. A text that is not found fails the test, since otherwise an
// accepted case would pass on the unedited record without trying its variant.
std::string replace(std::string s, const std::string& de, const std::string& a) {
  auto p = s.find(de);
  EXPECT_NE(p, std::string::npos) << de;
  if (p != std::string::npos) s.replace(p, de.size(), a);
  return s;
}

TEST(HistoryReader, AcceptsTheForms) {
  const std::vector<std::pair<std::string, std::string>> buenos{
      {"empty list", " [ ]\n"},
      {"one record", "[" + UNO + "]"},
      {"unknown key skipped", "[" + replace(UNO, "\"id\": 3,", "\"id\": 3, \"fotos\": [[1]],") + "]"},
      {"integer seconds", "[" + replace(UNO, "1.5", "12") + "]"},
      {"records as arrays",
       R"([[3, 100, 1.5, [["Q:\\", 9, 2]], 0, 2, 9, 1, 0, false, 0, 0, [["r", "T", "seguro", 4, 1]], [["Q:", "Datos", 10, 5]]]])"},
      {"largest u64",
       "[" + replace(UNO, "\"bytes\": 9, \"carpetas\"", "\"bytes\": 18446744073709551615, \"carpetas\"") + "]"},
  };
  for (const auto& [caso, texto] : buenos) {
    std::string motivo;
    auto r = parse_analysis_history(texto, &motivo);
    ASSERT_TRUE(r) << caso << ": " << motivo;
    if (!r->empty()) {
      EXPECT_EQ((*r)[0].id, 3u) << caso;
    }
  }
  // Positions 4 and 1 are "records as arrays" and "one record": the form by position and the form
  // by key must read as equal records. A case inserted before either of them shifts these indexes.
  auto arr = parse_analysis_history(buenos[4].second);
  auto obj = parse_analysis_history(buenos[1].second);
  ASSERT_TRUE(arr && obj);
  EXPECT_EQ(*arr, *obj);
}

TEST(HistoryReader, RefusesDamage) {
  std::string hondo = std::string(129, '[') + std::string(129, ']');
  // Apart from the cases that are whole texts of their own, each one spoils a single thing in the
  // valid record, so the refusal can only come from that. Number types are strict: 3.0 is no id
  // although it equals 3, while the seconds accept a plain 12. 18446744073709551616 is one past
  // the largest 64-bit value.
  const std::vector<std::pair<std::string, std::string>> malos{
      {"empty file", ""},
      {"missing key", "[" + replace(UNO, "\"errores\": 0,", "") + "]"},
      {"repeated key", "[" + replace(UNO, "\"id\": 3,", "\"id\": 3, \"id\": 3,") + "]"},
      {"0 as boolean", "[" + replace(UNO, "\"cancelado\": false", "\"cancelado\": 0") + "]"},
      {"negative", "[" + replace(UNO, "\"bytes\": 9, \"carpetas\"", "\"bytes\": -9, \"carpetas\"") + "]"},
      {"3.0 as id", "[" + replace(UNO, "\"id\": 3,", "\"id\": 3.0,") + "]"},
      {"exponent", "[" + replace(UNO, "\"id\": 3,", "\"id\": 3e0,") + "]"},
      {"above u64", "[" + replace(UNO, "\"id\": 3,", "\"id\": 18446744073709551616,") + "]"},
      {"null", "[" + replace(UNO, "\"fecha\": 100", "\"fecha\": null") + "]"},
      {"drive without label", "[" + replace(UNO, "\"etiqueta\": \"Datos\", ", "") + "]"},
      {"array of wrong length", "[[3, 100]]"},
      {"not a list", "{}"},
      {"trailing text", "[] x"},
      {"byte-order mark", "\xEF\xBB\xBF[]"},
      {"invalid UTF-8", "[" + replace(UNO, "Datos", "Da\xFFos") + "]"},
      {"depth 129", hondo},
      {"string segundos", "[" + replace(UNO, "1.5", "\"1.5\"") + "]"},
  };
  for (const auto& [caso, texto] : malos) EXPECT_FALSE(parse_analysis_history(texto)) << caso;
  // 128 deep is still a list (of lists), not refused for its depth.
  std::string motivo;
  // The result is dropped because lists within lists are no records anyway; only the reason is
  // looked at, and it must not be the depth limit.
  parse_analysis_history(std::string(128, '[') + std::string(128, ']'), &motivo);
  EXPECT_EQ(motivo.find("128"), std::string::npos) << motivo;
}

class Historia : public prueba::Mundo {
 protected:
  std::string archivo() const { return (raiz / "datos/analisis.json").string(); }
  // The same file as `archivo()` under its Windows-style path, which is what the reader takes; the
  // tests touch the disk through the host path.
  std::string ventana_archivo() const { return datos + "\\analisis.json"; }
  // Names of the copies set aside, in no particular order. The folder must exist, or the iterator
  // throws.
  std::vector<std::string> apartados() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(raiz / "datos"))
      if (e.path().filename().string().starts_with("analisis.bak-")) r.push_back(e.path().filename().string());
    return r;
  }
  // Saves a made-up run with fixed figures: 7 files, a root of 42 bytes, 2 exclusions, 1 error,
  // one local drive and one cloud drive. The tests vary the findings, the list and the clock, and
  // compare the record with these numbers.
  corrida::Registro save(lib::Protegido<std::vector<corrida::Registro>>& lista,
                         std::vector<corrida::Hallazgo> hallazgos = {}) {
    auto p = escaneo::new_progress_record(1, 0, 0);
    p->archivos = 7;
    std::vector<escaneo::FolderTreeNode> arbol(1);
    arbol[0].nombre = "Q:\\";
    arbol[0].tam = 42;
    std::vector<plataforma::Disco> discos(2);
    discos[0].letra = "Q:";
    discos[1].letra = "N:";
    discos[1].clase = "nube";
    return save_analysis_history(datos, lista,
                                 HistoryInputs{reloj.t, win::monotono(), arbol, {0}, 2, *p, 1, hallazgos, discos});
  }
  prueba::RelojFalso reloj{1'700'000'000};
};

TEST_F(Historia, DamagedFileIsKeptAsideAndTheRecordStaysInMemory) {
  const std::vector<std::pair<std::string, std::string>> casos{
      {"empty", ""}, {"bad UTF-8", "[\"\xC3\x28\"]"}, {"missing key", "[" + replace(UNO, "\"seguro\": 0,", "") + "]"}};
  for (const auto& [caso, texto] : casos) {
    // Starting each case from an empty folder makes the single copy counted below this case's own.
    fs::remove_all(raiz / "datos");
    fs::create_directories(raiz / "datos");
    std::ofstream(archivo(), std::ios::binary) << texto;
    EXPECT_TRUE(read_analysis_history(ventana_archivo()).empty()) << caso;
    ASSERT_EQ(apartados().size(), 1u) << caso;
    EXPECT_EQ(prueba::leer(raiz / "datos" / apartados()[0]), texto) << caso;
  }
  // Missing file and [] make no copy.
  fs::remove_all(raiz / "datos");
  fs::create_directories(raiz / "datos");
  EXPECT_TRUE(read_analysis_history(ventana_archivo()).empty());
  std::ofstream(archivo()) << "[]";
  EXPECT_TRUE(read_analysis_history(ventana_archivo()).empty());
  EXPECT_TRUE(apartados().empty());

  // At save time the damaged file goes aside and the new record is written.
  std::ofstream(archivo()) << "[{\"id\": 1}]";
  lib::Protegido<std::vector<corrida::Registro>> lista;
  // The file holds an id and none of the other required keys, so it counts as damaged. The list
  // began empty, so memory and the new file both end up with just this record.
  auto r = save(lista);
  EXPECT_EQ(apartados().size(), 1u);
  EXPECT_EQ(lista.copy().size(), 1u);
  EXPECT_EQ(read_analysis_history(ventana_archivo()), std::vector<corrida::Registro>{r});
}

TEST_F(Historia, DamagedFileThatCannotBeMovedAsideIsNeverReplaced) {
  // Every name a copy could take is already used.
  std::ofstream(raiz / "datos/analisis.bak-1700000000") << "x";
  // The first copy's name is the clock's time alone and later ones add -2 to -50, so these 50
  // files leave no free name.
  for (int n = 2; n <= 50; ++n) std::ofstream(raiz / ("datos/analisis.bak-1700000000-" + std::to_string(n))) << "x";
  std::ofstream(archivo()) << "[{\"id\": 1}]";
  lib::Protegido<std::vector<corrida::Registro>> lista;
  auto r = save(lista);
  // With nowhere to put the damaged file, the save leaves its bytes untouched and the new record
  // lives only in the list.
  EXPECT_EQ(prueba::leer(archivo()), "[{\"id\": 1}]");
  EXPECT_EQ(lista.copy(), std::vector<corrida::Registro>{r});
}

TEST_F(Historia, RecordFromTheRun) {
  lib::Protegido<std::vector<corrida::Registro>> lista;
  auto h = [](std::string riesgo, std::string accion, std::uint64_t local, std::size_t items) {
    corrida::Hallazgo x;
    x.regla = accion;
    x.riesgo = std::move(riesgo);
    // Moved only after `regla` has taken its copy; in the other order `regla` would read a
    // moved-from string.
    x.accion = std::move(accion);
    x.local = local;
    x.items.resize(items);
    // Three postponed items in every finding, which must not show up in `cantidad`.
    x.pospuestos.resize(3);
    return x;
  };
  // Each finding has its own power of ten, so the digits of a total tell which findings went into
  // it.
  auto r = save(lista, {h("seguro", "papelera", 1, 2), h("seguro", "nube", 10, 1), h("seguro", "config", 100, 0),
                        h("seguro", "mover", 1000, 1), h("seguro", "comprimir", 10000, 1),
                        h("revisar", "papelera", 100000, 1), h("seguro", "abrir", 1000000, 4)});
  // 1 + 10 + 100: the "seguro" findings whose action is papelera, nube or config.
  EXPECT_EQ(r.seguro, 111u);
  // 1000 + 10000 + 100000: moving and compressing count here even when marked "seguro", together
  // with the one marked "revisar". The 1000000 of "abrir" is in neither total, though it still has
  // its category.
  EXPECT_EQ(r.revisar, 111000u);
  ASSERT_EQ(r.categorias.size(), 7u);
  EXPECT_EQ(r.categorias[0].cantidad, 2u);
  EXPECT_EQ(r.categorias[6].cantidad, 4u);
  EXPECT_EQ(r.raices, (std::vector<corrida::RaizRegistro>{{"Q:\\", 42, 0}}));
  EXPECT_EQ(r.discos.size(), 1u);  // the cloud drive is left out
  EXPECT_EQ(r.excluidas, 2u);
  EXPECT_EQ(r.archivos, 7u);
  EXPECT_EQ(r.errores, 1u);
  EXPECT_EQ(r.fecha, 1'700'000'000u);
}

TEST_F(Historia, MergeNumberingOrderAndLimit) {
  // File: ids 7 (fecha 50) and 2 (fecha 300); memory already knows id 7 / fecha 50
  // with other fields, and id 2 with another fecha.
  auto registro = [](std::uint64_t id, std::uint64_t fecha, std::uint64_t bytes) {
    corrida::Registro r;
    r.id = id;
    r.fecha = fecha;
    r.bytes = bytes;
    r.segundos = 12;
    return r;
  };
  std::ofstream(archivo()) << format_analysis_history({registro(7, 50, 1), registro(2, 300, 1)});
  lib::Protegido<std::vector<corrida::Registro>> lista(
      std::vector<corrida::Registro>{registro(7, 50, 99), registro(2, 301, 5)});
  auto nuevo = save(lista);
  // One more than the highest id known, which is 7.
  EXPECT_EQ(nuevo.id, 8u);
  auto l = lista.copy();
  // The new record, the two with id 2 and a single id 7. Records are the same only when both id
  // and date agree, so 2/300 and 2/301 both stay. The order is newest date first.
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].id, 8u);
  EXPECT_EQ(l[1].fecha, 301u);
  EXPECT_EQ(l[2].fecha, 300u);
  EXPECT_EQ(l[3].bytes, 99u);  // the in-memory version wins
  // An integral duration is written with ".0" and reads back the same.
  EXPECT_NE(prueba::leer(archivo()).find("\"segundos\": 12.0,"), std::string::npos);

  std::vector<corrida::Registro> muchos;
  // Dates fall as ids rise, so id 500 is the oldest. The save adds a 501st record and the limit of
  // 500 drops the oldest by date, which leaves 499 last.
  for (std::uint64_t i = 1; i <= 500; ++i) muchos.push_back(registro(i, 2000 - i, 0));
  lista.set(muchos);
  fs::remove(archivo());
  auto r501 = save(lista);
  EXPECT_EQ(r501.id, 501u);
  l = lista.copy();
  ASSERT_EQ(l.size(), 500u);
  EXPECT_EQ(l.front().id, 501u);
  EXPECT_EQ(l.back().id, 499u);
}

TEST_F(Historia, FileIsWhatPythonWritesOfIt) {
  lib::Protegido<std::vector<corrida::Registro>> lista;
  corrida::Hallazgo h;
  h.titulo = "Caché \"ñ\" \\ \x01 日本";
  h.riesgo = "revisar";
  h.local = 3;
  auto t = win::monotono();
  // The monotonic clock stands still so that the durations are the same in every run and can match
  // the recorded file.
  win::set_monotonic_clock_for_test([&] { return t; });
  save(lista, {h});
  reloj.t += 10;
  save(lista);
  const auto texto = prueba::leer(archivo());
  // Python loads the file and writes it again, so equal texts mean the same indentation, escapes
  // and number forms, with accents and Japanese left as they are.
  EXPECT_EQ(texto, prueba::salida("python3 -c \"import json,sys;sys.stdout.write(json.dumps(json.load(open(sys.argv[1],"
                                  "encoding='utf-8')),indent=2,ensure_ascii=False))\" " +
                                  archivo()));
  // The recorded file also pins the values, since a wrong one would survive the round trip through
  // Python.
  EXPECT_EQ(texto, prueba::leer(QUORVANE_SOURCE_DIR "/tests/corrida/datos/analisis.json"));
}

// Two processes, 50 saves each, at the same time: 100 records, unique ids.
TEST_F(Historia, TwoProcessesSavingConcurrentlyLoseNothing) {
  if (const char* hijo = std::getenv("QV_CORRIDA_HIJO")) {
    GTEST_SKIP() << hijo;
  }
  const auto yo = fs::read_symlink("/proc/self/exe").string();
  // Each child is this same binary running only the saving test. The single quotes keep the shell
  // from eating the backslashes of the folder's path.
  const std::string orden =
      "QV_CORRIDA_GUARDAR='" + datos + "' " + yo + " --gtest_filter=HistoriaHijo.Guarda50 >/dev/null 2>&1";
  // Both children run in the background and `wait` holds the shell until they end, so the file is
  // read only after the last save.
  const auto salida = prueba::salida("(" + orden + " & " + orden + " & wait) ; echo fin");
  EXPECT_NE(salida.find("fin"), std::string::npos);
  auto l = read_analysis_history(ventana_archivo());
  ASSERT_EQ(l.size(), 100u);
  std::set<std::uint64_t> ids;
  for (const auto& r : l) ids.insert(r.id);
  EXPECT_EQ(ids.size(), 100u);
  // The set is sorted, so this is the highest id: 100 different ids up to 100 mean that no number
  // was given twice or skipped.
  EXPECT_EQ(*ids.rbegin(), 100u);
}

TEST(HistoriaHijo, Guarda50) {
  const char* carpeta = std::getenv("QV_CORRIDA_GUARDAR");
  if (!carpeta) GTEST_SKIP() << "only as the child of the concurrency test";
  // Each process has its own list, so the other's records can reach it only through the file.
  lib::Protegido<std::vector<corrida::Registro>> lista;
  auto p = escaneo::new_progress_record(0, 0, 0);
  std::vector<escaneo::FolderTreeNode> arbol;
  // Both processes use the same dates, 0 to 49, so only the ids keep their records apart: the same
  // id given to the same date would merge two records into one.
  for (int i = 0; i < 50; ++i)
    save_analysis_history(carpeta, lista,
                          HistoryInputs{static_cast<std::uint64_t>(i), win::monotono(), arbol, {}, 0, *p, 0, {}, {}});
}

}  // namespace
}  // namespace corrida
