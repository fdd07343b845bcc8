// Rule matches and candidate lists, walked from hand-made file tables so
// that every threshold can be hit at one byte and one second either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fixtures/textos_regla.h"
#include "escaneo/recorrido.h"
#include "tabla_falsa.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace escaneo {
namespace {

using prueba::TablaFalsa;

// The 1 MiB list with whole paths, as its readers build them.
std::vector<LargeFileEntry> como_entradas(const RootWalkResult& r) {
  // The list keeps a folder number and a name for each file instead of a full path, so the path is
  // put together from the folder tree. The name is asked for by position, which is why the loop
  // uses an index.
  std::vector<LargeFileEntry> v;
  for (std::size_t i = 0; i < r.files_over_1mib.size(); ++i) {
    const auto& f = r.files_over_1mib[i];
    v.push_back(
        {tree_file_path(r.arbol, f.carpeta, r.files_over_1mib.name(i)), std::nullopt, f.bytes, f.bytes, f.modificado});
  }
  return v;
}
// The fixed "now" of every test. Ages are written as AHORA minus seconds, so a limit can be hit
// exactly.
constexpr std::uint64_t AHORA = 1700000000;
constexpr std::uint64_t MiB = 1048576;
constexpr std::uint64_t DIA = 86400;

// Each test fills one or more fake file tables, registers them by drive and then walks them with
// caminar(). Tables have to be registered before the walk. The progress record stays in a member,
// so the counters can be read afterwards.
class Candidatos : public ::testing::Test {
 protected:
  void SetUp() override {
    win::set_wall_clock_for_test([] { return win::Reloj::time_point(std::chrono::seconds(AHORA)); });
    // These two decide what counts as the system drive and as the user's own folder, and several
    // expected lists depend on both.
    win::SetEnvironmentVariableW("SystemDrive", "C:");
    win::SetEnvironmentVariableW("USERPROFILE", "C:\\Users\\Ana");
  }
  // The clock is shared by the whole process, so it is released here and the fixed time does not
  // reach other tests.
  void TearDown() override { win::set_wall_clock_for_test({}); }

  RootWalkResult caminar(std::vector<std::string> raices, const Reglas& reglas = {}, std::vector<RaizNube> nubes = {},
                         FindingOptions o = {}) {
    entradas.opciones = o;
    // Made anew for each walk, with room for the folder rules first, then the file rules, beside
    // the built-in counters.
    progreso = new_progress_record(raices.size(), reglas.carpetas.size(), reglas.archivos.size());
    WalkOptions w;
    // No root is favoured and the processor count is fixed, so the walk does not depend on the
    // machine that runs the test.
    w.penalizacion = [](std::string_view) { return 0; };
    w.procesadores = 4;
    return walk_and_measure_roots(raices, reglas, nubes, *progreso, entradas, w);
  }
  // The key is the drive in lower case, as in "c:". Registering a drive again replaces its table.
  void tabla(const std::string& clave, const std::shared_ptr<TablaFalsa>& t) { entradas.tablas[clave] = t; }

