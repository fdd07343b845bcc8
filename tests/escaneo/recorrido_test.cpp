// The size walk over real folders: every folder's totals against an
// independent measure, the distributions, the big files, failures and cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "fixtures/textos_regla.h"
#include "entorno_prueba.h"
#include "escaneo/recorrido.h"

#include <tbb/global_control.h>
#include "tabla_falsa.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace escaneo {
namespace {

using prueba::salida;

// The 1 MiB list with whole paths, as its readers build them.
std::vector<LargeFileEntry> como_entradas(const RootWalkResult& r) {
  std::vector<LargeFileEntry> v;
  for (std::size_t i = 0; i < r.files_over_1mib.size(); ++i) {
    const auto& f = r.files_over_1mib[i];
    // The list holds a folder id and, apart from it, the bare name; the whole path exists only
    // once both are joined through the tree.
    v.push_back(
        {tree_file_path(r.arbol, f.carpeta, r.files_over_1mib.name(i)), std::nullopt, f.bytes, f.bytes, f.modificado});
  }
  return v;
}

// Climbs from id through padre up to a root, then joins the names in reverse. A separator goes in
// only where the text does not already end in one, so "C:\" and "Users" give "C:\Users" with a
// single backslash.
std::string ruta_de(const std::vector<FolderTreeNode>& arbol, std::uint32_t id) {
  std::vector<std::uint32_t> cadena;
  for (std::uint32_t i = id; i != SIN_PADRE; i = arbol[i].padre) cadena.push_back(i);
  std::string r;
  for (auto it = cadena.rbegin(); it != cadena.rend(); ++it) {
    if (!r.empty() && r.back() != '\\') r.push_back('\\');
    r += arbol[*it].nombre;
  }
  return r;
}

// Keeps the inputs and the progress record outside the call: a test fills entradas before the walk
// and can read progreso from a callback during it, or afterwards even if the walk threw.
class Recorrido : public prueba::Mundo {
 protected:
  RootWalkResult caminar(const std::vector<std::string>& raices, const Reglas& reglas = {},
                         const std::vector<RaizNube>& nubes = {}, const Listador* listador = nullptr) {
    // Each call makes a new record, sized to these roots and rules, so a flag set on an earlier
    // record does not reach this walk.
    progreso = new_progress_record(raices.size(), reglas.carpetas.size(), reglas.archivos.size());
    WalkOptions o;
    o.listador = listador;
    // With answer 2 the list of rotating drives decides, as the group_thread_count cases show: 16
    // processors give 16 threads for a drive not listed and 3 for a listed one.
    o.penalizacion = [](std::string_view) { return 2; };
    return walk_and_measure_roots(raices, reglas, nubes, *progreso, entradas, o);
  }
  WalkInputs entradas;
  std::shared_ptr<ProgressRecord> progreso;
};

TEST_F(Recorrido, EveryFolderEqualsAnIndependentMeasure) {
  unidad("D", "d");
  const std::string script = std::string(QUORVANE_SOURCE_DIR) + "/tests/escaneo/arbol_referencia.py";
  const auto ref_json = raiz / "referencia.json";
  // An assertion, because without the JSON there would be nothing to parse or compare.
  ASSERT_EQ(std::system(
                ("python3 '" + script + "' '" + raiz.string() + "' '" + ref_json.string() + "' 20000 200000").c_str()),
            0);
  std::ifstream in(ref_json);
  const auto ref = nlohmann::json::parse(in);

  win::SetEnvironmentVariableW("USERPROFILE", "C:\\Users\\ana");
  // Exclusions are written as folder keys: lower case, with a final backslash. The skipped folder
  // raises excluidas and not errores.
  entradas.excluidas = {"c:\\users\\ana\\videos\\"};
  Reglas reglas;
  reglas.carpetas.push_back({"nm", {"node_modules"}, {}, {}, 0, 0, ::prueba::textos_regla("Módulos", "seguro")});
  RaizNube nube;
  nube.nombre = "OneDrive";
  nube.ruta = "C:\\Users\\ana\\OneDrive";
  nube.prefijo = "c:\\users\\ana\\onedrive\\";
  nube.a_demanda = true;
  const auto r = caminar({"C:\\", "D:\\x"}, reglas, {nube});

  EXPECT_EQ(r.errores, 0u);
  EXPECT_EQ(r.excluidas, 1u);
  ASSERT_EQ(r.raices.size(), 2u);
  const auto& carpetas = ref["carpetas"];
  EXPECT_EQ(r.arbol.size(), carpetas.size());
  std::size_t comparadas = 0;
  for (std::uint32_t i = 0; i < r.arbol.size(); ++i) {
    const FolderTreeNode& n = r.arbol[i];
    if (n.padre != SIN_PADRE) {
      // A parent has a lower index than its children, so the climb in ruta_de goes down at each
      // step and must end.
      ASSERT_LT(n.padre, i);
    }
    std::string p = ruta_de(r.arbol, i);
    if (p == "D:\\x") p = "D:\\x";
    if (p.size() > 3 && p.back() == '\\') p.pop_back();
    const auto it = carpetas.find(p == "C:\\" ? "C:\\" : p);
    ASSERT_TRUE(it != carpetas.end()) << ::testing::PrintToString(std::vector<unsigned char>(p.begin(), p.end()));
    EXPECT_EQ(n.tam, (*it)[0].get<std::uint64_t>()) << p;
    EXPECT_EQ(n.local, (*it)[1].get<std::uint64_t>()) << p;
    EXPECT_EQ(n.archivos, (*it)[2].get<std::uint64_t>()) << p;
    EXPECT_EQ(n.reciente, (*it)[3].get<std::uint64_t>()) << p;
    ++comparadas;
  }
  // The loop visits only what the walk returned, so this floor keeps a tiny tree and an equally
  // tiny reference from passing together.
  EXPECT_GE(comparadas, 20000u);

  // Distributions: types by bytes (ties in bucket order), six ages, five sizes.
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& d = ref["distribuciones"][k];
    // A type gets in by its file count, not its bytes, so one that holds nothing but empty files
    // is still expected, with 0 bytes.
    std::vector<std::size_t> orden;
    for (std::size_t b = 0; b < 12; ++b)
      if (d[0][b][1].get<std::uint64_t>() > 0) orden.push_back(b);
    // orden is filled in bucket order, and only a stable sort keeps that order between types of
    // equal bytes.
    std::stable_sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) {
      return d[0][a][0].get<std::uint64_t>() > d[0][b][0].get<std::uint64_t>();
    });
    std::vector<TotalTipo> tipos;
    for (std::size_t b : orden) tipos.push_back({type_labels()[b], d[0][b][0], d[0][b][1]});
    EXPECT_EQ(r.tipos[k], tipos) << k;
    // Unlike the types, ages and sizes keep their empty buckets, so their lengths are fixed and
    // position b can be compared directly.
    ASSERT_EQ(r.edades[k].size(), 6u);
    ASSERT_EQ(r.tamanos[k].size(), 5u);
    for (std::size_t b = 0; b < 6; ++b) EXPECT_EQ(r.edades[k][b], (TotalTipo{age_labels()[b], d[1][b][0], d[1][b][1]}));
    for (std::size_t b = 0; b < 5; ++b)
      EXPECT_EQ(r.tamanos[k][b], (TotalTipo{size_labels()[b], d[2][b][0], d[2][b][1]}));
  }

  // Compared as sets because files of equal size may come in any order; the descending order by
  // size is checked apart.
  std::set<std::pair<std::string, std::uint64_t>> grandes, esperados;
  for (const auto& g : r.grandes) grandes.insert({g.ruta, g.bytes});
  for (const auto& g : ref["grandes"]) esperados.insert({g[0].get<std::string>(), g[1].get<std::uint64_t>()});
  EXPECT_EQ(grandes, esperados);
  EXPECT_TRUE(std::is_sorted(r.grandes.begin(), r.grandes.end(),
                             [](const auto& a, const auto& b) { return a.bytes > b.bytes; }));
  // The counter runs over the whole walk, so it must equal the sum of both roots.
  EXPECT_EQ(progreso->archivos.load(), r.arbol[r.raices[0]].archivos + r.arbol[r.raices[1]].archivos);
  EXPECT_TRUE(progreso->root_progress[0].terminada && progreso->root_progress[1].terminada);
  EXPECT_EQ(progreso->rule_counters[0].cantidad.load(), 1u);

  // A link-free subtree also equals du's apparent size without the folders' own sizes.
  const auto oculta = (raiz / "c/Oculta").string();
  const std::uint64_t du = std::stoull(salida("du -sb --apparent-size '" + oculta + "' | cut -f1"));
  // Adding 0 makes awk print 0 instead of an empty line when nothing was summed, and std::stoull
  // throws on text without digits.
  const std::uint64_t carpetas_du =
      std::stoull(salida("find '" + oculta + "' -type d -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"));
  EXPECT_EQ(carpetas["C:\\Oculta"][0].get<std::uint64_t>(), du - carpetas_du);
}

