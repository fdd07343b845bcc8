/*
 * Checks the action history in four stages: reading and writing its JSON text, merging the list in
 * memory with the list in the file, saving under injected write errors, and several processes
 * writing one file at once. The text and merge tests work on values alone, while the others use a
 * temporary folder holding historial.json. Entries are matched by id and date together, and
 * revisions decide which copy of an entry stands. The process tests work as a pair: one starts
 * this same executable again, filtered to the other, and passes it the folder and a role through
 * environment variables.
 */
#include "lib/historial.h"

#include <set>

#include <gtest/gtest.h>

#include "fixtures/acciones.h"
#include "fixtures/carpeta_temporal.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"

namespace {

using lib::Accion;
using lib::ItemAccion;

using prueba::entrada;
using prueba::ids_y_fechas;

TEST(HistorialLectura, WellFormedFilesAndTheirOptionalKeys) {
  // Unknown keys sit at entry level ("otra", with nested values) and at item level ("extra"); both
  // must be passed over. The bytes value is 2^64 - 1, the largest a 64-bit unsigned field holds,
  // so reading it through a signed integer or a double would change it.
  auto l = lib::parse_action_history(R"( [
    {"id": 7, "fecha": 1700000000, "titulo": "Vaciar", "tipo": "vaciar", "otra": {"a": [1, {"b": null}]},
     "items": [{"ruta": "C:\\a", "bytes": 5, "destino": null, "extra": 1},
               {"ruta": "C:\\b", "destino": "D:\\b", "canonica": "C:\\B"}],
     "bytes": 18446744073709551615, "fallidos": ["uno"], "deshecha": true, "se_puede_deshacer": false, "regla": "r"},
    {}
  ] )"
                                     "\n");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 2u);
  const Accion& a = (*l)[0];
  EXPECT_EQ(a.id, 7u);
  EXPECT_EQ(a.fecha, 1700000000u);
  EXPECT_EQ(a.bytes, 18446744073709551615ull);
  // A null destino and an absent one read the same, as no value, and the second item's absent
  // bytes reads as 0.
  EXPECT_EQ(a.items,
            (std::vector<ItemAccion>{{"C:\\a", 5, std::nullopt, std::nullopt}, {"C:\\b", 0, "D:\\b", "C:\\B"}}));
  EXPECT_EQ(a.fallidos, std::vector<std::string>{"uno"});
  EXPECT_TRUE(a.deshecha);
  EXPECT_FALSE(a.se_puede_deshacer);
  EXPECT_EQ(a.regla, "r");
  // No key is required: an empty object gives an entry with all its defaults.
  EXPECT_EQ((*l)[1], Accion{});
  EXPECT_EQ(lib::parse_action_history("[]")->size(), 0u);
}

TEST(HistorialLectura, DamagedContentIsRefused) {
  // One bad value refuses the whole text instead of dropping the entry. Known keys are strict
  // about type, so 1.0 is no id although it is whole, and 18446744073709551616 is one past the
  // 64-bit range. In the UTF-8 case, C3 announces a second byte that 28 cannot be.
  const std::vector<std::pair<const char*, std::string>> casos = {
      {"empty", ""},
      {"object", R"({"id": 1})"},
      {"truncated", R"([{"id": 1, "titulo": "a")"},
      {"trailing text", R"([] x)"},
      {"two values", R"([][])"},
      {"byte-order mark", "\xEF\xBB\xBF[]"},
      {"key twice", R"([{"id": 1, "id": 2}])"},
      {"item key twice", R"([{"items": [{"ruta": "a", "ruta": "b"}]}])"},
      {"id as text", R"([{"id": "1"}])"},
      {"negative id", R"([{"id": -1}])"},
      {"fractional bytes", R"([{"bytes": 1.5}])"},
      {"id too large", R"([{"id": 18446744073709551616}])"},
      {"null title", R"([{"titulo": null}])"},
      {"items as object", R"([{"items": {}}])"},
      {"item as text", R"([{"items": ["C:\\a"]}])"},
      {"failure as number", R"([{"fallidos": [1]}])"},
      {"flag as number", R"([{"deshecha": 1}])"},
      {"entry as array", R"([[1]])"},
      {"invalid utf-8", "[{\"titulo\": \"\xC3\x28\"}]"},
      {"only spaces", "   \n\t "},
      {"whole number written 1.0", R"([{"id": 1.0}])"},
      {"null id", R"([{"id": null}])"},
      {"2^64 bytes", R"([{"bytes": 18446744073709551616}])"},
      {"deep nesting as entries", std::string(100000, '[') + std::string(100000, ']')},
  };
  for (const auto& [nombre, texto] : casos) {
    // Declared inside the loop so that a message left by one case cannot satisfy the check of the
    // next.
    std::string error;
    EXPECT_FALSE(lib::parse_action_history(texto, &error)) << nombre;
    EXPECT_FALSE(error.empty()) << nombre;
  }
}

