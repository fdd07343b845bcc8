/*
 * Checks how driver packages are read from INF text, which old ones may be removed, and when they
 * become a finding. The first tests work on plain values: text decoding, token expansion, the
 * choice among packages and their description. The fixture then builds a small Windows folder and
 * a registry file on a test unit and runs the scan over them. A package takes part in the scan
 * once an INF with the same contents is published under an oem name, and the device keys tell
 * which of those are in use. After changing the key tree a test has to save it again before
 * scanning.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "drivers/drivers.h"
#include "drivers/inf.h"
#include "hallazgos/entrada.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes the FF FE mark and then two bytes for each character, so "A" becomes 41 00. That is right
// only for ASCII input. The braces build a string of exactly two characters, which keeps the zero
// byte.
std::string utf16le(const std::string& ascii) {
  std::string r = "\xFF\xFE";
  for (char c : ascii) r += std::string{c, '\0'};
  return r;
}

// Every row goes through decoding, parsing and value lookup in turn, so a failure can come from
// any of the three. Section and key names match in any case.
TEST(Inf, SectionsValuesAndTokens) {
  // Holds the usual traps together: a quoted value, a token defined in a later section, a comment
  // after a value, and a date joined to a version by a comma.
  const std::string base =
      "[Version]\r\nSignature = \"$WINDOWS NT$\"\r\nProvider=%Mfg%\r\nClass = Display ; the class\r\n"
      "DriverVer=03/04/2021,1.2.3\r\n[Strings]\r\nMfg = \"Acme Inc.\"\r\n";
  struct Caso {
    const char* que;
    std::string bytes;
    std::string proveedor, clase, driverver;
  };
  // Some results are less obvious. With an odd length the lone last byte is dropped. A semicolon
  // starts a comment even between quotes, so "Acme; Ltd" gives Acme. A token is expanded once, so
  // one that names itself ends there instead of looping. Of a repeated key the last value stays. A
  // broken UTF-8 byte becomes the replacement character, and the "(" after it survives.
  const Caso casos[] = {
      {"utf-8", base, "Acme Inc.", "Display", "03/04/2021,1.2.3"},
      {"utf-8 con marca", "\xEF\xBB\xBF" + base, "Acme Inc.", "Display", "03/04/2021,1.2.3"},
      {"utf-16 con marca", utf16le(base), "Acme Inc.", "Display", "03/04/2021,1.2.3"},
      {"utf-16 de largo impar", utf16le(base) + "x", "Acme Inc.", "Display", "03/04/2021,1.2.3"},
      {"token sólo en una sección localizada", "[version]\nprovider=%Mfg%\n[Strings.0409]\nMfg=Acme\n", "%Mfg%", "",
       ""},
      {"punto y coma entre comillas", "[Version]\nProvider=\"Acme; Ltd\"\n", "Acme", "", ""},
      {"comillas sin cerrar", "[Version]\nProvider=\"Acme Ltd\nClass=\"\"\n", "Acme Ltd", "", ""},
      {"token que se nombra a sí mismo", "[Version]\nProvider=%Mfg%\n[Strings]\nMfg=\"%Mfg%\"\n", "%Mfg%", "", ""},
      {"clave repetida", "[VERSION]\nClass=A\nclass=B\n", "", "B", ""},
      {"fuera de sección", "Provider=Nadie\n[Otra]\nClass=X\n", "", "", ""},
      {"línea enorme", "[Version]\nProvider=" + std::string(1 << 20, 'a') + "\nClass=Net\n", std::string(1 << 20, 'a'),
       "Net", ""},
      {"UTF-8 inválido", "[Version]\nProvider=A\xC3(\n", "A\xEF\xBF\xBD(", "", ""},
      {"vacío", "", "", "", ""},
  };
  for (const auto& c : casos) {
    const auto inf = drivers::parse_inf(drivers::decode_inf_text(c.bytes));
    const auto v = [&](const char* k) {
      // Parsed keys are stored in lower case, so the lookups use lower case too. A missing key is
      // treated as an empty value.
      const auto it = inf.version.find(k);
      return drivers::inf_string_value(inf.strings, it == inf.version.end() ? "" : it->second);
    };
    EXPECT_EQ(v("provider"), c.proveedor) << c.que;
    EXPECT_EQ(v("class"), c.clase) << c.que;
    EXPECT_EQ(v("driverver"), c.driverver) << c.que;
  }
}

// A token is replaced only when it is the whole value once the spaces around it are removed. "Acme
// %mfg%" therefore stays as written, and an unknown token comes back with its percent signs. A
// token defined as empty does give an empty text.
TEST(Inf, StringValues) {
  const drivers::MapaInf s = {{"mfg", "Acme"}, {"x", ""}};
  const std::pair<const char*, const char*> casos[] = {
      {"%MFG%", "Acme"}, {"  %mfg%  ", "Acme"},        {"%x%", ""}, {"%otro%", "%otro%"}, {"%%", "%%"},
      {"%", "%"},        {"Acme %mfg%", "Acme %mfg%"}, {"", ""}};
  for (const auto& [valor, r] : casos) EXPECT_EQ(drivers::inf_string_value(s, valor), r) << valor;
}

drivers::DriverPackage paquete(std::string inf, std::string proveedor, std::uint32_t anio, std::uint32_t mes,
                               std::uint32_t dia, std::vector<std::uint32_t> version = {}, bool en_uso = false,
                               std::string clase = "Display") {
  drivers::DriverPackage p;
  p.inf = std::move(inf);
  p.proveedor = std::move(proveedor);
  p.anio = anio;
  p.mes = mes;
  p.dia = dia;
  p.version = std::move(version);
  p.en_uso = en_uso;
  p.clase = std::move(clase);
  // The folder doubles as a label for the expected results: name, year, number of version parts
  // and a mark when in use. A package of 2023 without a version becomes "gpu.inf_2023_0".
  p.carpeta = p.inf + "_" + std::to_string(anio) + "_" + std::to_string(p.version.size()) + (p.en_uso ? "_uso" : "");
  return p;
}

std::vector<std::string> carpetas(std::vector<drivers::DriverPackage> v) {
  std::vector<std::string> r;
  for (const auto& p : v) r.push_back(p.carpeta);
  // Sorted so that the comparison does not depend on the order in which packages are returned.
  std::sort(r.begin(), r.end());
  return r;
}

// Packages form groups by INF name and provider, ignoring case, and the newest of each group
// stays. Date decides first and version breaks a tie, where {1, 2, 0} counts as newer than {1, 2}.
// An older package is still kept when it is in use, has no date, belongs to a printer class, or
// has one of the printer INF names listed here.
TEST(Drivers, WhichPackagesMayGo) {
  const std::vector<drivers::DriverPackage> lista = {
      paquete("gpu.inf", "Acme", 2024, 3, 14),
      paquete("gpu.inf", "ACME", 2023, 1, 10),  // one group
      paquete("gpu.inf", "Otro", 2020, 1, 1),   // alone in its group
      paquete("ver.inf", "A", 2024, 1, 1, {31, 0, 15, 5176}),
      paquete("ver.inf", "A", 2024, 1, 1, {31, 0, 15, 5186}),
      paquete("pre.inf", "A", 2024, 1, 1, {1, 2, 0}),
      paquete("pre.inf", "A", 2024, 1, 1, {1, 2}),
      paquete("uso.inf", "A", 2024, 1, 1),
      paquete("uso.inf", "A", 2023, 1, 1, {}, true),
      paquete("sinfecha.inf", "A", 2024, 1, 1),
      paquete("sinfecha.inf", "A", 0, 0, 0),
      paquete("imp.inf", "A", 2024, 1, 1, {}, false, "PRINTER"),
      paquete("imp.inf", "A", 2023, 1, 1, {}, false, "Printer"),
      paquete("cola.inf", "A", 2024, 1, 1, {}, false, "printqueue"),
      paquete("cola.inf", "A", 2023, 1, 1, {}, false, "PrintQueue"),
      paquete("ntprint.inf", "A", 2024, 1, 1),
      paquete("ntprint.inf", "A", 2023, 1, 1),
      paquete("prnhp.inf", "A", 2024, 1, 1),
      paquete("prnhp.inf", "A", 2023, 1, 1),
      // Equal date and version: the one listed first counts as newer.
      paquete("igual.inf", "A", 2022, 2, 2, {1}),
      paquete("igual.inf", "A", 2022, 2, 2, {1}),
  };
  auto l = lista;
  // The last two packages are equal and would share a label. Renaming the second shows which one
  // is chosen for removal.
  l.back().carpeta = "igual-segunda";
  EXPECT_EQ(carpetas(drivers::pick_removable_drivers(l)),
            (std::vector<std::string>{"gpu.inf_2023_0", "igual-segunda", "pre.inf_2024_2", "ver.inf_2024_4"}));
}

TEST(Drivers, Description) {
  auto p = paquete("acme.inf", "Acme", 2021, 3, 4, {1, 2, 3});
  EXPECT_EQ(drivers::describe_driver(p), "Acme · acme.inf · 04/03/21 · 1.2.3");
  // With no provider the INF name takes its place, so it appears twice, and an empty version drops
  // its part along with the separator. The year 2009 has to keep its zero, as "09".
  p.version.clear();
  p.proveedor.clear();
  p.anio = 2009;
  EXPECT_EQ(drivers::describe_driver(p), "acme.inf · acme.inf · 04/03/09");
}

// T:\Windows with its INF folder, driver store and device class keys.
class Almacen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables must be set before any scan, as they send it to the test unit and to the
    // registry file written there.
    win::SetEnvironmentVariableW("SystemRoot", t.w("Windows"));
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    fs::create_directories(t.h("Windows/INF"));
    fs::create_directories(t.h("Windows/System32/DriverStore/FileRepository"));
    // Three subkeys with different roles: 0000 is a device that uses OEM11.inf, written in
    // capitals on purpose; 0001 is a device without an InfPath; Properties refuses access, as a
    // subkey that is not a device may do.
    clases = {{"{4d36e968}",
               {{"claves",
                 {{"0000", {{"valores", {{"InfPath", {{"tipo", "REG_SZ"}, {"dato", "OEM11.inf"}}}}}}},
                  {"0001", json::object()},
                  {"Properties", {{"denegado", true}}}}}}}};
    guardar();
  }
  // Writes the whole registry file again from `clases`, each key nested under the "claves" of its
  // parent. The stream is a temporary, so it is closed, and the data written out, before the next
  // statement runs.
  void guardar() {
    json r;
    r["HKEY_LOCAL_MACHINE"]["claves"]["SYSTEM"]["claves"]["CurrentControlSet"]["claves"]["Control"]["claves"]["Class"]
     ["claves"] = clases;
    std::ofstream(t.h("registro.json")) << r.dump();
  }
  // A package folder with its INF and one sparse file; `oem` publishes it.
  void paquete(const std::string& carpeta, const std::string& inf, const std::string& driverver, const std::string& oem,
               std::uint64_t bytes, const std::string& proveedor = "%Mfg%") {
    // The folder name in the last comment makes every INF differ in its bytes. Two versions of
    // gpu.inf can then be told apart, and a published copy equals just one of them.
    const std::string texto = "[Version]\r\nProvider=" + proveedor + "\r\nClass=Display\r\n" +
                              (driverver.empty() ? "" : "DriverVer=" + driverver + "\r\n") +
                              "[Strings]\r\nMfg=\"Acme Inc.\"\r\n; " + carpeta + "\r\n";
    const std::string dir = t.h("Windows/System32/DriverStore/FileRepository/" + carpeta);
    fs::create_directories(dir);
    std::ofstream(dir + "/" + inf, std::ios::binary) << utf16le(texto);
    if (!oem.empty()) std::ofstream(t.h("Windows/INF/" + oem), std::ios::binary) << utf16le(texto);
    const std::string datos = dir + "/datos.bin";
    // Creates the empty file that resize_file needs. The braces matter: with parentheses the line
    // would declare a variable named datos instead of opening the path.
    std::ofstream{datos};
    // `bytes` is the size of the whole folder, so the INF's share is taken off. It has to be at
    // least the size of the INF, because the subtraction is unsigned and would wrap around.
    fs::resize_file(datos, bytes - fs::file_size(dir + "/" + inf));
  }
  prueba::UnidadDePrueba t;
  json clases;
};

TEST_F(Almacen, ScanReadsPublishedPackages) {
  paquete("gpu.inf_amd64_nuevo", "gpu.inf", "03/14/2024,31.0.15.5186", "oem10.inf", 700'000'000);
  paquete("GPU.inf_amd64_viejo", "gpu.inf", "01/10/2023,31.0.15.5176", "oem11.INF", 650'000'000);
  // The package is still listed, but two numbers are not a full date, so its date reads as zeros
  // and its version as empty.
  paquete("red.inf_amd64_x", "red.inf", " 1/2 ", "oem7.inf", 1000);          // a date of two numbers
  paquete("otro.inf_amd64_x", "otro.inf", "1/2/3", "oem1234567.inf", 1000);  // not an oem name of 1 to 6 digits
  paquete("sin.inf_amd64_x", "sin.inf", "", "", 1000);                       // never published
  auto l = drivers::scan_driver_store();
  // Capitals sort before small letters, so index 0 is the old GPU package, 1 the new one and 2 the
  // network one.
  std::sort(l.begin(), l.end(), [](const auto& a, const auto& b) { return a.carpeta < b.carpeta; });
  // Stops here on a wrong count, since the lines below index the list directly.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(std::tie(l[2].anio, l[2].mes, l[2].dia), std::make_tuple(0u, 0u, 0u));
  EXPECT_TRUE(l[2].version.empty());
  EXPECT_EQ(l[2].publicado, "oem7.inf");
  EXPECT_EQ(l[0].carpeta, t.w("Windows\\System32\\DriverStore\\FileRepository\\GPU.inf_amd64_viejo"));
  // The published name comes back in lower case although the file on disk is oem11.INF.
  EXPECT_EQ(l[0].publicado, "oem11.inf");
  EXPECT_EQ(l[0].inf, "gpu.inf");
  // Found through the device key that says OEM11.inf, so this match ignores case as well.
  EXPECT_TRUE(l[0].en_uso);
  EXPECT_EQ(l[1].publicado, "oem10.inf");
  EXPECT_FALSE(l[1].en_uso);
  EXPECT_EQ(l[1].proveedor, "Acme Inc.");
  EXPECT_EQ(l[1].clase, "Display");
  EXPECT_EQ(std::tie(l[1].anio, l[1].mes, l[1].dia), std::make_tuple(2024u, 3u, 14u));
  EXPECT_EQ(l[1].version, (std::vector<std::uint32_t>{31, 0, 15, 5186}));
}

// Two limits are tested at the byte: a package counts from 5 MiB, and the finding appears from 100
// MiB in total. The sizes are chosen so that the first run stops one byte short.
TEST_F(Almacen, FindingBoundaries) {
  // A class without devices, so no package is in use and the older one of each pair can be
  // offered.
  clases = {{"{x}", {{"claves", json::object()}}}};
  guardar();
  prueba::Entrada e;
  const auto correr = [&] {
    // A new work object for each run, so findings from the first call do not add up with the
    // second.
    hallazgos::Trabajo tr;
    drivers::old_drivers_step(e.input(), tr);
    return tr.hallazgos;
  };
  paquete("a.inf_1", "a.inf", "01/01/2024", "oem1.inf", 1000);
  // Together with the 5,242,880 bytes of b.inf_2 this makes 104,857,599, one byte under 100 MiB.
  // If c.inf_2 were counted too, the total would pass the limit.
  paquete("a.inf_2", "a.inf", "01/01/2023", "oem2.inf", 99'614'719);
  paquete("b.inf_1", "b.inf", "01/01/2024", "oem3.inf", 1000);
  paquete("b.inf_2", "b.inf", "01/01/2023", "oem4.inf", 5'242'880);
  paquete("c.inf_1", "c.inf", "01/01/2024", "oem5.inf", 1000);
  paquete("c.inf_2", "c.inf", "01/01/2023", "oem6.inf", 5'242'879);  // under 5 MiB: left out
  EXPECT_TRUE(correr().empty());                                     // 104,857,599 bytes
  // One byte more brings the sum to exactly 104,857,600, which is enough for the finding.
  fs::resize_file(t.h("Windows/System32/DriverStore/FileRepository/a.inf_2/datos.bin"),
                  fs::file_size(t.h("Windows/System32/DriverStore/FileRepository/a.inf_2/datos.bin")) + 1);
  const auto h = correr();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].regla, "drivers_viejos");
  EXPECT_EQ(h[0].accion, "drivers");
  EXPECT_EQ(h[0].bytes, 104'857'600u);
  ASSERT_EQ(h[0].items.size(), 2u);
  EXPECT_EQ(h[0].items[0].ruta, t.w("Windows\\System32\\DriverStore\\FileRepository\\a.inf_2"));
  EXPECT_EQ(h[0].items[0].que_es, "Acme Inc. · a.inf · 01/01/23");
  EXPECT_EQ(h[0].items[1].bytes, 5'242'880u);
}

// What a device uses is read failing closed: any unreadable class or device key gives nothing.
TEST_F(Almacen, UnreadableDeviceKeysGiveNoPackages) {
  paquete("a.inf_1", "a.inf", "01/01/2024", "oem1.inf", 1000);
  paquete("a.inf_2", "a.inf", "01/01/2023", "oem2.inf", 1000);
  // A control run: both packages are listed while the keys can be read, so the empty lists below
  // come from the changes and not from the setup.
  EXPECT_EQ(drivers::scan_driver_store().size(), 2u);  // a refused Properties key is not a device
  const json base = clases;
  const std::pair<const char*, std::function<void(json&)>> casos[] = {
      {"clase denegada", [](json& c) { c["{4d36e968}"]["denegado"] = true; }},
      {"dispositivo denegado", [](json& c) { c["{4d36e968}"]["claves"]["0001"]["denegado"] = true; }},
      {"InfPath de otro tipo",
       [](json& c) {
         c["{4d36e968}"]["claves"]["0001"]["valores"]["InfPath"] = {{"tipo", "REG_DWORD"}, {"dato", 1}};
       }},
  };
  for (const auto& [que, cambio] : casos) {
    // Each case starts again from the untouched keys, otherwise the refused class of the first row
    // would hide what the later rows test.
    clases = base;
    cambio(clases);
    guardar();
    EXPECT_TRUE(drivers::scan_driver_store().empty()) << que;
  }
  // Built by hand because guardar() can only write below Class, and here Class itself is the key
  // that refuses access.
  json r;
  r["HKEY_LOCAL_MACHINE"]["claves"]["SYSTEM"]["claves"]["CurrentControlSet"]["claves"]["Control"]["claves"]["Class"] = {
      {"denegado", true}};
  std::ofstream(t.h("registro.json")) << r.dump();
  EXPECT_TRUE(drivers::scan_driver_store().empty()) << "Class denegada";
}

}  // namespace
