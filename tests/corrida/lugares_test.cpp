// The walk of known places: wildcards, the user-folder guard on temporary
// places, roots and exclusions, the 10 MiB floor, ages, stopping, tables.
#include <gtest/gtest.h>

#include "fixtures/textos_regla.h"
#include "corrida/lugares.h"
#include "corrida/mundo.h"
#include "escaneo/carpetas_usuario.h"

namespace corrida {
namespace {

// The fixture tests build folders on drive Q: or a fake volume table, describe them with rule()
// and hand them to walk(), which packs the fixture's roots, tables, record and the real current
// time into the walker's input. Results come back two ways: places and items in the returned
// value, and counters and lists in progreso, which outlive a single walk. The disk is measured
// while tablas is empty; an entry under "q:" makes the table the source. The last test checks the
// string helpers alone, without the fixture.
constexpr std::uint64_t MIB = 1'048'576;

escaneo::ReglaUbicacion rule(std::string id, std::vector<std::string> rutas, std::string modo = "total",
                             std::uint64_t dias = 0, std::uint64_t bytes_min = 0) {
  return {id, std::move(rutas), std::move(modo), dias, bytes_min, {}, ::prueba::textos_regla("Título " + id, "seguro")};
}

class Lugares : public prueba::Mundo {
 protected:
  void SetUp() override {
    // The base goes first: it creates raiz and maps it as Q:, and ventana() below needs that map
    // to turn a host path into its Windows form.
    prueba::Mundo::SetUp();
    progreso = escaneo::new_progress_record(1, 0, 0);
    raices = {folder_key(ventana(raiz))};
    win::SetEnvironmentVariableW("PERFIL_PRUEBA", ventana(raiz / "home"));
  }
  PlaceRuleResult walk(const escaneo::ReglaUbicacion& r, std::vector<std::string> excluidas = {}) {
    PlacesInput e{reglas_vacias, *progreso, raices, excluidas, tablas, lib_ahora()};
    return walk_folder_findings(e, r);
  }
  static std::uint64_t lib_ahora() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  }
  std::vector<escaneo::ReglaUbicacion> reglas_vacias;
  std::shared_ptr<escaneo::ProgressRecord> progreso;
  std::vector<std::string> raices;
  std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>> tablas;
};

TEST_F(Lugares, WildcardFindsEachProfilesCache) {
  const auto ud = raiz / "home/.local/share/Google/Chrome/User Data";
  archivo(ud / "Default/Cache/a", 3 * MIB);
  archivo(ud / "Profile 1/Cache/b", 4 * MIB);
  archivo(ud / "Sin cache/otra/c", 5 * MIB);
  // The star stands for one folder level. Default and Profile 1 have a Cache directly below them;
  // "Sin cache" has none, so its 5 MiB stay out and the sum is 3 + 4 = 7 MiB.
  auto r = walk(rule("chrome", {"%PERFIL_PRUEBA%\\.local\\share\\Google\\Chrome\\User Data\\*\\Cache"}));
  std::vector<std::string> esperado{folder_key(ventana(ud / "Default/Cache")),
                                    folder_key(ventana(ud / "Profile 1/Cache"))};
  std::sort(r.places.begin(), r.places.end());
  EXPECT_EQ(r.places, esperado);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].bytes + r.items[1].bytes, 7 * MIB);
  // The counter goes up once for the rule, not once for each of the two folders it matched.
  EXPECT_EQ(progreso->places_done.load(), 1u);
  EXPECT_TRUE(progreso->places_running.copy().empty());
}

TEST_F(Lugares, TemporaryFolderHoldingUserFoldersOrADriveRootIsRefused) {
  archivo(raiz / "home/basura/x", 20 * MIB);
  archivo(raiz / "tmp/y", 20 * MIB);
  // Every candidate holds at least 20 MiB, so a refusal cannot come from the 10 MiB floor; only
  // what the folder is decides.
  const std::vector<std::pair<std::string, bool>> casos{
      {ventana(raiz / "home"), false},  // holds the Desktop and the profile
      {"Q:\\", false},                  // a drive root
      {ventana(raiz / "tmp"), true}};
  for (const auto& [temp, medido] : casos) {
    win::SetEnvironmentVariableW("TEMP", temp);
    auto r = walk(rule("temp", {"%TEMP%"}));
    EXPECT_EQ(!r.places.empty(), medido) << temp;
  }
  // The same folder named without %TEMP% is not a temporary path.
  EXPECT_FALSE(walk(rule("perfil", {ventana(raiz / "home/basura")})).places.empty());
}