TEST(HistorialLectura, DeepNestingUnderAnUnknownKeyIsSkipped) {
  // The same depth is refused above when it stands where entries belong. Under an unknown key it
  // only has to be skipped, and a reader that used one stack frame per bracket could run out of
  // stack here.
  const std::string hondo = std::string(100000, '[') + std::string(100000, ']');
  auto l = lib::parse_action_history("[{\"id\": 4, \"otra\": " + hondo + "}]");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 1u);
  EXPECT_EQ((*l)[0].id, 4u);
}

TEST(HistorialEscritura, SameBytesAsATwoSpaceDumpAndReadsBack) {
  std::vector<Accion> l = {entrada(2, 20, "Reemplazar \"repetidos\" — ñ 日本"), entrada(1, 10)};
  // The tab and the 0x1F byte must be escaped inside a JSON string. Between them the two items
  // cover an absent destino and an absent canonica.
  l[0].items = {{"C:\\Usuarios\\ana\\a.txt", 3, std::nullopt, "C:\\USUARIOS\\ANA\\A.TXT"},
                {"C:\\x\ty\x1f", 0, "D:\\x", std::nullopt}};
  l[0].fallidos = {"no se pudo\n"};
  l[0].regla = "temp_usuario";
  l[1].bytes = 18446744073709551615ull;
  // The keys of an unfinished entry, which older files never have.
  l[1].revision = 3;
  l[1].en_curso = l[1].deshaciendo = true;
  // 2^32 - 1, the top of the 32-bit unsigned range.
  l[1].proceso = 4294967295u;
  l[1].items_devueltos = 4;
  l[1].bytes_devueltos = 86000000;
  l[1].items = {{"C:\\b", 2, std::nullopt, std::nullopt, true}};

  // ordered_json keeps keys in insertion order, where plain nlohmann::json would sort them, so its
  // dump can serve as a byte-for-byte reference for the writer.
  auto doc = nlohmann::ordered_json::array();
  for (const auto& a : l) doc.push_back(lib::action_to_json(a));
  EXPECT_EQ(lib::format_action_history(l), doc.dump(2));
  EXPECT_EQ(lib::parse_action_history(lib::format_action_history(l)), l);
  EXPECT_EQ(lib::format_action_history({}), "[]");

  // Exact layout of one entry: absent destino/canonica left out, regla always there.
  Accion b = entrada(5, 6);
  b.items = {{"C:\\a", 1, std::nullopt, std::nullopt}};
  // The keys of an unfinished entry (revision, en_curso and the like) are also missing from this
  // text, because they hold their defaults.
  EXPECT_EQ(lib::format_action_history({b}),
            "[\n  {\n    \"id\": 5,\n    \"fecha\": 6,\n    \"titulo\": \"t\",\n    \"tipo\": \"papelera\",\n"
            "    \"items\": [\n      {\n        \"ruta\": \"C:\\\\a\",\n        \"bytes\": 1\n      }\n    ],\n"
            "    \"bytes\": 0,\n    \"fallidos\": [],\n    \"deshecha\": false,\n    \"se_puede_deshacer\": true,\n"
            "    \"regla\": \"\"\n  }\n]");
  EXPECT_EQ(lib::serialize_action(b),
            R"({"id":5,"fecha":6,"titulo":"t","tipo":"papelera","items":[{"ruta":"C:\\a","bytes":1}],"bytes":0,)"
            R"("fallidos":[],"deshecha":false,"se_puede_deshacer":true,"regla":""})");
  nlohmann::ordered_json r;
  // With no action the member is still written, as null, so a reader finds the key either way.
  lib::write_action_member(r, std::nullopt);
  EXPECT_EQ(r.dump(), R"({"accion":null})");

  // Bytes that are not UTF-8 never make the file unreadable.
  Accion c = entrada(1, 1, "roto \xC3\x28 \xED\xA0\x80 fin");
  auto leido = lib::parse_action_history(lib::format_action_history({c}));
  ASSERT_TRUE(leido);
  // Each bad byte becomes one U+FFFD (EF BF BD). C3 is replaced and the "(" after it survives; ED
  // A0 80 would encode a surrogate, which UTF-8 forbids, so it gives three replacements.
  EXPECT_EQ((*leido)[0].titulo, "roto \xEF\xBF\xBD( \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD fin");
}

