// Folder growth between two snapshot files written by hand, and the reader's
// refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/comandos.h"
#include "libre/crecimiento.h"
#include "win/unidad_de_prueba.h"

namespace libre {
namespace {

// 1,048,576 bytes, so the 20 MiB limit tested below is 20,971,520.
constexpr std::uint64_t MIB = 1ull << 20;

// A data folder in a scratch tree where the snapshot of analysis N is datos/fotos/N.json. The
// member t must stay declared before datos, whose initializer uses it.
struct Fotos {
  prueba::UnidadDePrueba t;
  std::string datos = t.w("datos");
  Fotos() { std::filesystem::create_directories(t.h("datos/fotos")); }
  // Takes the text as it is, so that malformed files can be written too.
  void poner(std::uint64_t id, const std::string& texto) const {
    t.escribir("datos/fotos/" + std::to_string(id) + ".json", texto);
  }
  // Writes the object form of a snapshot, one {"ruta", "bytes"} per folder in the order given.
  // That order matters to the cases with repeated paths and ties.
  void poner(std::uint64_t id, const std::vector<std::pair<std::string, std::uint64_t>>& carpetas) const {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& [r, b] : carpetas) a.push_back({{"ruta", r}, {"bytes", b}});
    poner(id, a.dump());
  }
};

// Fills in what the choice of a baseline is tested on: id, date, roots and the cancelled flag. The
// two numbers of each root stay 0.
corrida::Registro reg(std::uint64_t id, std::uint64_t fecha, std::vector<std::string> raices, bool cancelado = false) {
  corrida::Registro r;
  r.id = id;
  r.fecha = fecha;
  r.cancelado = cancelado;
  for (auto& x : raices) r.raices.push_back({std::move(x), 0, 0});
  return r;
}

using Filas = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::int64_t>>;
// No growth and growth without changes both give an empty list here, so a caller that must tell
// them apart checks the optional first.
Filas filas(const std::optional<FolderGrowth>& g) {
  Filas out;
  if (g)
    for (const auto& f : g->cambios) out.emplace_back(f.ruta, f.antes, f.ahora, f.diferencia);
  return out;
}

struct CasoFilas {
  const char* nombre;
  std::vector<std::pair<std::string, std::uint64_t>> antes, ahora;
  Filas esperado;
};
// Lets GoogleTest show a failing case by its name.
std::ostream& operator<<(std::ostream& o, const CasoFilas& c) { return o << c.nombre; }

class Filas_ : public ::testing::TestWithParam<CasoFilas> {};

TEST_P(Filas_, EntreDosFotos) {
  const auto& c = GetParam();
  Fotos f;
  f.poner(1, c.antes);
  f.poner(2, c.ahora);
  // Records go newest first and share the root C:\, which makes analysis 1 the baseline of 2.
  const auto g = folder_growth(f.datos, {reg(2, 200, {"C:\\"}), reg(1, 100, {"C:\\"})}, 2);
  ASSERT_TRUE(g.has_value());
  // desde is the date of the baseline, 100, and not its id.
  EXPECT_EQ(g->desde, 100u);
  EXPECT_EQ(filas(g), c.esperado);
}

// A folder in both snapshots is listed from a change of 20 MiB either way: 1,000,000,000 to
// 1,020,971,520 counts, one byte less does not. A new or vanished folder needs 200 MiB and a known
// parent: C:\Otra\Dentro is left out because C:\Otra is in no snapshot, and C:\Ida\Hija because
// C:\Ida vanished too, so one loss is not told twice. Paths match whatever their case. Rows go by
// size of change regardless of sign; on a tie, folders of the new snapshot precede vanished ones,
// as C:\n does C:\c.
INSTANTIATE_TEST_SUITE_P(
    Casos, Filas_,
    ::testing::Values(CasoFilas{"crece 20 MiB si y 20 MiB menos 1 no",
                                {{"C:\\", 5'000'000'000},
                                 {"C:\\a", 1'000'000'000},
                                 {"C:\\b", 1'000'000'000},
                                 {"C:\\c", 1'020'971'520},
                                 {"C:\\d", 1'020'971'519}},
                                {{"C:\\", 5'000'000'000},
                                 {"C:\\a", 1'020'971'520},
                                 {"C:\\b", 1'020'971'519},
                                 {"C:\\c", 1'000'000'000},
                                 {"C:\\d", 1'000'000'000}},
                                {{"C:\\a", 1'000'000'000, 1'020'971'520, 20'971'520},
                                 {"C:\\c", 1'020'971'520, 1'000'000'000, -20'971'520}}},
                      // A new folder right below the drive root: its parent key "c:" meets "C:\".
                      CasoFilas{"nueva de 200 MiB bajo la raiz y bajo una carpeta",
                                {{"C:\\", 5'000'000'000}, {"C:\\Users", 1'000'000'000}},
                                {{"C:\\", 5'000'000'000},
                                 {"C:\\Users", 1'000'000'000},
                                 {"C:\\Nueva", 200 * MIB},
                                 {"C:\\Users\\Juegos", 200 * MIB - 1},
                                 {"C:\\Otra\\Dentro", 300 * MIB}},
                                {{"C:\\Nueva", 0, 200 * MIB, 200 * MIB}}},
                      CasoFilas{"desaparecida de 300 MiB con su padre presente",
                                {{"C:\\", 5'000'000'000},
                                 {"C:\\Users", 1'000'000'000},
                                 {"C:\\Users\\Viejo", 300 * MIB},
                                 {"C:\\Ida", 300 * MIB},
                                 {"C:\\Ida\\Hija", 250 * MIB},
                                 {"C:\\Users\\Chico", 200 * MIB - 1}},
                                {{"C:\\", 5'000'000'000}, {"C:\\Users", 1'000'000'000}},
                                {{"C:\\Users\\Viejo", 300 * MIB, 0, -300 * static_cast<std::int64_t>(MIB)},
                                 {"C:\\Ida", 300 * MIB, 0, -300 * static_cast<std::int64_t>(MIB)}}},
                      CasoFilas{"mayusculas distintas y la ruta de la foto nueva",
                                {{"C:\\", 5'000'000'000}, {"C:\\Users\\Ana\\Videos", 1'000'000'000}},
                                {{"C:\\", 5'000'000'000}, {"c:\\users\\ana\\videos", 2'000'000'000}},
                                {{"c:\\users\\ana\\videos", 1'000'000'000, 2'000'000'000, 1'000'000'000}}},
                      // The later of two entries of one path counts (100 MiB grew to 400 MiB, not 50 MiB).
                      CasoFilas{"ruta repetida: gana la ultima",
                                {{"C:\\", 5'000'000'000}, {"C:\\x", 100 * MIB}},
                                {{"C:\\", 5'000'000'000}, {"C:\\x", 50 * MIB}, {"C:\\X", 400 * MIB}},
                                {{"C:\\X", 100 * MIB, 400 * MIB, 300 * static_cast<std::int64_t>(MIB)}}},
                      CasoFilas{
                          "orden por tamano del cambio, empates en orden de hallazgo",
                          {{"C:\\", 5'000'000'000}, {"C:\\a", 100 * MIB}, {"C:\\b", 500 * MIB}, {"C:\\c", 300 * MIB}},
                          {{"C:\\", 5'000'000'000}, {"C:\\a", 130 * MIB}, {"C:\\b", 470 * MIB}, {"C:\\n", 300 * MIB}},
                          {{"C:\\n", 0, 300 * MIB, 300 * static_cast<std::int64_t>(MIB)},
                           {"C:\\c", 300 * MIB, 0, -300 * static_cast<std::int64_t>(MIB)},
                           {"C:\\a", 100 * MIB, 130 * MIB, 30 * static_cast<std::int64_t>(MIB)},
                           {"C:\\b", 500 * MIB, 470 * MIB, -30 * static_cast<std::int64_t>(MIB)}}}),
    [](const auto& info) { return "caso" + std::to_string(info.index); });

// Trailing separators are dropped before the last part is cut, and both slashes count: "a/b//"
// becomes "a/b" and then "a". A drive has no parent, with or without its backslash.
TEST(Crecimiento, ClaveDelPadre) {
  struct {
    const char* clave;
    const char* padre;
  } casos[] = {
      {"c:\\users\\ana", "c:\\users"}, {"c:\\users\\", "c:"}, {"c:\\", ""}, {"c:", ""}, {"a/b//", "a"}, {"", ""}};
  for (const auto& c : casos) EXPECT_EQ(parent_folder_key(c.clave), c.padre) << c.clave;
}

TEST(Crecimiento, QueAnalisisEsLaBase) {
  Fotos f;
  // Every valid snapshot holds both drives, so the choice of baseline can only come from the roots
  // in the records.
  const std::vector<std::pair<std::string, std::uint64_t>> foto = {{"D:\\", 1'000'000'000}, {"C:\\", 1'000'000'000}};
  // 1 and 2 have files but no record in the list below, so they can never be a baseline. That is
  // why 3 ends with none.
  for (std::uint64_t id : {1, 2, 3, 5, 6, 7}) f.poner(id, foto);
  // Well-formed JSON, but with fractional bytes, which the snapshot reader refuses.
  f.poner(4, "[{\"ruta\": \"C:\\\\\", \"bytes\": 1.5}]");
  const std::vector<corrida::Registro> lista = {
      reg(9, 900, {"C:\\"}),                                 // no snapshot of its own
      reg(8, 800, {"c:\\"}),         reg(7, 700, {"D:\\"}),  // other places
      reg(6, 600, {"C:\\"}, true),                           // cancelled
      reg(4, 400, {"C:\\"}),                                 // snapshot malformed
      reg(5, 500, {"C:\\", "D:\\"}),                         // a higher id than 4, listed after it: the walk is by list
      reg(3, 300, {"C:\\"}),
  };
  // Gives 8 its own snapshot, which leaves 9 as the one record without a file.
  f.poner(8, foto);
  struct {
    std::uint64_t id;
    // No value means that folder_growth gives no result: 9 has no snapshot, 3 has nothing earlier
    // in the list and 42 is not listed.
    std::optional<std::uint64_t> desde;
  } casos[] = {{8, 500}, {9, std::nullopt}, {3, std::nullopt}, {42, std::nullopt}, {7, 500}};
  // 8 (c:\) passes over 7 (D:\ alone), 6 (cancelled) and 4 (malformed) to
  // reach 5 (C:\ and D:\), which is also the baseline of 7.
  for (const auto& c : casos) {
    const auto g = folder_growth(f.datos, lista, c.id);
    EXPECT_EQ(g ? std::optional<std::uint64_t>(g->desde) : std::nullopt, c.desde) << c.id;
  }
}

TEST(Crecimiento, CuatrocientasFilasLasMayores) {
  Fotos f;
  std::vector<std::pair<std::string, std::uint64_t>> antes = {{"C:\\", 1}}, ahora = {{"C:\\", 1}};
  for (int i = 0; i < 450; ++i) {
    antes.emplace_back("C:\\d" + std::to_string(i), 1'000'000'000);
    // Growth runs from 21 MiB for d0 to 9450 MiB for d449, all above the 20 MiB limit, so only the
    // cap on rows can leave any out.
    ahora.emplace_back("C:\\d" + std::to_string(i), 1'000'000'000 + (i + 1) * 21 * MIB);
  }
  f.poner(1, antes);
  f.poner(2, ahora);
  const auto g = folder_growth(f.datos, {reg(2, 2, {"C:\\"}), reg(1, 1, {"C:\\"})}, 2);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->cambios.size(), 400u);
  EXPECT_EQ(g->cambios.front().ruta, "C:\\d449");
  // The last row kept is d50, which grew 51 * 21 = 1071 MiB; the 50 smallest, d0 to d49, are
  // dropped. Cutting before sorting would keep the wrong ones.
  EXPECT_EQ(g->cambios.back().ruta, "C:\\d50");
}

// A snapshot entry may be an object or a [path, bytes] pair. Extra keys in an object are ignored,
// but a pair must have exactly two values, and one bad entry refuses the whole file.
TEST(Crecimiento, LecturaDeFotos) {
  Fotos f;
  struct {
    const char* nombre;
    std::string texto;
    bool lee;
  } casos[] = {
      {"objetos con claves de mas", R"([{"ruta":"C:\\","bytes":5,"otra":1}])", true},
      {"pares", R"([["C:\\",5],["C:\\a",0]])", true},
      {"lista vacia", "[] \n", true},
      {"bytes negativos", R"([{"ruta":"C:\\","bytes":-5}])", false},
      {"bytes con decimales", R"([["C:\\",5.5]])", false},
      {"ruta no texto", R"([[5,5]])", false},
      {"falta bytes", R"([{"ruta":"C:\\"}])", false},
      {"par de tres", R"([["C:\\",5,1]])", false},
      {"texto detras", "[] x", false},
      {"marca de orden", "\xEF\xBB\xBF[]", false},
      {"UTF-8 invalido", "[[\"C:\\\\\xC3\", 5]]", false},
      {"no es lista", R"({"ruta":"C:\\","bytes":5})", false},
  };
  for (const auto& c : casos) {
    // Each case overwrites the same file, so a refusal must come from the text just written.
    f.poner(1, c.texto);
    EXPECT_EQ(read_drive_snapshots(f.datos, 1).has_value(), c.lee) << c.nombre;
  }
  // No file was written for id 2: a missing snapshot reads as no value, the same as a malformed
  // one.
  EXPECT_FALSE(read_drive_snapshots(f.datos, 2).has_value());
  // A valid list padded with blanks one byte past 64 MiB is not read at all.
  std::string texto = "[]";
  // resize keeps the "[]" and adds blanks after it. Trailing blanks were accepted in the empty
  // list case above, so only the size can explain the refusal.
  texto.resize(LECTURA_MAXIMA + 1, ' ');
  f.poner(1, texto);
  EXPECT_FALSE(read_drive_snapshots(f.datos, 1).has_value());
}

TEST(Crecimiento, ElIdQueRechazaLaCapa) {
  // The command layer refuses these before the body runs; 7 reaches it.
  const auto* c = comandos::buscar("crecimiento");
  // Stops here if the command is not registered, because c is dereferenced below.
  ASSERT_NE(c, nullptr);
  for (const auto& args : {nlohmann::json{{"id", -1}}, nlohmann::json{{"id", 1.5}}, nlohmann::json{{"id", "7"}},
                           nlohmann::json::object(), nlohmann::json{{"id", nullptr}}})
    EXPECT_TRUE(std::holds_alternative<comandos::ErrorArgumento>(comandos::leer_argumentos(*c, args))) << args.dump();
  auto bien = comandos::leer_argumentos(*c, {{"id", 7}});
  // Must be an ASSERT, since std::get throws if the variant holds the other type.
  ASSERT_TRUE(std::holds_alternative<comandos::Argumentos>(bien));
  EXPECT_EQ(std::get<comandos::Argumentos>(bien).u64("id"), 7u);
}

TEST(Crecimiento, FormaDeLaRespuesta) {
  // Without a baseline the answer keeps both keys, with null and an empty list, so its shape does
  // not change.
  EXPECT_EQ(growth_json(std::nullopt).dump(), R"({"desde":null,"cambios":[]})");
  // diferencia is signed, ahora minus antes: 0 - 5 gives -5. Comparing the dumped text also fixes
  // the order of the keys.
  EXPECT_EQ(growth_json(FolderGrowth{7, {{"C:\\a", 5, 0, -5}}}).dump(),
            R"({"desde":7,"cambios":[{"ruta":"C:\\a","antes":5,"ahora":0,"diferencia":-5}]})");
}

}  // namespace
}  // namespace libre