// Folder keys are the whole path in lower case (Python's str.lower() gave the
// expected text: a final sigma before each "\\", a dotted capital I as two
// code points), however deep: an exclusion so written skips its folder.
TEST_F(Recorrido, DeepNonAsciiFoldersKeyAsTheirWholePathLowered) {
  // UTF-8 names as such on both systems (a plain char path is in the ANSI
  // code page on Windows).
  using P = prueba::fs::path;
  const P base = raiz / "c" / P(u8"ΟΔΟΣ") / P(u8"ΣΟΦΙΑ İ");
  prueba::fs::create_directories(base / P(u8"Χ") / P(u8"Ψ"));
  std::ofstream(base / "b.txt") << "123";
  std::ofstream(base / P(u8"Χ") / "a.txt") << "12345";
  std::ofstream(base / P(u8"Χ") / P(u8"Ψ") / "c.txt") << "1";
  // The Σ that ends ΟΔΟΣ lowers to U+03C2 and the one that opens ΣΟΦΙΑ to U+03C3, while İ becomes
  // i followed by U+0307. Lowering each letter without its neighbours would give U+03C3 twice, and
  // the exclusion would not match.
  entradas.excluidas = {"c:\\\u03bf\u03b4\u03bf\u03c2\\\u03c3\u03bf\u03c6\u03b9\u03b1 i\u0307\\\u03c7\\"};
  const auto r = caminar({"C:\\"});
  ASSERT_EQ(r.raices.size(), 1u);
  // Only the 3 bytes of b.txt remain; with the excluded folder and the one below it the total
  // would be 3 + 5 + 1 = 9.
  EXPECT_EQ(r.arbol[r.raices[0]].tam, 3u);
  for (const FolderTreeNode& n : r.arbol) EXPECT_NE(n.nombre, "Χ");
}