TEST(HistorialFusion, MergeAndRenumberTable) {
  // id_guardado is the id the new entry ends up with, which differs from the one it came with when
  // that was taken.
  struct Caso {
    const char* nombre;
    std::vector<Accion> memoria, archivo;
    Accion nueva;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> esperado;  // (id, fecha), in order
    std::uint64_t id_guardado;
  };
  // Renumbering takes one above the highest id in use. In the clash case the ids are 4 and 9, so
  // the new entry 4 becomes 10. In the two-dates case, 3 dated 20 gives way to 3 dated 10 and
  // becomes 6, since the new entry already holds 5. Equal id and date mean one entry, as with (1,
  // 10) in the second case.
  const std::vector<Caso> casos = {
      {"both empty", {}, {}, entrada(1, 100), {{1, 100}}, 1},
      {"file-only entry takes its place by date",
       {entrada(1, 10)},
       {entrada(2, 50), entrada(1, 10)},
       entrada(3, 100),
       {{3, 100}, {2, 50}, {1, 10}},
       3},
      {"new id clashes: one above the highest",
       {entrada(4, 10)},
       {entrada(9, 20)},
       entrada(4, 100),
       {{10, 100}, {9, 20}, {4, 10}},
       10},
      {"same id, two dates: the older keeps it",
       {entrada(3, 10)},
       {entrada(3, 20)},
       entrada(5, 100),
       {{5, 100}, {6, 20}, {3, 10}},
       5},
      {"same date ordered by id, higher first",
       {entrada(1, 10), entrada(3, 10)},
       {entrada(2, 10)},
       entrada(4, 5),
       {{3, 10}, {2, 10}, {1, 10}, {4, 5}},
       4},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto f = lib::merge_action_journal(c.memoria, c.archivo, c.nueva);
    EXPECT_EQ(ids_y_fechas(f.lista), c.esperado);
    EXPECT_EQ(f.guardada.id, c.id_guardado);
  }

  // One entry in both: listed once, undone and no longer undoable.
  Accion en_memoria = entrada(1, 10);
  Accion en_archivo = entrada(1, 10);
  // Only the file's copy knows of the undo and the revisions are equal, so the merge must not let
  // the copy in memory hide it.
  en_archivo.deshecha = true;
  en_archivo.se_puede_deshacer = false;
  auto f = lib::merge_action_journal({en_memoria}, {en_archivo}, entrada(2, 20));
  ASSERT_EQ(f.lista.size(), 2u);
  // Index 1, because the new entry has the later date and sorts first.
  EXPECT_TRUE(f.lista[1].deshecha);
  EXPECT_FALSE(f.lista[1].se_puede_deshacer);
}

// A plan and its completion meet in either list: the later revision is the
// entry, whatever flags the earlier one had.
TEST(HistorialFusion, TheLaterRevisionIsKeptWhole) {
  Accion plan = entrada(1, 10);
  plan.en_curso = true;
  plan.proceso = 77;
  plan.se_puede_deshacer = false;
  // The plan has two items and the completed entry one, so a merge that joined the item lists
  // would show up as an extra item.
  plan.items = {{"C:\\a", 1, std::nullopt, std::nullopt, true}, {"C:\\b", 2, std::nullopt, std::nullopt, true}};
  Accion hecho = entrada(1, 10);
  hecho.revision = 1;
  hecho.items = {{"C:\\a", 1, std::nullopt, "C:\\A"}};
  for (bool plan_en_memoria : {true, false}) {
    // Without a new entry the merge only joins the two lists. Both placements are tried, so the
    // result cannot depend on which side holds the later revision.
    auto f =
        lib::merge_action_journal({plan_en_memoria ? plan : hecho}, {plan_en_memoria ? hecho : plan}, std::nullopt);
    ASSERT_EQ(f.lista.size(), 1u);
    EXPECT_EQ(f.lista[0], hecho) << plan_en_memoria;
  }
}