TEST_F(Lugares, UnexpandablePathsAreSkippedOthersStillRun) {
  archivo(raiz / "cache/a", MIB);
  // The first path names an unset variable and the second never closes its percent sign, so
  // neither expands. The third still gives a place, although its 1 MiB is under the floor: the
  // floor limits findings, not places.
  auto r = walk(rule("x", {"%NO_EXISTE_QV%\\a", "%PERFIL_PRUEBA", ventana(raiz / "cache")}));
  EXPECT_EQ(r.places, std::vector<std::string>{folder_key(ventana(raiz / "cache"))});
}

TEST_F(Lugares, OnlyInsideRootsAndOutsideExclusions) {
  archivo(raiz / "cache/a", MIB);
  raices = {"q:\\otra\\"};
  EXPECT_TRUE(walk(rule("x", {ventana(raiz / "cache")})).places.empty());
  raices = {folder_key(ventana(raiz))};
  // The exclusion is the place itself, not a parent, and that is enough to drop it. The walk after
  // it, same rule and roots but no exclusion, shows that the folder is otherwise accepted.
  EXPECT_TRUE(walk(rule("x", {ventana(raiz / "cache")}), {folder_key(ventana(raiz / "cache"))}).places.empty());
  EXPECT_FALSE(walk(rule("x", {ventana(raiz / "cache")})).places.empty());
}

TEST_F(Lugares, TenMiBFloorAndTheRulesMinimum) {
  archivo(raiz / "nueve/a", 9 * MIB);
  archivo(raiz / "doce/a", 12 * MIB);
  walk(rule("nueve", {ventana(raiz / "nueve")}));
  walk(rule("doce", {ventana(raiz / "doce")}));
  // Same 12 MiB folder, but the rule asks for 20 MiB, so it leaves no finding. With 9 MiB failing
  // the general floor, only "doce" remains from the three walks, which share one record.
  walk(rule("doce_alto", {ventana(raiz / "doce")}, "total", 0, 20 * MIB));
  auto f = progreso->place_findings.copy();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].id, "doce");
  EXPECT_EQ(f[0].bytes, 12 * MIB);
  EXPECT_EQ(f[0].cantidad, 1u);
}

TEST_F(Lugares, StopNamesTheRuleUnlessCancelled) {
  archivo(raiz / "c/a", MIB);
  progreso->places_stop = true;
  auto r = walk(rule("c", {ventana(raiz / "c")}));
  EXPECT_TRUE(r.items.empty());
  // The list carries the rule's title, which rule() builds from the id, and not the id itself.
  EXPECT_EQ(progreso->places_unmeasured.copy(), std::vector<std::string>{"Título c"});
  // A new record is needed here: the old one still has places_stop set and the title from the
  // first walk in its list, and either would hide what cancelling does.
  progreso = escaneo::new_progress_record(1, 0, 0);
  progreso->cancel_requested = true;
  walk(rule("c", {ventana(raiz / "c")}));
  EXPECT_TRUE(progreso->places_unmeasured.copy().empty());
}

// A table whose names differ in letter case from the path.
class Tabla : public escaneo::TablaVolumen {
 public:
  // A record with no entry leaves out untouched instead of clearing it; a folder without children
  // needs no entry in h.
  void hijos(std::uint64_t r, std::vector<escaneo::RegistroTabla>& out) const override {
    if (auto it = h.find(r); it != h.end()) out = it->second;
  }
  // Keyed by the record number of the parent folder; a child that is a folder is followed by
  // looking up its own number.
  std::map<std::uint64_t, std::vector<escaneo::RegistroTabla>> h;
};

