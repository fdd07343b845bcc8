// arbol.bin, resumen.json and node paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "corrida/registros_json.h"
#include "corrida/ultimo.h"
#include "corrida/mundo.h"
#include "lib/carpeta_datos.h"
#include "win/bloqueo.h"
#include "win/pruebas.h"

namespace corrida {
namespace {

using escaneo::FolderTreeNode;
using escaneo::SIN_PADRE;
constexpr std::uint64_t MIB = 1'048'576;

// Nodes as (name, parent, tam); children lists follow the order given.
std::vector<FolderTreeNode> tree(std::initializer_list<std::tuple<std::string, std::uint32_t, std::uint64_t>> nodos) {
  std::vector<FolderTreeNode> t;
  for (const auto& [nombre, padre, tam] : nodos) {
    FolderTreeNode n;
    n.nombre = nombre;
    n.padre = padre;
    n.tam = tam;
    n.local = tam / 2;
    n.archivos = tam / MIB;
    n.reciente = 1'700'000'000 + t.size();
    if (padre != SIN_PADRE) t[padre].hijos.push_back(static_cast<std::uint32_t>(t.size()));
    t.push_back(n);
  }
  return t;
}

class Ultimo : public prueba::Mundo {
 protected:
  // What the independent reader makes of the bytes.
  std::string read_back(const std::string& bytes) {
    const auto f = raiz / "arbol.bin";
    std::ofstream(f, std::ios::binary) << bytes;
    return prueba::salida("python3 " QUORVANE_SOURCE_DIR "/tests/corrida/leer_arbol.py " + f.string());
  }
};

TEST_F(Ultimo, TreeFileOrderAndThresholdThroughIndependentReader) {
  // A(10 MiB){a1 2 MiB, a2 0.5 MiB{deep 5 MiB}}, B(3 MiB){b1 1 MiB}
  auto t = tree({{"Q:\\A\\", SIN_PADRE, 10 * MIB},
                 {"a1", 0, 2 * MIB},
                 {"a2", 0, MIB / 2},
                 {"deep", 2, 5 * MIB},
                 {"Q:\\B", SIN_PADRE, 3 * MIB},
                 {"b1", 4, MIB}});
  EXPECT_EQ(read_back(tree_file_bytes(t, {0, 4})),
            "-1\t3145728\t1572864\t3\t1700000004\tQ:\\B\n"
            "0\t1048576\t524288\t1\t1700000005\tb1\n"
            "-1\t10485760\t5242880\t10\t1700000000\tQ:\\A\\\n"
            "2\t2097152\t1048576\t2\t1700000001\ta1");
}

TEST_F(Ultimo, TreeFileEdgeCases) {
  // No roots: the 4 bytes of a zero count.
  EXPECT_EQ(tree_file_bytes({}, {}), std::string(4, '\0'));
  // Small roots are kept, their small children are not.
  auto t = tree({{"Q:\\", SIN_PADRE, 10}, {"x", 0, 5}});
  EXPECT_EQ(read_back(tree_file_bytes(t, {0})), "-1\t10\t5\t0\t1700000000\tQ:\\");
  // A name over 65,535 bytes is cut there.
  auto largo = tree({{std::string(70'000, 'n'), SIN_PADRE, 1}});
  const auto b = tree_file_bytes(largo, {0});
  EXPECT_EQ(b.size(), 4 + 38 + 65'535u);
  EXPECT_EQ(static_cast<unsigned char>(b[4 + 36]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(b[4 + 37]), 0xFF);
}

TEST(NodePath, Table) {
  auto t = tree({{"C:\\", SIN_PADRE, 0},
                 {"Users", 0, 0},
                 {"ana", 1, 0},
                 {"D:\\Fotos\\", SIN_PADRE, 0},
                 {"2024", 3, 0},
                 {"C:", SIN_PADRE, 0},
                 {"\\\\servidor\\compartido\\", SIN_PADRE, 0},
                 {"", SIN_PADRE, 0}});
  const std::vector<std::pair<std::uint32_t, std::string>> casos{{0, "C:\\"},
                                                                 {1, "C:\\Users"},
                                                                 {2, "C:\\Users\\ana"},
                                                                 {3, "D:\\Fotos"},
                                                                 {4, "D:\\Fotos\\2024"},
                                                                 {5, "C:\\"},
                                                                 {6, "\\\\servidor\\compartido"},
                                                                 {7, "\\"}};
  for (const auto& [id, ruta] : casos) EXPECT_EQ(node_path(t, id), ruta) << id;
}

TEST_F(Ultimo, SaveWritesBothFilesAndKeepsOldOnesWhenTreeFails) {
  // The summary carries the tree's BLAKE3 (b3sum of "ARBOL") as its last member.
  const std::string marcado =
      "{\"a\":1,\"arbol_blake3\":\"3e0013fc7bf9ea7bbfccb441cb2b3704b7f0ea38f543ac3d0634e96460950e29\"}";
  EXPECT_EQ(save_last_analysis(datos, "ARBOL", "{\"a\":1}"), win::kErrorSuccess);
  EXPECT_EQ(prueba::leer(raiz / "datos/ultimo/arbol.bin"), "ARBOL");
  EXPECT_EQ(prueba::leer(raiz / "datos/ultimo/resumen.json"), marcado);
  // A folder where arbol.bin should go: that write fails, so the summary stays.
  fs::remove(raiz / "datos/ultimo/arbol.bin");
  fs::create_directories(raiz / "datos/ultimo/arbol.bin/x");
  EXPECT_NE(save_last_analysis(datos, "NUEVO", "{\"b\":2}"), win::kErrorSuccess);
  EXPECT_EQ(prueba::leer(raiz / "datos/ultimo/resumen.json"), marcado);
}

// A full disk at each write of a save: the failure is answered, no temporary
// file keeps the space, and a tree left beside an older summary is told apart.
TEST_F(Ultimo, FullDiskLeavesNoTemporaryAndATornPairIsKnown) {
  ASSERT_EQ(save_last_analysis(datos, "VIEJO", "{\"a\":1}"), win::kErrorSuccess);
  for (std::uint64_t n : {1, 2}) {
    win::pruebas::fallar_en(win::pruebas::Operacion::escribir, n, win::kErrorDiskFull, true);
    EXPECT_EQ(save_last_analysis(datos, "NUEVO", "{\"b\":2}"), win::kErrorDiskFull) << n;
    win::pruebas::limpiar_fallos();
    std::vector<std::string> quedan;
    for (const auto& x : fs::directory_iterator(raiz / "datos/ultimo")) quedan.push_back(x.path().filename().string());
    std::sort(quedan.begin(), quedan.end());
    EXPECT_EQ(quedan, (std::vector<std::string>{"arbol.bin", "resumen.json"})) << n;
  }
  // The second case failed on resumen.json: a new tree beside the old summary.
  const auto resumen = prueba::leer(raiz / "datos/ultimo/resumen.json");
  EXPECT_EQ(prueba::leer(raiz / "datos/ultimo/arbol.bin"), "NUEVO");
  EXPECT_FALSE(summary_fits_tree(resumen, "NUEVO"));
  EXPECT_TRUE(summary_fits_tree(resumen, "VIEJO"));
  // A summary written before the mark existed is taken as it is.
  EXPECT_TRUE(summary_fits_tree("{\"a\":1}", "NUEVO"));
  EXPECT_EQ(mark_summary_for_tree("{}", "NUEVO"),
            "{\"arbol_blake3\":\"36e7ddafaf3206f221afe7eeeffd61150bdcbc82693799c1f90c5359ac0c0def\"}");
}

// The scheduled run is another process writing the same pair: while it holds
// ultimo.lock a save writes nothing, and afterwards both files are its own.
TEST_F(Ultimo, ASaveWaitsWhileAnotherWriterHoldsTheLock) {
  ASSERT_EQ(save_last_analysis(datos, "VIEJO", "{\"v\":0}"), win::kErrorSuccess);
  auto otro = win::BloqueoArchivo::exclusivo(lib::join_path(datos, ARCHIVO_CERROJO_ULTIMO), false);
  ASSERT_TRUE(otro);
  std::atomic<bool> sostenido{true}, escrito_con_cerrojo{false};
  win::pruebas::antes_de(win::pruebas::Operacion::escribir, [&] {
    if (sostenido.load()) escrito_con_cerrojo = true;
  });
  std::thread guardar([&] { EXPECT_EQ(save_last_analysis(datos, "NUEVO", "{\"n\":1}"), win::kErrorSuccess); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(prueba::leer(raiz / "datos/ultimo/arbol.bin"), "VIEJO");
  sostenido = false;
  otro->unlock();
  guardar.join();
  win::pruebas::limpiar_fallos();
  EXPECT_FALSE(escrito_con_cerrojo);
  EXPECT_EQ(prueba::leer(raiz / "datos/ultimo/arbol.bin"), "NUEVO");
  EXPECT_TRUE(summary_fits_tree(prueba::leer(raiz / "datos/ultimo/resumen.json"), "NUEVO"));
}

TEST_F(Ultimo, AFullDiskLeavesTheOldPairAndNoTemporaryFile) {
  save_last_analysis(datos, "ARBOL", "{\"a\":1}");
  // The disk fills up halfway through the new tree (its second write on).
  win::pruebas::fallar_en(win::pruebas::Operacion::escribir, 1, win::kErrorDiskFull, true);
  save_last_analysis(datos, std::string(2u << 20, 'x'), "{\"b\":2}");
  win::pruebas::limpiar_fallos();
  EXPECT_EQ(prueba::leer(raiz / "datos/ultimo/arbol.bin"), "ARBOL");
  // The old summary, with its tree's mark (b3sum of "ARBOL").
  EXPECT_EQ(prueba::leer(raiz / "datos/ultimo/resumen.json"),
            "{\"a\":1,\"arbol_blake3\":\"3e0013fc7bf9ea7bbfccb441cb2b3704b7f0ea38f543ac3d0634e96460950e29\"}");
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(raiz / "datos/ultimo")) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(nombres, (std::vector<std::string>{"arbol.bin", "resumen.json"}));
#ifndef _WIN32
  // Owner only (on Windows a DACL, which std::filesystem does not show).
  EXPECT_EQ(fs::status(raiz / "datos/ultimo").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(raiz / "datos/ultimo/arbol.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

corrida::Resumen sample_summary() {
  corrida::Resumen r;
  corrida::Hallazgo h;
  h.id = "h1";
  h.regla = "cache";
  h.titulo = "Cachés ñ";
  h.riesgo = "seguro";
  h.accion = "papelera";
  h.bytes = 30;
  h.local = 20;
  corrida::Item i;
  i.ruta = "Q:\\x";
  i.bytes = 30;
  i.local = 20;
  i.modificado = 5;
  h.items.push_back(i);
  i.nota = "2 archivos";
  i.hasta = 99;
  i.ultima_de = 3;
  i.unidades = {"D:"};
  i.original = "Q:\\o";
  h.pospuestos.push_back(i);
  r.hallazgos.push_back(h);
  r.grandes.push_back({"Q:\\g.iso", std::nullopt, 7, 7, 8});
  r.grandes.push_back({"Q:\\h.vhd", "Disco virtual", 6, 6, 9});
  r.raices.push_back({0, "Q:\\", "Q:\\", 1, 1, 1, 2});
  plataforma::Disco d;
  d.letra = "Q:";
  d.raiz = "Q:\\";
  d.total = 100;
  d.clase = "fijo";
  r.discos.push_back(d);
  r.segundos = 12;
  r.sin_medir = {"Temporales"};
  r.tipos = {{"Q:\\", {{"Vídeos", 1, 2}}}};
  r.registro_id = 4;
  r.fecha = 1'700'000'000;
  return r;
}

TEST(ResultJson, SummaryIsByteExactAgainstGolden) {
  const auto texto = compact_text(serialize_analysis_result(sample_summary()));
  EXPECT_EQ(texto, prueba::leer(QUORVANE_SOURCE_DIR "/tests/corrida/datos/resumen.json"));
  // And the same as Python's compact dump of its own reading.
  fs::path f = fs::temp_directory_path() / ("qv-resumen-" + std::to_string(::getpid()) + ".json");
  std::ofstream(f, std::ios::binary) << texto;
  EXPECT_EQ(prueba::salida("python3 -c \"import json,sys;sys.stdout.write(json.dumps(json.load(open(sys.argv[1])),"
                           "separators=(',',':'),ensure_ascii=False))\" " +
                           f.string()),
            texto);
  fs::remove(f);
}

TEST(ResultJson, EmptySummaryWritesEmptyArraysAndNullIncremental) {
  const auto texto = compact_text(serialize_analysis_result({}));
  EXPECT_EQ(texto,
            "{\"hallazgos\":[],\"grandes\":[],\"raices\":[],\"discos\":[],\"archivos\":0,\"bytes\":0,\"carpetas\":0,"
            "\"errores\":0,\"segundos\":0.0,\"cancelado\":false,\"sin_medir\":[],\"repetidos_sin_terminar\":false,"
            "\"tipos\":[],\"edades\":[],\"tamanos\":[],\"registro_id\":0,\"fecha\":0,\"guardado\":false,"
            "\"incremental\":null}");
  corrida::Resumen r;
  r.incremental = corrida::Incremental{5, 6};
  EXPECT_NE(compact_text(serialize_analysis_result(r)).find("\"incremental\":{\"desde\":5,\"cambios\":6}}"),
            std::string::npos);
}

TEST(ResultJson, RootTypeTotalsFollowTheShorterList) {
  EXPECT_EQ(make_root_type_totals({"A", "B"}, {{{"x", 1, 1}}}).size(), 1u);
  EXPECT_EQ(make_root_type_totals({"A"}, {{}, {}}).size(), 1u);
}

}  // namespace
}  // namespace corrida
