// The journal file against outside readers, crafted damage, a lock that
// cannot be had, and a failure at every layer call of an update.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/acciones.h"
#include "fixtures/carpeta_temporal.h"
#include "lib/historial.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/rutas.h"
#include "comun/barrido.h"

namespace {

using lib::Accion;
using prueba::entrada;
using prueba::ids_y_fechas;
using Pares = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
namespace fp = win::pruebas;

// The clock and the injected failures are global, so both are put back after each test.
class HistorialFuera : public ::testing::Test {
 protected:
  void TearDown() override {
    fp::limpiar_fallos();
    win::set_wall_clock_for_test({});
  }
  // The path by which programs outside the layer, such as Python, jq or std::ofstream, reach the
  // same file.
  std::string host(const std::string& nombre) const { return win::host_path(carpeta.en(nombre)).value_or(""); }
  static int run(const std::string& orden) { return std::system(orden.c_str()); }
  prueba::CarpetaTemporal carpeta;
};

// The file as Python's json and jq read it: the values written, and no
// byte-order mark or final line break.
TEST_F(HistorialFuera, OutsideReadersSeeTheValuesWritten) {
  if (run("command -v jq >/dev/null && command -v python3 >/dev/null") != 0) GTEST_SKIP() << "needs jq and python3";
  Accion a = entrada(18446744073709551615ull, 1700000000, "Fotos \"viejas\" — año 日本\t\\");
  // Each item lacks a different optional value. The missing one must be left out of the file
  // altogether, not written as null; the script and the jq query both check this.
  a.items = {{"C:\\Usuarios\\ana\\a.txt", 3, std::nullopt, "C:\\USUARIOS\\ANA\\A.TXT"},
             {"C:\\b", 0, "D:\\b", std::nullopt}};
  a.fallidos = {"no se pudo\n"};
  ASSERT_EQ(lib::save_action_history(carpeta.en("historial.json"), {a, entrada(1, 5)}), win::kErrorSuccess);
  const std::string f = host("historial.json");
  // The stream is a temporary object, so the script is closed and complete on disk when this
  // statement ends, before Python runs it.
  std::ofstream(host("leer.py")) << R"PY(import json, sys
b = open(sys.argv[1], "rb").read()
assert not b.startswith(b"\xef\xbb\xbf") and not b.endswith(b"\n")
assert "\\u" not in b.decode("utf-8")
d = json.loads(b.decode("utf-8"))
e = d[0]
assert list(e) == ["id", "fecha", "titulo", "tipo", "items", "bytes", "fallidos", "deshecha", "se_puede_deshacer", "regla"], list(e)
assert e["id"] == 2**64 - 1 and e["fecha"] == 1700000000
assert e["titulo"] == "Fotos \"viejas\" \u2014 a\u00f1o \u65e5\u672c\t\\", e["titulo"]
assert e["items"][0] == {"ruta": "C:\\Usuarios\\ana\\a.txt", "bytes": 3, "canonica": "C:\\USUARIOS\\ANA\\A.TXT"}
assert e["items"][1] == {"ruta": "C:\\b", "bytes": 0, "destino": "D:\\b"}
assert e["fallidos"] == ["no se pudo\n"] and e["regla"] == "" and d[1]["regla"] == ""
assert d[1]["items"] == [] and d[1]["se_puede_deshacer"] is True
)PY";
  // A failed assert in the script ends Python with a non-zero status, which is what this
  // comparison sees.
  EXPECT_EQ(run("python3 '" + host("leer.py") + "' '" + f + "'"), 0);
  // With -e, jq's exit status follows the result of the expression, so false counts as a failure.
  EXPECT_EQ(run("jq -e '.[1].id == 1 and .[1].items == [] and .[0].items[0].bytes == 3 and "
                "(.[0].items[1] | has(\"canonica\") | not) and .[0].regla == \"\"' '" +
                f + "' >/dev/null"),
            0);
}