class HistorialArchivo : public ::testing::Test {
 protected:
  // A failed ASSERT leaves the test body early, so the injected faults are cleared here too or
  // they would reach the next test.
  void TearDown() override { win::pruebas::limpiar_fallos(); }
  prueba::CarpetaTemporal carpeta;
};

TEST_F(HistorialArchivo, AFailedWriteKeepsTheOldFileAndNoTemporary) {
  ASSERT_EQ(lib::save_action_history(carpeta.en("historial.json"), {entrada(1, 1)}), win::kErrorSuccess);
  const auto antes = carpeta.leer("historial.json");
  for (auto op :
       {win::pruebas::Operacion::escribir, win::pruebas::Operacion::vaciar, win::pruebas::Operacion::renombrar}) {
    win::pruebas::limpiar_fallos();
    win::pruebas::fallar_en(op, 1, win::kErrorDiskFull, true);
    // Any error will do here; what matters is the state of the folder afterwards.
    EXPECT_NE(lib::save_action_history(carpeta.en("historial.json"), {entrada(2, 2), entrada(1, 1)}),
              win::kErrorSuccess);
    win::pruebas::limpiar_fallos();
    EXPECT_EQ(carpeta.leer("historial.json"), antes);
    // The folder holds this one name, so a temporary file left behind by the failed save would be
    // seen.
    EXPECT_EQ(carpeta.nombres(), std::vector<std::string>{"historial.json"});
  }
}

// The plan goes to the file or nowhere; a change of it raises its revision,
// and a plan that came to nothing leaves the file.
TEST_F(HistorialArchivo, APlanIsWrittenOrNotKeptAndItsChangesReachTheFile) {
  std::vector<Accion> memoria;
  std::atomic<std::uint64_t> siguiente{1};
  Accion plan = entrada(1, 10);
  plan.items = {{"C:\\a", 1, std::nullopt, std::nullopt}};
  win::pruebas::fallar_en(win::pruebas::Operacion::escribir, 1, win::kErrorDiskFull, true);
  // The list and the id counter are passed by reference and carried through all the calls below,
  // as a running program would hold them.
  auto r = lib::begin_action_entry_in(carpeta.ruta(), memoria, siguiente, plan);
  win::pruebas::limpiar_fallos();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), win::kErrorDiskFull);
  EXPECT_TRUE(memoria.empty());
  EXPECT_EQ(carpeta.leer("historial.json"), "<sin archivo>");

  r = lib::begin_action_entry_in(carpeta.ruta(), memoria, siguiente, plan);
  ASSERT_TRUE(r);
  auto leido = lib::load_action_history(carpeta.en("historial.json"));
  ASSERT_EQ(leido.size(), 1u);
  // The test set neither en_curso, proceso nor pendiente: beginning an entry marks it and each of
  // its items as unfinished and records the owning process.
  EXPECT_TRUE(leido[0].en_curso);
  EXPECT_EQ(leido[0].proceso, win::GetCurrentProcessId());
  EXPECT_TRUE(leido[0].items.at(0).pendiente);

  // The id and date come from the returned entry, since storing it may have renumbered the plan.
  // Returning true from the function keeps the changed entry.
  auto c = lib::change_action_entry_in(carpeta.ruta(), memoria, siguiente, r->id, r->fecha, [](Accion& a) {
    a.en_curso = false;
    a.items[0].pendiente = false;
    return true;
  });
  EXPECT_EQ(c.error, win::kErrorSuccess);
  leido = lib::load_action_history(carpeta.en("historial.json"));
  ASSERT_EQ(leido.size(), 1u);
  EXPECT_FALSE(leido[0].en_curso);
  EXPECT_EQ(leido[0].revision, 1u);
  EXPECT_EQ(c.guardada, leido[0]);

  // Returning false removes the entry from both the file and memory. That counts as success with
  // nothing stored, and the file stays as an empty list.
  c = lib::change_action_entry_in(carpeta.ruta(), memoria, siguiente, r->id, r->fecha, [](Accion&) { return false; });
  EXPECT_EQ(c.error, win::kErrorSuccess);
  EXPECT_FALSE(c.guardada);
  EXPECT_EQ(carpeta.leer("historial.json"), "[]");
  EXPECT_TRUE(memoria.empty());
}