// Fails or cancels at one chosen folder.
class ListadorTrampa : public Listador {
 public:
  std::string trampa;
  // Has to be set before a walk reaches trampa, since calling an empty std::function throws.
  std::function<void()> al_llegar;
  bool listar(const std::string& host, std::vector<ListingEntry>& salida, std::vector<std::string>& nombres,
              const std::atomic<bool>& cancelar) const override {
    // The callback runs before the real listing: if it throws, the folder is not listed at all,
    // and if it cancels, the base method starts with the flag already set.
    if (prueba::fs::path(host) == prueba::fs::path(trampa)) al_llegar();  // "\\" or "/" between names
    return Listador::listar(host, salida, nombres, cancelar);
  }
};

// Makes anchura folders per level, each with one 5-byte file, and none of the files directly in
// base. Folders and files are therefore equal in number: width 4 and depth 4 give 4 + 16 + 64 +
// 256 = 340.
void llenar(const prueba::fs::path& base, int anchura, int profundidad) {
  for (int i = 0; i < anchura; ++i) {
    const auto p = base / ("n" + std::to_string(i));
    prueba::fs::create_directories(p);
    std::ofstream(p / "a.txt") << "12345";
    if (profundidad > 1) llenar(p, anchura, profundidad - 1);
  }
}

