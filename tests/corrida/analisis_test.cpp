// The whole run over a fixture folder: phases, history, snapshot, the wait
// for the walk of known places, the summary, and the windowless analysis.
#include <gtest/gtest.h>

#include "corrida/analisis.h"
#include "corrida/historia.h"
#include "corrida/mundo.h"
#include "corrida/registros_json.h"
#include "corrida/resumen_guardado.h"
#include "win/pruebas.h"

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#else
#include <sys/stat.h>
#endif

namespace corrida {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t MIB = 1'048'576;

// Every test gets a fresh fixture object, so the options and the history in guardados start anew
// each time. Tests that analyse arbol see three files in two subfolders, 60 MiB plus 15 bytes in
// all.
class Corrida : public prueba::Mundo {
 protected:
  void SetUp() override {
    prueba::Mundo::SetUp();
    archivo(raiz / "arbol/grande/a.iso", 60 * MIB);
    archivo(raiz / "arbol/grande/b.txt", 10);
    archivo(raiz / "arbol/chica/c.jpg", 5);
    // Sits beside arbol, not inside it, so it never counts in the totals of that tree. It serves
    // as a root that is a file and not a folder.
    archivo(raiz / "suelto.bin", 3);
    plataforma::Disco q;
    q.letra = "Q:";
    q.raiz = "Q:\\";
    q.clase = "fijo";
    q.total = 1000 * MIB;
    q.libre = 400 * MIB;
    // Drives, cloud roots, processor count and penalty get fixed answers here, so results don't
    // depend on the machine running the tests. The lambda copies q because the local is gone once
    // SetUp returns.
    opciones.list_drives = [q] { return std::vector<plataforma::Disco>{q}; };
    opciones.cloud_roots = [] { return std::vector<escaneo::RaizNube>{}; };
    opciones.walk.procesadores = 4;
    opciones.walk.penalizacion = [](std::string_view) { return 0; };
  }
  // The caller keeps the progress record, so it can request a cancel beforehand and read the
  // phases afterwards. The run adds its history record to guardados, which the tests inspect too.
  AnalysisOutcome run(const std::vector<std::string>& raices, escaneo::ProgressRecord& p) {
    return run_analysis(raices, {}, reglas, {}, p, {}, datos, guardados, 0, win::monotono(), false, opciones);
  }
  std::vector<std::string> fases(escaneo::ProgressRecord& p) {
    std::vector<std::string> r;
    for (const auto& f : p.phase_starts.copy()) r.push_back(f.codigo);
    return r;
  }
  escaneo::Reglas reglas;
  RunOptions opciones;
  lib::Protegido<std::vector<corrida::Registro>> guardados;
};

TEST_F(Corrida, WholeRunLeavesHistorySnapshotAndSample) {
  corrida::Hallazgo h;
  h.regla = "x";
  h.riesgo = "seguro";
  h.accion = "papelera";
  // The finding's risk is "seguro", so these 9 bytes must come back as the record's seguro total.
  h.local = 9;
  h.items.resize(2);
  // The expectations inside this stub count only if the run calls it; the seguro total of 9
  // checked below shows that it did.
  opciones.hallazgos = [&](const FindingsInput& e) {
    EXPECT_EQ(e.huellas, datos + "\\huellas.txt");
    EXPECT_EQ(e.walk.raices.size(), 1u);
    return std::vector<corrida::Hallazgo>{h};
  };
  const auto raiz_arbol = ventana(raiz / "arbol");
  auto p = escaneo::new_progress_record(1, 0, 0);
  auto o = run({raiz_arbol}, *p);
  EXPECT_EQ(running_analyses(), 0u);
  // "lugares" shows only when the places walk is still running as the folder
  // walk ends, which depends on the machine's load.
  auto vistas = fases(*p);
  std::erase(vistas, "lugares");
  EXPECT_EQ(vistas, (std::vector<std::string>{"preparando", "recorriendo", "guardando"}));
  EXPECT_EQ(o.history_record.id, 1u);
  EXPECT_EQ(o.history_record.seguro, 9u);
  EXPECT_EQ(o.history_record.archivos, 3u);
  EXPECT_FALSE(o.history_record.cancelado);
  // The file on disk must hold exactly the record the run returned, with no other entry.
  EXPECT_EQ(read_analysis_history(datos + "\\analisis.json"), std::vector<corrida::Registro>{o.history_record});
  EXPECT_TRUE(fs::exists(raiz / "datos/fotos/1.json"));
  EXPECT_TRUE(fs::exists(raiz / "datos/libre.json"));
  // Only the 60 MiB file is listed as big; the files of 10 and 5 bytes stay out.
  ASSERT_EQ(o.big_files.size(), 1u);
  EXPECT_EQ(o.big_files[0].ruta, raiz_arbol + "\\grande\\a.iso");

  auto s = build_summary(o, {raiz_arbol});
  EXPECT_EQ(s.registro_id, 1u);
  ASSERT_EQ(s.raices.size(), 1u);
  EXPECT_EQ(s.raices[0].ruta, raiz_arbol);
  // Counts grande and chica; the root itself is not included.
  EXPECT_EQ(s.raices[0].carpetas, 2u);
  EXPECT_EQ(s.raices[0].tam, 60 * MIB + 15);
  EXPECT_EQ(s.hallazgos, std::vector<corrida::Hallazgo>{h});
  EXPECT_EQ(s.tipos.size(), 1u);
  EXPECT_FALSE(s.incremental);
  EXPECT_FALSE(s.guardado);
}

TEST_F(Corrida, CancelledRunIsRecordedWithoutASnapshot) {
  auto p = escaneo::new_progress_record(1, 0, 0);
  // Set before the run starts, so the cancel is already pending at its first check. The run still
  // returns normally and adds its record, but leaves no snapshot.
  p->cancel_requested = true;
  auto o = run({ventana(raiz / "arbol")}, *p);
  EXPECT_TRUE(o.history_record.cancelado);
  EXPECT_EQ(guardados.copy().size(), 1u);
  EXPECT_FALSE(fs::exists(raiz / "datos/fotos/1.json"));
}

TEST_F(Corrida, MissingAndFileRootsStillGiveEveryRootItsEntries) {
  auto p = escaneo::new_progress_record(2, 0, 0);
  const std::vector<std::string> raices{ventana(raiz / "no-existe"), ventana(raiz / "suelto.bin")};
  auto o = run(raices, *p);
  auto s = build_summary(o, raices);
  // A root that is missing or is a plain file still takes its place in each per-root list: two
  // roots, two entries.
  EXPECT_EQ(s.tipos.size(), 2u);
  EXPECT_EQ(s.edades.size(), 2u);
  EXPECT_EQ(s.tamanos.size(), 2u);
  EXPECT_EQ(o.history_record.id, 1u);
}

// The walk of known places outlives the size walk: 20 s of 100 ms checks on a
// fake clock, then places_stop; a cancel ends the wait at the next check.
TEST_F(Corrida, GraceForThePlacesWalk) {
  reglas.ubicaciones.resize(3);
  for (int caso = 0; caso < 2; ++caso) {
    // Shared and copied into the clock function, so the counter lives as long as that function
    // does. It is atomic because the clock may be read from another thread while the fake sleep
    // moves it.
    auto reloj = std::make_shared<std::atomic<std::int64_t>>(0);
    win::set_monotonic_clock_for_test(
        [reloj] { return win::Monotono::time_point(std::chrono::milliseconds(reloj->load())); });
    int pausas = 0;
    auto p = escaneo::new_progress_record(1, 0, 0);
    // No real time passes: each pause moves the fake clock by the time asked for, so 200 pauses of
    // 100 ms make the 20 s. In the second case the cancel is raised during the fifth pause and no
    // sixth follows.
    opciones.sleep = [&](std::chrono::milliseconds ms) {
      ++pausas;
      if (caso == 1 && pausas == 5) p->cancel_requested = true;
      reloj->fetch_add(ms.count());
    };
    // This walk ends only when places_stop is set, so it always outlasts the folder walk and the
    // wait is certain to happen.
    opciones.places_walk = [](escaneo::ProgressRecord& r) {
      while (!r.places_stop.load()) std::this_thread::yield();
      return std::vector<PlaceRuleResult>(3);
    };
    auto o = run({ventana(raiz / "arbol")}, *p);
    EXPECT_EQ(pausas, caso == 0 ? 200 : 5) << caso;
    EXPECT_TRUE(p->places_stop.load());
    auto f = fases(*p);
    // Unlike in the whole-run test, "lugares" is certain here, and it must be recorded once, not
    // once per check.
    EXPECT_EQ(std::count(f.begin(), f.end(), "lugares"), 1);
    // The clock override is global, so it is taken off before the next case or test.
    win::set_monotonic_clock_for_test({});
  }
}

TEST_F(Corrida, FailureInsideTheRunLeavesIt) {
  // The return type is spelled out because a body that only throws would be deduced as void.
  opciones.hallazgos = [](const FindingsInput&) -> std::vector<corrida::Hallazgo> { throw std::runtime_error("roto"); };
  auto p = escaneo::new_progress_record(1, 0, 0);
  EXPECT_THROW(run({ventana(raiz / "arbol")}, *p), std::runtime_error);
  EXPECT_EQ(running_analyses(), 0u);
  EXPECT_TRUE(guardados.copy().empty());
}

TEST_F(Corrida, WindowlessWritesNothing) {
  WindowlessRequest pedido;
  pedido.raices = {ventana(raiz / "arbol")};
  // Written in capitals although the folder is chica, so the exclusion has to match without regard
  // to case.
  pedido.excluidas = {ventana(raiz / "arbol/CHICA")};
  pedido.carpeta_datos = datos;
  auto w = run_windowless_analysis(pedido, nullptr, opciones);
  EXPECT_EQ(w.resumen.archivos, 2u);  // chica excluded
  // Zero means no history entry was made; recorded runs start at 1.
  EXPECT_EQ(w.resumen.registro_id, 0u);
  ASSERT_EQ(w.resumen.grandes.size(), 1u);
  EXPECT_TRUE(fs::is_empty(raiz / "datos"));
}

// The roots (spelled as on the disk) and each item a finding offers carry
// the object they were (stat's device and inode); the saved summary keeps
// them, and one without them reads as unknown.
TEST_F(Corrida, RecordsWhichObjectsTheRootsAndItemsWere) {
  // Neither branch follows a link at the path itself. On Windows, backup semantics are needed to
  // open a folder at all.
  const auto stat_de = [](const fs::path& p) {
#ifdef _WIN32
    // The system's own answer: the volume serial and the file id's low half.
    HANDLE h =
        ::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    FILE_ID_INFO id{};
    EXPECT_TRUE(::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) << p;
    ::CloseHandle(h);
    std::uint64_t bajo = 0;
    std::memcpy(&bajo, id.FileId.Identifier, sizeof bajo);
    // The serial is cut to its low 32 bits and the id to the first 8 of its 16 bytes, the form the
    // summary is compared in.
    return std::pair<std::uint64_t, std::uint64_t>{static_cast<std::uint32_t>(id.VolumeSerialNumber), bajo};
#else
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
#endif
  };
  opciones.hallazgos = [&](const FindingsInput&) {
    corrida::Hallazgo h;
    h.id = "h";
    h.items.resize(3);
    h.items[0].ruta = ventana(raiz / "arbol/grande/a.iso");
    h.items[1].ruta = ventana(raiz / "arbol/chica");
    // Nothing exists at this path, so its item must keep the id 0, meaning unknown.
    h.items[2].ruta = ventana(raiz / "arbol/no-esta");
    return std::vector<corrida::Hallazgo>{h};
  };
  WindowlessRequest pedido;
  auto escrita = ventana(raiz / "ARBOL");
  pedido.raices = {escrita};
  pedido.carpeta_datos = datos;
  auto w = run_windowless_analysis(pedido, nullptr, opciones);
  ASSERT_EQ(w.resumen.analizadas.size(), 1u);
  const auto& a = w.resumen.analizadas[0];
  EXPECT_EQ(a.ruta, ventana(raiz / "arbol"));
  EXPECT_EQ(std::pair(a.volumen, a.id_archivo), stat_de(raiz / "arbol"));
  const auto& items = w.resumen.hallazgos.at(0).items;
  EXPECT_EQ(std::pair(items[0].volumen, items[0].id_archivo), stat_de(raiz / "arbol/grande/a.iso"));
  EXPECT_EQ(std::pair(items[1].volumen, items[1].id_archivo), stat_de(raiz / "arbol/chica"));
  EXPECT_EQ(items[2].id_archivo, 0u);

  const auto texto = corrida::serialize_analysis_result(w.resumen).dump();
  auto leido = corrida::read_saved_summary(texto);
  ASSERT_TRUE(std::holds_alternative<corrida::Resumen>(leido));
  const auto& r = std::get<corrida::Resumen>(leido);
  EXPECT_EQ(r.analizadas, w.resumen.analizadas);
  EXPECT_EQ(r.hallazgos.at(0).items, items);
  // A summary without analizadas or object ids must still load, with an empty list and an id of 0.
  auto viejo = corrida::read_saved_summary(R"({"hallazgos": [{"id": "h", "items": [{"ruta": "C:\\a"}]}]})");
  ASSERT_TRUE(std::holds_alternative<corrida::Resumen>(viejo));
  EXPECT_TRUE(std::get<corrida::Resumen>(viejo).analizadas.empty());
  EXPECT_EQ(std::get<corrida::Resumen>(viejo).hallazgos.at(0).items.at(0).id_archivo, 0u);
}

TEST(ExcludedKeys, Table) {
  EXPECT_EQ(excluded_key("C:\\Users\\Ana\\\\"), "c:\\users\\ana\\");
  EXPECT_EQ(places_root("C:"), "c:\\");
  EXPECT_EQ(places_root("C:\\"), "c:\\");
  EXPECT_EQ(places_root(""), "\\");
}

}  // namespace
}  // namespace corrida