  WalkInputs entradas;
  std::shared_ptr<ProgressRecord> progreso;
};

// A set drops the order and any repeats, so tests that use it check which files are listed and not
// when they were reached.
std::set<std::string> rutas(const std::vector<LargeFileEntry>& v) {
  std::set<std::string> s;
  for (const auto& e : v) s.insert(e.ruta);
  return s;
}

// One large tree where most files sit at a limit or just beside it. Because the expected lists are
// compared whole, a file that passes one limit also has to be explained in every other list. When
// adding a file here, check its size, age, extension and folder against each expected set.
TEST_F(Candidatos, ThresholdsOneByteAndOneSecondEitherSide) {
  auto c = std::make_shared<TablaFalsa>();
  // 5 is the record number of the root folder in an NTFS file table, so this folder sits directly
  // under C:\.
  const auto datos = c->carpeta(5, "Datos");
  c->archivo(datos, "menos.bin", MiB - 1, AHORA);
  c->archivo(datos, "justo.bin", MiB, AHORA);
  // The default minimum for duplicates is 20 MiB, and a file of exactly that size is included.
  c->archivo(datos, "dup.bin", 20 * MiB, AHORA);
  c->archivo(datos, "dup-menos.bin", 20 * MiB - 1, AHORA);
  // Pictures count from 30 KiB, which is 30,720 bytes; one byte less stays out.
  c->archivo(datos, "foto.jpg", 30720, AHORA);
  c->archivo(datos, "foto-menos.jpg", 30719, AHORA);
  c->archivo(datos, "tema.mp3", 2 * MiB, AHORA);
  c->archivo(datos, "tema-menos.mp3", 2 * MiB - 1, AHORA);
  c->archivo(datos, "informe-2023-01-15.pdf", MiB, AHORA);
  // Month 13 is no date, so this name stays out of the dated list although the file is large
  // enough.
  c->archivo(datos, "informe 2023_13_15.pdf", MiB, AHORA);
  // Any decimal digit where the date pattern takes one (pcre2grep -u with (*UCP) agrees).
  c->archivo(datos, "acta_20\u0662\u0663-01-1\u0665.txt", MiB, AHORA);
  c->archivo(datos, "informe-20230115-menos.pdf", MiB - 1, AHORA);
  // Large and a year old, so it is listed as an old file, but it enters neither the duplicates nor
  // the media.
  c->archivo(datos, "apagado.mp4", 600 * MiB, AHORA - 31536000, 0, 0x1000);  // offline: no local bytes
  c->archivo(datos, "apagado2.jpg", 40000, AHORA, 0, 0x1000);
  const auto videos = c->carpeta(5, "Videos");
  // Exactly 500 MiB and 365 days, both at the limit for old files. The next two miss it by one
  // second and by one byte.
  c->archivo(videos, "viejo.mp4", 524288000, AHORA - 31536000);
  c->archivo(videos, "casi.mp4", 524288000, AHORA - 31535999);
  c->archivo(videos, "chico.mp4", 524288000 - 1, AHORA - 40000000);
  // Creation time counts for the unchanged time: recently created is not old.
  c->archivo(videos, "copiado.mp4", 524288000, AHORA - 40000000, AHORA - 10);
  const auto logs = c->carpeta(5, "Logs");
  // Exactly 200 MiB and 365 days, the limits for files worth compressing. Of the next three, b.log
  // is a byte short, c.log already carries the compressed attribute 0x800, and a JPEG is not taken
  // for its type.
  c->archivo(logs, "a.log", 200 * MiB, AHORA - 31536000);
  c->archivo(logs, "b.log", 200 * MiB - 1, AHORA - 31536000);
  c->archivo(logs, "c.log", 250 * MiB, AHORA - 31536000, 0, 0x800);
  c->archivo(logs, "d.jpg", 250 * MiB, AHORA - 31536000);
  const auto users = c->carpeta(5, "Users");
  const auto ana = c->carpeta(users, "Ana");
  const auto od = c->carpeta(ana, "OneDrive");
  // 180 days is the limit for freeing a cloud copy, and the file below is one second too young.
  c->archivo(od, "viejo.mkv", 25 * MiB, AHORA - 15552000);
  c->archivo(od, "casi.mkv", 25 * MiB, AHORA - 15551999);
  // The attribute 0x80000 marks a file pinned to stay on the device, so it is not offered for
  // freeing, though it still counts as a duplicate and as media.
  c->archivo(od, "fijado.mkv", 25 * MiB, AHORA - 20000000, 0, 0x80000);
  // The attribute 0x400000 means the data is fetched on access. With nothing local to free or
  // compare, the file enters none of the suggestion lists.
  c->archivo(od, "en-nube.mkv", 25 * MiB, AHORA - 20000000, 0, 0x400000);
  c->archivo(od, "grande-viejo.iso", 600 * MiB, AHORA - 40000000);  // in a cloud root: not old-system
  const auto appdata = c->carpeta(ana, "AppData");
  // Over the duplicate minimum and old, yet expected in no suggestion: what lies under AppData is
  // left alone. The picture below checks the same for small files.
  c->archivo(appdata, "cache.bin", 30 * MiB, AHORA - 40000000);
  c->archivo(appdata, "foto.jpg", 40000, AHORA);
  // 0x2 is the hidden attribute. The file inside stays out of the duplicates but must still show
  // among the big files.
  const auto oculta = c->carpeta(5, "Oculta", 0x2);
  c->archivo(oculta, "dup.bin", 30 * MiB, AHORA);
  const auto win = c->carpeta(5, "Windows");
  c->archivo(win, "grande.bin", 30 * MiB, AHORA);
  const auto copia = c->carpeta(5, "Quorvane - copia de seguridad");
  c->archivo(copia, "dup.bin", 30 * MiB, AHORA);
  tabla("c:", c);

  auto d = std::make_shared<TablaFalsa>();
  // 600 MiB and two years old, but on a drive that is not the system one, so it is missing from
  // the old system files while it still counts as a duplicate and as media.
  d->archivo(5, "viejo.mp4", 629145600, AHORA - 63072000);
  tabla("d:", d);

  RaizNube nube;
  nube.nombre = "OneDrive";
  nube.ruta = "C:\\Users\\Ana\\OneDrive";
  // In lower case and ending in a backslash, so a neighbour such as "OneDrive2" does not begin
  // with it.
  nube.prefijo = "c:\\users\\ana\\onedrive\\";
  nube.a_demanda = true;
  nube.es_onedrive = true;
  const auto r = caminar({"C:\\", "D:\\"}, {}, {nube});

  EXPECT_EQ(rutas(como_entradas(r)).count("C:\\Datos\\menos.bin"), 0u);
  EXPECT_EQ(rutas(como_entradas(r)).count("C:\\Datos\\justo.bin"), 1u);
  EXPECT_EQ(
      rutas(r.duplicate_candidates),
      (std::set<std::string>{"C:\\Datos\\dup.bin", "C:\\Logs\\a.log", "C:\\Logs\\b.log", "C:\\Logs\\c.log",
                             "C:\\Logs\\d.jpg", "C:\\Videos\\viejo.mp4", "C:\\Videos\\casi.mp4",
                             "C:\\Videos\\chico.mp4", "C:\\Videos\\copiado.mp4", "C:\\Users\\Ana\\OneDrive\\viejo.mkv",
                             "C:\\Users\\Ana\\OneDrive\\casi.mkv", "C:\\Users\\Ana\\OneDrive\\fijado.mkv",
                             "C:\\Users\\Ana\\OneDrive\\grande-viejo.iso", "D:\\viejo.mp4"}));
  EXPECT_EQ(rutas(r.picture_files), (std::set<std::string>{"C:\\Datos\\foto.jpg", "C:\\Logs\\d.jpg"}));
  EXPECT_EQ(rutas(r.media_files),
            (std::set<std::string>{"C:\\Datos\\tema.mp3", "C:\\Videos\\viejo.mp4", "C:\\Videos\\casi.mp4",
                                   "C:\\Videos\\chico.mp4", "C:\\Videos\\copiado.mp4",
                                   "C:\\Users\\Ana\\OneDrive\\viejo.mkv", "C:\\Users\\Ana\\OneDrive\\casi.mkv",
                                   "C:\\Users\\Ana\\OneDrive\\fijado.mkv", "D:\\viejo.mp4"}));
  EXPECT_EQ(rutas(r.dated_name_files), (std::set<std::string>{"C:\\Datos\\informe-2023-01-15.pdf",
                                                              "C:\\Datos\\acta_20\u0662\u0663-01-1\u0665.txt"}));
  EXPECT_EQ(rutas(r.old_system_files), (std::set<std::string>{"C:\\Videos\\viejo.mp4", "C:\\Datos\\apagado.mp4"}));
  EXPECT_EQ(rutas(r.compressible_files), (std::set<std::string>{"C:\\Logs\\a.log"}));
  std::set<std::string> nube_libre;
  for (const auto& x : r.cloud_copies_to_free) {
    nube_libre.insert(x.file.ruta);
    // The position of the cloud folder in the list given to the walk, which has a single entry
    // here.
    EXPECT_EQ(x.cloud_root, 0u);
  }
  EXPECT_EQ(nube_libre, (std::set<std::string>{"C:\\Users\\Ana\\OneDrive\\viejo.mkv",
                                               "C:\\Users\\Ana\\OneDrive\\grande-viejo.iso"}));
  // Under the system folder a file enters no suggestion list (the exact sets
  // above), only the big-file lists that Explorar searches and shows.
  EXPECT_EQ(rutas(r.grandes).count("C:\\Windows\\grande.bin"), 1u);
  EXPECT_EQ(rutas(como_entradas(r)).count("C:\\Windows\\grande.bin"), 1u);
  EXPECT_EQ(rutas(r.grandes).count("C:\\Oculta\\dup.bin"), 1u);

  // The three built-in counters grow with local bytes.
  const auto& k = progreso->rule_counters;
  EXPECT_EQ(k[progreso->versiones_index()].cantidad.load(), 2u);  // informe-2023-01-15.pdf and the acta
  // viejo.mkv adds 25 MiB and grande-viejo.iso 600 MiB.
  EXPECT_EQ(k[progreso->nube_libera_index()].bytes.load(), 625 * MiB);
  EXPECT_EQ(k[progreso->viejos_sistema_index()].cantidad.load(), 2u);
  EXPECT_EQ(k[progreso->viejos_sistema_index()].bytes.load(), 524288000u);  // the offline one adds 0
}

TEST_F(Candidatos, SwitchesOffKeepListsEmptyAndSmallMinimumMeansOneMiB) {
  auto c = std::make_shared<TablaFalsa>();
  const auto x = c->carpeta(5, "X");
  c->archivo(x, "a.bin", MiB, AHORA);
  c->archivo(x, "b.bin", MiB - 1, AHORA);
  c->archivo(x, "f-2020-02-02.jpg", 2 * MiB, AHORA);
  // Two levels deep, and only the inner folder is reported: "y" holds a folder, so it is not
  // empty.
  c->carpeta(c->carpeta(x, "y"), "vacia");
  tabla("c:", c);
  FindingOptions o;
  // A minimum below 1 MiB is raised to 1 MiB, so b.bin, one byte smaller, is not a candidate
  // although it is far above 1000.
  o.min_duplicate_bytes = 1000;
  auto r = caminar({"C:\\"}, {}, {}, o);
  EXPECT_EQ(rutas(r.duplicate_candidates), (std::set<std::string>{"C:\\X\\a.bin", "C:\\X\\f-2020-02-02.jpg"}));
  EXPECT_EQ(r.empty_folders, std::vector<std::string>{"C:\\X\\y\\vacia"});

  FindingOptions apagado;
  // The same table is walked again, so any list that is now empty is empty because of its switch.
  apagado.repetidos = apagado.fotos_parecidas = apagado.versiones = apagado.vacias = false;
  apagado.medios_repetidos = apagado.videos_achicables = false;
  r = caminar({"C:\\"}, {}, {}, apagado);
  EXPECT_TRUE(r.duplicate_candidates.empty());
  EXPECT_TRUE(r.picture_files.empty());
  EXPECT_TRUE(r.dated_name_files.empty());
  EXPECT_TRUE(r.empty_folders.empty());
  EXPECT_EQ(r.files_over_1mib.size(), 2u);  // no switch
}

TEST_F(Candidatos, FolderAndFileRules) {
  auto c = std::make_shared<TablaFalsa>();
  const auto proy = c->carpeta(5, "Proy");
  const auto bin = c->carpeta(proy, "bin");
  c->archivo(bin, "grande.dll", 30 * MiB, AHORA);
  // Old and large enough for the tmp rule, but it lies inside the matched bin folder, so its 10
  // bytes go to that folder's counter instead.
  c->archivo(c->carpeta(bin, "Debug"), "x.tmp", 10, AHORA - DIA);
  c->archivo(proy, "app.csproj", 100, AHORA);
  const auto otro = c->carpeta(5, "Otro");
  c->carpeta(otro, "bin");  // no .csproj beside it
  const auto venv = c->carpeta(5, "venv");
  const auto tmp = c->carpeta(5, "Tmp");
  c->archivo(tmp, "a.tmp", 10, AHORA - DIA);
  c->archivo(tmp, "b.tmp", 9, AHORA - DIA);
  // One second short of a full day, so the age limit leaves it out. The file above it fails on
  // size, with 9 bytes.
  c->archivo(tmp, "c.tmp", 10, AHORA - DIA + 1);
  c->archivo(tmp, "thumbs.db", 10, AHORA - DIA);
  const auto cache = c->carpeta(5, "cache");
  c->archivo(cache, "d.dat", 50, AHORA);
  // Fits the tmp rule by extension and the cache rule by folder. It must be credited once, to the
  // rule that is listed first.
  c->archivo(cache, "e.tmp", 50, AHORA - 5 * DIA);
  (void)venv;
  tabla("c:", c);

  Reglas reglas;
  reglas.carpetas.push_back({"bin", {"bin"}, {"*.csproj"}, {}, 0, 0, ::prueba::textos_regla("Compilados", "revisar")});
  reglas.carpetas.push_back(
      {"venv", {"venv"}, {}, {"pyvenv.cfg"}, 0, 0, ::prueba::textos_regla("Entornos", "revisar")});
  ReglaArchivo tmps;
  tmps.id = "tmp";
  tmps.extensiones = {"tmp"};
  tmps.nombres = {"thumbs.db"};
  tmps.dias_min = 1;
  tmps.bytes_min = 10;
  ReglaArchivo en_cache;
  en_cache.id = "cache";
  en_cache.todas = true;
  en_cache.carpeta_padre = "cache";
  // The order matters: the first rule that fits takes the file, so swapping these two would move
  // e.tmp to the other rule.
  reglas.archivos = {tmps, en_cache};
  const auto r = caminar({"C:\\"}, reglas);

  ASSERT_EQ(r.folder_rule_matches.size(), 1u);
  EXPECT_EQ(r.folder_rule_matches[0].path, "C:\\Proy\\bin");
  EXPECT_EQ(r.folder_rule_matches[0].rule, 0u);
  EXPECT_EQ(r.arbol[r.folder_rule_matches[0].node].nombre, "bin");
  // Files inside the matched folder count for the rule and enter no other
  // suggestion; the big-file lists still hold them.
  EXPECT_EQ(progreso->rule_counters[0].cantidad.load(), 1u);
  // The 30 MiB library plus the 10 bytes in Debug: the total takes in the subfolders. The count of
  // 1 above is for the folder, not for its files.
  EXPECT_EQ(progreso->rule_counters[0].bytes.load(), 30 * MiB + 10);
  EXPECT_EQ(rutas(r.grandes), std::set<std::string>{"C:\\Proy\\bin\\grande.dll"});
  EXPECT_EQ(rutas(como_entradas(r)), std::set<std::string>{"C:\\Proy\\bin\\grande.dll"});
  EXPECT_EQ(progreso->rule_counters[1].cantidad.load(), 0u);  // venv without pyvenv.cfg

  // A multiset, so a file matched by two rules, or twice by one, would appear as an extra entry.
  std::multiset<std::pair<std::string, std::size_t>> archivos;
  for (const auto& m : r.file_rule_matches) archivos.insert({m.file.ruta, m.rule});
  EXPECT_EQ(archivos,
            (std::multiset<std::pair<std::string, std::size_t>>{
                {"C:\\Tmp\\a.tmp", 0}, {"C:\\Tmp\\thumbs.db", 0}, {"C:\\cache\\d.dat", 1}, {"C:\\cache\\e.tmp", 0}}));
  // File rules follow the two folder rules, so index 2 is the tmp rule. Its three files add up to
  // 10 + 10 + 50 = 70 bytes.
  EXPECT_EQ(progreso->rule_counters[2].cantidad.load(), 3u);
  EXPECT_EQ(progreso->rule_counters[2].bytes.load(), 70u);
}

// Of all these folders only "viejo" may be reported. The others are ruled out for lying directly
// in the profile or at the root, for the name Descargas, for being under a dotted or hidden
// folder, or for being a link.
TEST_F(Candidatos, EmptyFolders) {
  auto c = std::make_shared<TablaFalsa>();
  const auto users = c->carpeta(5, "Users");
  const auto ana = c->carpeta(users, "Ana");
  c->carpeta(ana, "Nuevo");
  const auto proy = c->carpeta(ana, "Proyectos");
  c->carpeta(proy, "viejo");
  c->carpeta(proy, "Descargas");
  c->carpeta(c->carpeta(ana, ".cache"), "vacia");
  c->carpeta(c->carpeta(proy, "oculta", 0x2), "vacia");
  c->carpeta(5, "a");
  c->carpeta(proy, "enlace", 0x400);  // a junction the table cannot name: still never empty
  RegistroTabla enlace;
  enlace.numero = 9000;
  enlace.nombre = "simbolico";
  enlace.directorio = true;
  // 0x400 marks a reparse point and 0x10 a folder. With name_surrogate set the entry only points
  // somewhere else, so it must not even enter the tree, as the last loop checks.
  enlace.atributos = 0x410;
  enlace.name_surrogate = true;
  c->registro(proy, enlace);
  tabla("c:", c);
  const auto r = caminar({"C:\\"});
  EXPECT_EQ(r.empty_folders, std::vector<std::string>{"C:\\Users\\Ana\\Proyectos\\viejo"});
  for (const auto& n : r.arbol) EXPECT_NE(n.nombre, "simbolico");
}

// Three lists go just past their caps of 5,000, 40,000 and 300,000. Empty folders and pictures
// keep what was reached first, while the list of files from 1 MiB keeps the biggest.
TEST_F(Candidatos, CapsKeepTheFirstNReachedAndTheBiggestFiles) {
  auto c = std::make_shared<TablaFalsa>();
  const auto vac = c->carpeta(c->carpeta(5, "v"), "w");
  // One more than the cap. They sit under v\w because empty folders too close to the root are not
  // reported.
  for (int i = 0; i < 5001; ++i) c->carpeta(vac, "e" + std::to_string(i));
  const auto fotos = c->carpeta(5, "fotos");
  for (int i = 0; i < 40001; ++i) c->archivo(fotos, std::to_string(i) + ".png", 30720, AHORA);
  const auto mega = c->carpeta(5, "mega");
  for (int i = 0; i < 300001; ++i) c->archivo(mega, std::to_string(i) + ".bin", MiB, AHORA);
  c->archivo(mega, "ultimo-grande.bin", 11 * 1024 * MiB, AHORA);  // walked after the cap was reached
  tabla("c:", c);
  FindingOptions o;
  // Keeps the 300,001 files of 1 MiB out of the duplicate candidates, so this test is only about
  // the other lists.
  o.min_duplicate_bytes = 2 * MiB;
  const auto r = caminar({"C:\\"}, {}, {}, o);
  EXPECT_EQ(r.empty_folders.size(), 5000u);
  EXPECT_EQ(r.picture_files.size(), 40000u);
  // The last one kept is number 39,999, so it was the 40,001st picture that was dropped.
  EXPECT_EQ(r.picture_files.back().ruta, "C:\\fotos\\39999.png");
  // The list of files of 1 MiB keeps the biggest: a late big one pushes out a small one.
  EXPECT_EQ(r.files_over_1mib.size(), 300000u);
  const auto mb = rutas(como_entradas(r));
  EXPECT_EQ(mb.count("C:\\mega\\ultimo-grande.bin"), 1u);
  std::size_t chicos = 0;
  for (int i = 0; i < 300001; ++i) chicos += mb.count("C:\\mega\\" + std::to_string(i) + ".bin");
  // The big file takes one of the 300,000 places, which leaves 299,999 for the small ones.
  EXPECT_EQ(chicos, 299999u);
}

TEST_F(Candidatos, BigFileListCompactsAndKeepsTiesInOrder) {
  auto c = std::make_shared<TablaFalsa>();
  const auto g = c->carpeta(5, "g");
  // Sizes grow by one byte, so every file is bigger than all those before it and has to push its
  // way into a full list. The 300 that remain are numbers 601 to 900.
  for (int i = 0; i < 901; ++i) c->archivo(g, "f" + std::to_string(i), 20 * MiB + static_cast<std::uint64_t>(i), AHORA);
  const auto e = c->carpeta(5, "e");
  // All smaller than the files of the first folder, so none of them may end up in the list.
  for (int i = 0; i < 400; ++i) c->archivo(e, "t" + std::to_string(i), 10 * MiB, AHORA);
  tabla("c:", c);
  auto r = caminar({"C:\\"});
  ASSERT_EQ(r.grandes.size(), 300u);
  EXPECT_EQ(r.grandes.front().bytes, 20 * MiB + 900);
  EXPECT_EQ(r.grandes.back().bytes, 20 * MiB + 601);

  auto t = std::make_shared<TablaFalsa>();
  const auto h = t->carpeta(5, "h");
  // All the same size and more than fit. The first 300 reached must stay, in that order, so t0 is
  // first and t299 last.
  for (int i = 0; i < 400; ++i) t->archivo(h, "t" + std::to_string(i), 30 * MiB, AHORA);
  tabla("c:", t);
  r = caminar({"C:\\"});
  ASSERT_EQ(r.grandes.size(), 300u);
  EXPECT_EQ(r.grandes.front().ruta, "C:\\h\\t0");
  EXPECT_EQ(r.grandes.back().ruta, "C:\\h\\t299");
}

}  // namespace
}  // namespace escaneo