TEST_F(Lugares, MeasuredFromTheTableIgnoringCase) {
  archivo(raiz / u8"Cachés/x", 1);  // (UTF-8 on both systems) on disk too, so the place exists; the table must win
  auto t = std::make_shared<Tabla>();
  const auto nombre = raiz.filename().string();
  // The world is drive Q: itself: its root is record 5.
  t->h[5] = {{20, "CACHÉS", 0, 0x10, 0, 0, true, false, false}};
  t->h[20] = {{21, "a", 11 * MIB, 0, 100, 200, false, false, false},
              {22, "enlace", 5 * MIB, 0, 0, 0, false, true, false},
              {23, "sub", 0, 0x10, 0, 0, true, false, false}};
  t->h[23] = {{24, "b", MIB, 0, 300, 50, false, false, false}};
  tablas["q:"] = t;
  auto r = walk(rule("t", {"Q:\\Cachés"}));
  ASSERT_EQ(r.items.size(), 1u);
  // 11 MiB from record 21 plus 1 MiB from record 24, one level down. Record 22 has the second flag
  // set and its 5 MiB are left out; the single byte on disk plays no part.
  EXPECT_EQ(r.items[0].bytes, 12 * MIB);
  // The newest change time in the whole tree, here from the nested record 24. The 200 of record 21
  // is in the creation column, so mixing up the two columns would not give 300.
  EXPECT_EQ(r.items[0].modificado, 300u);
  auto c = walk(rule("t", {"Q:\\Cachés\\"}, "contenido"));
  ASSERT_EQ(c.items.size(), 2u);
  // The item path keeps the spelling of the rule, "Cachés", and not the table's "CACHÉS". The
  // closing backslash in the rule does not get doubled.
  EXPECT_EQ(c.items[0].ruta, "Q:\\Cachés\\a");
  EXPECT_EQ(c.items[1].nota, "1 archivos");
  (void)nombre;
}

// Creation times cannot be set on disk, so ages are tested from a table.
TEST_F(Lugares, ContentModeWithAges) {
  fs::create_directories(raiz / "logs");
  // One "now" for the table and the checks: a second may tick between them.
  const auto ahora = lib_ahora();
  // A negative n works through unsigned wraparound: dia(-2) comes out as ahora + 172,800, two days
  // in the future.
  const auto dia = [ahora](int n) { return ahora - static_cast<std::uint64_t>(n) * 86'400; };
  auto t = std::make_shared<Tabla>();
  t->h[5] = {{30, "logs", 0, 0x10, 0, 0, true, false, false}};
  t->h[30] = {{31, "reciente", 0, 0x10, 0, 0, true, false, false},
              {32, "vieja", 0, 0x10, 0, 0, true, false, false},
              {33, "suelto.log", MIB, 0, dia(30), dia(31), false, false, false},
              {34, "futuro.log", MIB, 0, dia(-2), dia(40), false, false, false}};
  t->h[31] = {{35, "a", 2 * MIB, 0, dia(3), dia(20), false, false, false}};
  t->h[32] = {{36, "a", 3 * MIB, 0, dia(8), dia(20), false, false, false},
              {37, "b", MIB, 0, dia(9), dia(20), false, false, false}};
  tablas["q:"] = t;
  // With a limit of 7 days a folder is as old as its newest file: "reciente" has one changed 3
  // days ago and is dropped, "vieja" has 8 and 9 days and stays. "futuro.log" was created 40 days
  // ago, but its change time lies ahead of now, so it does not count as old.
  auto r = walk(rule("logs", {"Q:\\logs"}, "contenido", 7));
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].ruta, "Q:\\logs\\vieja");
  EXPECT_EQ(r.items[0].bytes, 4 * MIB);
  EXPECT_EQ(r.items[0].modificado, dia(8));
  EXPECT_EQ(r.items[0].nota, "2 archivos");
  EXPECT_EQ(r.items[1].ruta, "Q:\\logs\\suelto.log");
  // Only folders get the file count as a note; a loose file has none.
  EXPECT_EQ(r.items[1].nota, std::nullopt);
}