TEST_F(Recorrido, AFailingJobFailsTheWalkAfterTheOthersAreMeasured) {
  const auto c = raiz / "c";
  llenar(c, 4, 4);  // 340 folders, 340 files
  ListadorTrampa t;
  t.trampa = (c / "n2" / "n2").string();
  t.al_llegar = [] { throw std::runtime_error("falla"); };
  // The job throws a std::runtime_error, but the caller gets FalloRecorrido, and only once the
  // remaining folders have been counted.
  EXPECT_THROW(caminar({"C:\\"}, {}, {}, &t), FalloRecorrido);
  // Every folder but the failed one and those below it (1 + 4 + 16) was measured.
  EXPECT_EQ(progreso->archivos.load(), 340u - 21u);
  // A failed walk leaves its root unfinished, whereas a cancelled one marks it as finished, as the
  // cancel test checks.
  EXPECT_FALSE(progreso->root_progress[0].terminada);
}

// A lower parallelism limit in force (a small machine, another walk or TBB
// user of the process): the pool fits in it, so TBB writes nothing on the
// error output, where the terminal's JSON may be going.
TEST_F(Recorrido, APoolNeverAsksTbbForMoreThanItsLimit) {
  llenar(raiz / "c", 3, 3);
  for (std::size_t limite : {1, 2, 3}) {
    // The limit holds only while g lives, so it must outlive the walk; it is lifted at the end of
    // each round.
    tbb::global_control g(tbb::global_control::max_allowed_parallelism, limite);
    progreso = new_progress_record(1, 0, 0);
    WalkOptions o;
    // Sixteen processors with penalty answer 0 would mean 16 threads, well above each of the
    // limits tried, so the pool has to shrink to fit.
    o.procesadores = 16;
    o.penalizacion = [](std::string_view) { return 0; };
    ::testing::internal::CaptureStderr();
    auto r = walk_and_measure_roots({"C:\\"}, {}, {}, *progreso, entradas, o);
    const auto errores = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errores.find("TBB Warning"), std::string::npos) << limite << ": " << errores;
    // Width 3 and depth 3 give 3 + 9 + 27 = 39 files; a smaller pool must not lose any.
    EXPECT_EQ(progreso->archivos.load(), 39u) << limite;
  }
}

TEST_F(Recorrido, UnreadableAndMissingFoldersAreCountedAndKept) {
  llenar(raiz / "c", 2, 2);
  struct Falla : Listador {
    std::string ilegible;
    bool listar(const std::string& host, std::vector<ListingEntry>& s, std::vector<std::string>& n,
                const std::atomic<bool>& c) const override {
      // A false result reports a folder that could not be listed. The && stops before the base
      // call, so both output lists stay as they came in.
      return host != ilegible && Listador::listar(host, s, n, c);
    }
  } f;
  f.ilegible = (raiz / "c/n1").string();
  std::ofstream(raiz / "c/archivo") << "x";
  const auto r = caminar({"C:\\", "C:\\no-existe", "Q:\\", "C:\\archivo"}, {}, {}, &f);
  EXPECT_EQ(r.errores, 4u);  // C:\n1, the missing root, the unmapped drive, the file
  ASSERT_EQ(r.raices.size(), 4u);
  std::map<std::string, std::uint64_t> por_raiz;
  for (auto id : r.raices) por_raiz[r.arbol[id].nombre] = r.arbol[id].archivos;
  EXPECT_EQ(por_raiz,
            (std::map<std::string, std::uint64_t>{{"C:\\", 4}, {"C:\\no-existe", 0}, {"Q:\\", 0}, {"C:\\archivo", 0}}));
  // The unreadable folder stays in the tree, empty.
  bool n1 = false;
  // The parent is checked too because n0 has a child that is also called n1, and that one was read
  // normally.
  for (const auto& n : r.arbol)
    n1 = n1 || (n.nombre == "n1" && n.padre != SIN_PADRE && r.arbol[n.padre].nombre == "C:\\" && n.tam == 0 &&
                n.hijos.empty());
  EXPECT_TRUE(n1);
  // A root that could not be read still counts as finished; only its totals stay at zero.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(progreso->root_progress[i].terminada);
}