// Each case must be moved aside unchanged and give an empty list. Unlike in some JSON readers, an
// empty file, a repeated key and an id of 1.0 all count as damage, as does an id of 2^64, one more
// than the largest that fits. The last case nests 50000 arrays, which must be refused without
// exhausting the stack.
TEST_F(HistorialFuera, FilesCraftedInPythonAreDamaged) {
  if (run("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "needs python3";
  win::set_wall_clock_for_test([] { return win::Reloj::from_time_t(1'700'000'000); });
  const char* casos[] = {
      R"(b"")",
      R"(b"   ")",
      R"(b'{"id": 1}')",
      R"(b"[] ,")",
      R"(b'[{"id": 1, "id": 1}]')",
      R"(b'[{"id": 1.0}]')",
      R"(b'[{"id": -1}]')",
      R"(('[{"id": %d}]' % 2**64).encode())",
      R"(b'[{"id": null}]')",
      R"(b'[{"titulo": "\xff\xfe"}]')",
      R"(b"[" * 50000 + b"]" * 50000)",
  };
  for (const char* c : casos) {
    SCOPED_TRACE(c);
    for (const auto& n : carpeta.nombres()) win::DeleteFileW(carpeta.en(n));
    // Each case is a Python expression that gives bytes, so contents that are awkward in a C++
    // string, such as invalid UTF-8, can be written exactly.
    std::ofstream(host("hacer.py")) << "import sys\nopen(sys.argv[1], 'wb').write(" << c << ")\n";
    ASSERT_EQ(run("python3 '" + host("hacer.py") + "' '" + host("historial.json") + "'"), 0);
    // Read before loading, because the load renames the file.
    const auto antes = carpeta.leer("historial.json");
    auto carga = lib::load_action_history_ex(carpeta.en("historial.json"));
    EXPECT_EQ(carga.estado, lib::LecturaHistorial::apartado);
    EXPECT_TRUE(carga.acciones.empty());
    EXPECT_EQ(carpeta.leer("historial.bak-1700000000"), antes);
  }
}

TEST_F(HistorialFuera, WithoutTheLockFileTheChangeWaitsInMemory) {
  ASSERT_EQ(lib::save_action_history(carpeta.en("historial.json"), {entrada(1, 10)}), win::kErrorSuccess);
  carpeta.carpeta("historial.lock");  // cannot be opened as a file
  const auto antes = carpeta.leer("historial.json");
  std::vector<Accion> memoria;
  std::atomic<std::uint64_t> siguiente{1};
  // The new entry asks for id 1, which the file already uses, so it becomes 2. The file is still
  // read without the lock: its entry joins the one in memory.
  auto guardada = lib::update_action_journal_in(carpeta.ruta(), memoria, siguiente, entrada(1, 20));
  EXPECT_EQ(guardada.id, 2u);
  EXPECT_EQ(carpeta.leer("historial.json"), antes);  // never written unlocked
  EXPECT_EQ(ids_y_fechas(memoria), (Pares{{2, 20}, {1, 10}}));
  // The counter moves past the id just given, although nothing was saved, so the next entry cannot
  // repeat it.
  EXPECT_EQ(siguiente.load(), 3u);

  // The next update that gets the lock writes what waited.
  ASSERT_EQ(win::RemoveDirectoryW(carpeta.en("historial.lock")), win::kErrorSuccess);
  lib::refresh_action_journal_in(carpeta.ruta(), memoria, siguiente);
  EXPECT_EQ(ids_y_fechas(lib::load_action_history(carpeta.en("historial.json"))), (Pares{{2, 20}, {1, 10}}));
}

// The scheduled run's entries: ids above the highest, an old duplicate pair
// folded, nothing written without the lock.
TEST_F(HistorialFuera, TheRunsEntriesGoInFrontWithTheNextIds) {
  // Two entries with the same id and date count as one action. The folded entry takes the more
  // restrictive value of each flag: undone if either was undone, and not undoable if either was
  // not.
  auto doble = entrada(7, 5);
  doble.deshecha = true;
  auto otro = entrada(7, 5);
  otro.se_puede_deshacer = false;
  ASSERT_EQ(lib::save_action_history(carpeta.en("historial.json"), {entrada(41, 30), doble, otro, entrada(3, 1)}),
            win::kErrorSuccess);
  // Both entries arrive with id 0 and are numbered after the highest in the file, 41: "auto"
  // becomes 42 and "semanal" 43. The later one goes in front, so the list stays in descending
  // order.
  ASSERT_TRUE(lib::append_to_action_history(carpeta.ruta(), {entrada(0, 40, "auto"), entrada(0, 40, "semanal")}));
  const auto l = lib::load_action_history(carpeta.en("historial.json"));
  EXPECT_EQ(ids_y_fechas(l), (Pares{{43, 40}, {42, 40}, {41, 30}, {7, 5}, {3, 1}}));
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0].titulo, "semanal");
  EXPECT_EQ(l[1].titulo, "auto");
  EXPECT_TRUE(l[3].deshecha);
  EXPECT_FALSE(l[3].se_puede_deshacer);
#ifdef _WIN32
  // No jq here: the ids as the file's text has them, each once.
  std::ifstream archivo(host("historial.json"), std::ios::binary);
  const std::string texto((std::istreambuf_iterator<char>(archivo)), {});
  std::vector<std::string> ids;
  // The search text is five characters long, so the number is looked for from i + 5, after any
  // blanks, and ends at the first character that is not a digit.
  for (auto i = texto.find("\"id\":"); i != std::string::npos; i = texto.find("\"id\":", i + 1)) {
    auto d = texto.find_first_not_of(' ', i + 5);
    ids.push_back(texto.substr(d, texto.find_first_not_of("0123456789", d) - d));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"43", "42", "41", "7", "3"}));
#else
  // The number of distinct ids equals the number of entries when none is repeated.
  EXPECT_EQ(run("test \"$(jq 'map(.id)|unique|length' '" + host("historial.json") + "')\" = \"$(jq length '" +
                host("historial.json") + "')\""),
            0);
#endif

  // Nothing new into no file: an empty list is created.
  prueba::CarpetaTemporal vacia;
  ASSERT_TRUE(lib::append_to_action_history(vacia.ruta(), {}));
  EXPECT_EQ(vacia.leer("historial.json"), "[]");

  // No lock to be had: the file stays as it was, however long we wait.
  const auto antes = carpeta.leer("historial.json");
  // The successful append above left a lock file, and it must go before a folder can take its
  // name.
  std::filesystem::remove(host("historial.lock"));
  carpeta.carpeta("historial.lock");  // cannot be opened as a file
  // A wait of zero makes the attempt give up at once instead of slowing the test.
  EXPECT_FALSE(lib::append_to_action_history(carpeta.ruta(), {entrada(0, 50)}, std::chrono::milliseconds(0)));
  EXPECT_EQ(carpeta.leer("historial.json"), antes);
}

TEST_F(HistorialFuera, RefreshJoinsTheFileAndWritesEveryTime) {
  std::vector<Accion> memoria;
  std::atomic<std::uint64_t> siguiente{1};
  const std::string datos = carpeta.en("datos");
  // The folder does not exist yet: a refresh creates it, with an empty journal and an empty lock
  // file.
  lib::refresh_action_journal_in(datos, memoria, siguiente);
  EXPECT_TRUE(memoria.empty());
  EXPECT_EQ(win::read_file_bytes(lib::join_path(datos, "historial.json")).valor_o("?"), "[]");
  EXPECT_EQ(win::read_file_bytes(lib::join_path(datos, "historial.lock")).valor_o("?"), "");

  // Another process added 7; one undone here and not yet in the file stays undone.
  Accion propia = entrada(3, 30);
  // The file will hold this same entry as not undone. Joining the two must keep the undone mark,
  // or a refresh would bring back an action already reversed.
  propia.deshecha = true;
  memoria = {propia};
  ASSERT_EQ(
      lib::save_action_history(lib::join_path(datos, "historial.json"), {entrada(7, 40, "programado"), entrada(3, 30)}),
      win::kErrorSuccess);
  lib::refresh_action_journal_in(datos, memoria, siguiente);
  EXPECT_EQ(ids_y_fechas(memoria), (Pares{{7, 40}, {3, 30}}));
  EXPECT_TRUE(memoria[1].deshecha);
  // The highest id after the join is 7, which came from the other process, so the next one is 8.
  EXPECT_EQ(siguiente.load(), 8u);
  EXPECT_EQ(lib::load_action_history(lib::join_path(datos, "historial.json")), memoria);
  auto otra_vez = memoria;
  // Joining a list with its own copy in the file must change nothing; otherwise entries would
  // multiply with each refresh.
  lib::refresh_action_journal_in(datos, memoria, siguiente);
  EXPECT_EQ(memoria, otra_vez);
}

// Each layer call of an update fails in turn: the file holds the old list or
// the whole new one, and memory holds the new entry either way.
TEST_F(HistorialFuera, FaultSweepOverAnUpdate) {
  const fp::Operacion ops[] = {fp::Operacion::abrir,     fp::Operacion::escribir, fp::Operacion::vaciar,
                               fp::Operacion::renombrar, fp::Operacion::borrar,   fp::Operacion::leer};
  const std::vector<Accion> viejo = {entrada(2, 20), entrada(1, 10)};
  const Pares nuevo = {{3, 30}, {2, 20}, {1, 10}};
  for (auto op : ops) {
    // For each operation, one update runs without failures first, to count how many calls of that
    // operation it makes.
    ASSERT_EQ(lib::save_action_history(carpeta.en("historial.json"), viejo), win::kErrorSuccess);
    fp::limpiar_fallos();
    {
      std::vector<Accion> m;
      std::atomic<std::uint64_t> s{1};
      lib::update_action_journal_in(carpeta.ruta(), m, s, entrada(3, 30));
    }
    const auto total = fp::llamadas(op);
    // The range goes up to one call past the counted total, so it also covers an update in which
    // the failure is not reached.
    for (const std::uint64_t n : prueba::puntos_de_barrido(1, total + 1)) {
      SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(op) << ", call " << n);
      fp::limpiar_fallos();
      // Also clears the lock and any file kept aside in the last round, so each update starts from
      // the same folder.
      for (const auto& nombre : carpeta.nombres()) win::DeleteFileW(carpeta.en(nombre));
      ASSERT_EQ(lib::save_action_history(carpeta.en("historial.json"), viejo), win::kErrorSuccess);
      std::vector<Accion> memoria;
      std::atomic<std::uint64_t> siguiente{1};
      // Set after the old list has been saved, so that the failure falls on the update and not on
      // the preparation.
      fp::fallar_en(op, n, win::kErrorDiskFull);
      lib::update_action_journal_in(carpeta.ruta(), memoria, siguiente, entrada(3, 30));
      // Lifted before the checks, which read the file through the same layer.
      fp::limpiar_fallos();
      ASSERT_FALSE(memoria.empty());
      EXPECT_EQ(memoria.front().fecha, 30u);
      const auto en_archivo = ids_y_fechas(lib::load_action_history(carpeta.en("historial.json")));
      // Either the old pair or the full list of three is accepted. Anything else, such as an empty
      // list or the new entry alone, means that a failure lost entries.
      if (en_archivo != Pares{{2, 20}, {1, 10}}) {
        EXPECT_EQ(en_archivo, nuevo);
      }
      // A temporary file left behind by the failed step would have another name and fail here.
      for (const auto& nombre : carpeta.nombres())
        EXPECT_TRUE(nombre == "historial.json" || nombre == "historial.lock" || nombre.rfind("historial.bak-", 0) == 0)
            << nombre;
    }
  }
}

}  // namespace