TEST_F(Lugares, ContentModeOnDisk) {
  archivo(raiz / "logs/dentro/a", 2 * MIB);
  archivo(raiz / "logs/dentro/b/c", MIB);
  archivo(raiz / "logs/suelto.log", MIB);
  fs::create_directory_symlink(raiz / "logs/dentro", raiz / "logs/enlace");
  auto r = walk(rule("logs", {ventana(raiz / "logs")}, "contenido"));
  // Sorted by path because the order in which a directory is listed is not fixed.
  std::sort(r.items.begin(), r.items.end(), [](auto& a, auto& b) { return a.ruta < b.ruta; });
  // Following the link would add "enlace" as a third item and count the 3 MiB of "dentro" twice.
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].ruta, ventana(raiz / "logs/dentro"));
  EXPECT_EQ(r.items[0].bytes, 3 * MIB);
  EXPECT_EQ(r.items[0].nota, "2 archivos");
  EXPECT_EQ(r.items[1].ruta, ventana(raiz / "logs/suelto.log"));
}

// The tree of ContentModeOnDisk read from a table, with a junction and a
// file symbolic link: the same two items, links neither followed nor counted.
TEST_F(Lugares, ContentModeFromTheTableSkipsLinksAsOnDisk) {
  fs::create_directories(raiz / "logs");
  auto t = std::make_shared<Tabla>();
  t->h[5] = {{40, "logs", 0, 0x10, 0, 0, true, false, false}};
  t->h[40] = {{41, "dentro", 0, 0x10, 0, 0, true, false, false},
              {42, "suelto.log", MIB, 0x20, 0, 0, false, false, false},
              {43, "enlace", 0, 0x410, 0, 0, true, false, true},
              {44, "atajo.log", 0, 0x420, 0, 0, false, false, true}};
  // "otro" is a link inside a folder being measured. Counting it would turn the note into "3
  // archivos" while the bytes stayed the same, so the note is what proves it was skipped.
  t->h[41] = {{45, "a", 2 * MIB, 0x20, 0, 0, false, false, false},
              {46, "b", 0, 0x10, 0, 0, true, false, false},
              {47, "otro", 0, 0x420, 0, 0, false, false, true}};
  t->h[46] = {{48, "c", MIB, 0x20, 0, 0, false, false, false}};
  t->h[43] = t->h[41];  // what the junction would lead to, were it followed
  tablas["q:"] = t;
  auto r = walk(rule("logs", {"Q:\\logs"}, "contenido"));
  std::sort(r.items.begin(), r.items.end(), [](auto& a, auto& b) { return a.ruta < b.ruta; });
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].ruta, "Q:\\logs\\dentro");
  EXPECT_EQ(r.items[0].bytes, 3 * MIB);
  EXPECT_EQ(r.items[0].nota, "2 archivos");
  EXPECT_EQ(r.items[1].ruta, "Q:\\logs\\suelto.log");
}

TEST(PlaceKeys, Table) {
  EXPECT_EQ(folder_key("C:\\Users\\ANA\\\\"), "c:\\users\\ana\\");
  EXPECT_EQ(folder_key(""), "\\");
  EXPECT_TRUE(lies_under_any("C:\\A\\b", {"c:\\a\\"}));
  EXPECT_TRUE(lies_under_any("C:\\A", {"c:\\a\\"}));
  // The closing backslash in a key prevents this false match: "c:\ab\" does not begin with
  // "c:\a\", though the bare names share a prefix.
  EXPECT_FALSE(lies_under_any("C:\\AB", {"c:\\a\\"}));
  win::SetEnvironmentVariableW("QV_X", "uno");
  win::SetEnvironmentVariableW("QV_VACIA", "");
  EXPECT_EQ(expand_env_placeholders("a%QV_X%b%QV_X%"), "aunobuno");
  EXPECT_EQ(expand_env_placeholders("sin"), "sin");
  EXPECT_EQ(expand_env_placeholders("%QV_X"), std::nullopt);
  // A variable that is set but empty fails like a missing one; otherwise "%X%\a" would shrink to
  // "\a", a different folder.
  EXPECT_EQ(expand_env_placeholders("%QV_VACIA%"), std::nullopt);
  EXPECT_EQ(expand_env_placeholders("%QV_NO_HAY%"), std::nullopt);
}

}  // namespace
}  // namespace corrida