// An 11 GB game file below Program Files: never a suggestion, yet what the
// size panel counts is what Explorar's lists and search can find.
TEST_F(Recorrido, ABigFileInAProgramFolderIsListedButNotSuggested) {
  const auto juego = raiz / "c/Program Files (x86)/Steam/steamapps/common/Juego";
  std::filesystem::create_directories(juego);
  const std::uint64_t tam = 11ull << 30;  // sparse, as `truncate -s 11G` makes it
  // resize_file works on a file that already exists, so an empty one is created first.
  std::ofstream(juego / "pak01_dir.vpk").close();
  std::filesystem::resize_file(juego / "pak01_dir.vpk", tam);
  const std::string ruta = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Juego\\pak01_dir.vpk";
  FindingOptions o;
  entradas.opciones = o;
  const auto r = caminar({"C:\\"});
  // Counts the entries that match in both path and size, so a result of 1 also rules out a
  // repeated entry.
  const auto una = [&](const std::vector<LargeFileEntry>& v) {
    return std::count_if(v.begin(), v.end(), [&](const LargeFileEntry& f) { return f.ruta == ruta && f.bytes == tam; });
  };
  EXPECT_EQ(una(r.grandes), 1);
  EXPECT_EQ(una(como_entradas(r)), 1);
  EXPECT_EQ(una(r.duplicate_candidates) + una(r.media_files) + una(r.old_system_files) + una(r.compressible_files), 0);
  ASSERT_EQ(r.tamanos.size(), 1u);
  EXPECT_EQ(r.tamanos[0].back().cantidad, 1u);  // the panel's "more than 1 GB"
}

TEST_F(Recorrido, CancelBeforeAndDuringGivesAConsistentPartialTree) {
  llenar(raiz / "c", 5, 4);
  // Calls the walk directly because caminar would replace this record, and the cancel flag with
  // it.
  progreso = new_progress_record(1, 0, 0);
  progreso->cancel_requested = true;
  WalkOptions o;
  o.penalizacion = [](std::string_view) { return 2; };
  auto r = walk_and_measure_roots({"C:\\"}, {}, {}, *progreso, entradas, o);
  // A walk cancelled before it starts returns no nodes at all, not even one for the root, yet the
  // root is marked as finished.
  EXPECT_TRUE(r.arbol.empty());
  EXPECT_TRUE(progreso->root_progress[0].terminada);

  ListadorTrampa t;
  t.trampa = (raiz / "c/n3/n1").string();
  // Reads the progreso member when it fires, so it cancels the record that caminar has just made
  // and not the one above.
  t.al_llegar = [this] { progreso->cancel_requested = true; };
  r = caminar({"C:\\"}, {}, {}, &t);
  ASSERT_FALSE(r.arbol.empty());
  // The full tree would be the root plus 5 + 25 + 125 + 625 folders, 781 nodes; fewer shows that
  // the cancel cut the walk short.
  EXPECT_LT(r.arbol.size(), 781u);
  std::uint64_t archivos = 0;
  for (std::uint32_t i = 0; i < r.arbol.size(); ++i) {
    if (r.arbol[i].padre != SIN_PADRE) {
      ASSERT_LT(r.arbol[i].padre, i);
      const auto& hijos = r.arbol[r.arbol[i].padre].hijos;
      // The links must agree both ways even in a partial tree: a node's parent also lists it as a
      // child.
      EXPECT_NE(std::find(hijos.begin(), hijos.end(), i), hijos.end());
    }
    // Taking the children's totals from a folder's total leaves its own files. Their sum equals
    // the root's total only if no folder was added twice or left out on the way up.
    archivos += r.arbol[i].archivos - [&] {
      std::uint64_t s = 0;
      for (auto h : r.arbol[i].hijos) s += r.arbol[h].archivos;
      return s;
    }();
  }
  EXPECT_EQ(archivos, r.arbol[0].archivos);
  EXPECT_EQ(progreso->archivos.load(), r.arbol[0].archivos);
  EXPECT_TRUE(progreso->root_progress[0].terminada);
}