// Run by HistorialProcesos.TwoProcessesLoseNoEntry in child processes.
// QUORVANE_PRUEBA_VUELTAS raises the count for a long run by hand (1000).
const int VUELTAS = std::stoi(win::GetEnvironmentVariableW("QUORVANE_PRUEBA_VUELTAS").value_or("40"));

// Each role writes VUELTAS entries with its own list and counter, as separate programs would.
// "programado" writes on odd turns only, the previous entry together with the current one, so 40
// turns make 20 appends; the count must be even or its last entry is never written.
void write_entries(const std::string& carpeta, const std::string& quien) {
  std::vector<Accion> memoria;
  std::atomic<std::uint64_t> siguiente{1};
  for (int i = 0; i < VUELTAS; ++i) {
    // Dates cycle through 1000 to 1006 and each counter starts at 1, so the processes keep
    // producing equal dates and clashing ids, which forces the merge to renumber.
    auto a = entrada(siguiente.load(), 1000 + static_cast<std::uint64_t>(i % 7), quien + "-" + std::to_string(i));
    // The scheduled run appends from outside any window, two at a time.
    if (quien == "programado" && i % 2 == 1)
      lib::append_to_action_history(carpeta, {entrada(0, a.fecha, quien + "-" + std::to_string(i - 1)), a});
    else if (quien != "programado") lib::update_action_journal_in(carpeta, memoria, siguiente, a);
  }
}

TEST(HistorialProcesos, Hijo) {
  auto carpeta = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_HISTORIAL");
  auto quien = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_QUIEN");
  if (!carpeta || !quien) GTEST_SKIP() << "only as a child of TwoProcessesLoseNoEntry";
  write_entries(*carpeta, *quien);
}

TEST(HistorialProcesos, TwoProcessesLoseNoEntry) {
  prueba::CarpetaTemporal carpeta;
  auto exe = win::executable_path();
  ASSERT_TRUE(exe);
  std::vector<win::Proceso> hijos;
  for (const char* quien : {"hijo1", "programado"}) {
    win::InicioProceso inicio;
    inicio.programa = *exe;
    // Without the filter the child would run the whole suite, including the test that starts
    // children.
    inicio.argumentos = {"--gtest_filter=HistorialProcesos.Hijo"};
    inicio.salida = win::Manejador::nulo;
    inicio.entorno = {{"QUORVANE_PRUEBA_HISTORIAL", carpeta.ruta()}, {"QUORVANE_PRUEBA_QUIEN", quien}};
    auto p = win::Proceso::CreateProcessW(inicio);
    ASSERT_TRUE(p) << p.error();
    hijos.push_back(std::move(*p));
  }
  // The parent writes before it waits, so three writers overlap on the file.
  write_entries(carpeta.ruta(), "padre");
  for (auto& h : hijos) {
    EXPECT_EQ(h.WaitForSingleObject(), win::kWaitObject0);
    // An exit code that cannot be read becomes 99 and fails. A skipped child would still exit with
    // 0, so the counts below are what prove that it wrote.
    EXPECT_EQ(h.GetExitCodeProcess().valor_o(99), 0u);
  }
  auto lista = lib::load_action_history(carpeta.en("historial.json"));
  std::set<std::string> titulos;
  std::set<std::uint64_t> ids;
  for (const auto& a : lista) titulos.insert(a.titulo), ids.insert(a.id);
  // With 40 turns this is 120. The list size shows that nothing was lost or doubled, and the sets
  // show that every title and id is distinct.
  EXPECT_EQ(lista.size(), 3u * VUELTAS);
  EXPECT_EQ(titulos.size(), 3u * VUELTAS);
  EXPECT_EQ(ids.size(), 3u * VUELTAS);
  EXPECT_TRUE(std::is_sorted(lista.begin(), lista.end(), [](const Accion& x, const Accion& y) {
    return x.fecha != y.fecha ? x.fecha > y.fecha : x.id > y.id;
  }));
}

}  // namespace