TEST_F(Recorrido, TableRoadTreeAndDistributions) {
  // Ages are measured from the wall clock, so a fixed now keeps each file in the same age bucket
  // whenever the test runs.
  win::set_wall_clock_for_test([] { return win::Reloj::time_point(std::chrono::seconds(1700000000)); });
  auto t = std::make_shared<prueba::TablaFalsa>();
  // Record 5 is the root directory of an NTFS volume, so what is added under it hangs directly
  // from C:.
  const auto a = t->carpeta(5, "a");
  t->archivo(a, "foto.png", 100, 1690000000, 1600000000);
  t->archivo(a, "tema.mp3", 100, 1800000000);  // in the future: age 0, newest time
  // The reference points into the vector of a's children, so the flag has to be set before
  // anything else is added to a: another push_back may move the elements.
  auto& extra = t->archivo(a, "otro-nombre.png", 100, 1000);
  extra.enlace_extra = true;  // counts in buckets with 0 bytes, not in archivos
  const auto b = t->carpeta(a, "b");
  t->archivo(b, "vacio.txt", 0, 1200000000);
  t->carpeta(5, "$Recycle.Bin");
  // Written in capitals to check that the name is recognised whatever its case.
  t->carpeta(a, "SYSTEM VOLUME INFORMATION");
  RegistroTabla meta;
  meta.numero = 9;
  meta.nombre = "$Secure";
  meta.tam = 1000;
  // The $Secure metafile has 1000 bytes, and none of them may show up in the root's total.
  t->registro(5, meta);
  const auto bt = t->carpeta(5, "$WINDOWS.~BT");
  t->archivo(bt, "setup.log", 7, 1699999000);
  // A colon cannot be part of a Windows file name, and this entry is left out: its 5 bytes would
  // raise the total to 212.
  t->archivo(5, "ma:l", 5, 1);
  // The map key is the drive key in lower case, although the root is passed as "C:".
  entradas.tablas["c:"] = t;
  entradas.excluidas = {"c:\\a\\b\\"};
  auto r = caminar({"C:"});
  // Restored before the assertions, because a failing ASSERT returns at once and would leave later
  // tests with the fixed clock.
  win::set_wall_clock_for_test({});

  ASSERT_EQ(r.raices, std::vector<std::uint32_t>{0});
  EXPECT_EQ(r.arbol[0].nombre, "C:");
  // 100 for foto.png, 100 for tema.mp3 and 7 for setup.log.
  EXPECT_EQ(r.arbol[0].tam, 207u);
  EXPECT_EQ(r.arbol[0].archivos, 3u);
  EXPECT_EQ(r.arbol[0].reciente, 1800000000u);
  EXPECT_EQ(r.arbol.size(), 3u);  // C:, a, $WINDOWS.~BT: the bin, SVI and the excluded b are not walked
  // Two pictures but 100 bytes: the extra link adds to the count only. Pictures and audio tie at
  // 100 bytes, so bucket order decides which comes first.
  EXPECT_EQ(r.tipos[0], (std::vector<TotalTipo>{{"Imágenes", 100, 2}, {"Audio", 100, 1}, {"Sistema y cachés", 7, 1}}));
  // The 107 bytes are tema.mp3, whose future time counts as age 0, and setup.log, which is 1000
  // seconds old.
  EXPECT_EQ(r.edades[0][0], (TotalTipo{"Menos de 1 mes", 107, 2}));
  EXPECT_EQ(r.edades[0][5], (TotalTipo{"Más de 5 años", 0, 1}));
  // Four files here against 3 in archivos, since the buckets also count the extra link.
  EXPECT_EQ(r.tamanos[0][0], (TotalTipo{"Menos de 1 MB", 207, 4}));
}

}  // namespace
}  // namespace escaneo
