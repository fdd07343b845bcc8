#include "win/registro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "comun/temporal.h"
#include "win/entorno.h"

namespace {

namespace fs = std::filesystem;

class Registro : public ::testing::Test {
 protected:
  // The store file, on Windows too: QUORVANE_REGISTRO puts it in place of
  // the system's registry.
  void SetUp() override {
    carpeta_ = prueba::carpeta_temporal("quorvane-registro");
    usar(en("registro.json"));
  }
  void TearDown() override {
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
    fs::remove_all(carpeta_);
  }
  std::string en(const std::string& nombre) const { return (fs::path(carpeta_) / nombre).string(); }
  void usar(const std::string& archivo) {
    archivo_ = archivo;
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", archivo_);
  }
  void escribir(const std::string& texto) { std::ofstream(archivo_, std::ios::binary) << texto; }
  std::string leer(const std::string& archivo) {
    std::ifstream f(archivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  win::HKEY crear(const std::string& ruta) {
    auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, ruta, win::kKeyAllAccess);
    EXPECT_TRUE(k.ok()) << k.error();
    return k.valor_o({});
  }

  std::string carpeta_, archivo_;
};

// Each value is written, then read back from a copy of the file (a fresh
// parse, not what this process holds in memory).
TEST_F(Registro, EveryTypeReadsBackByteForByteFromTheFile) {
  struct Caso {
    std::string nombre;
    win::DWORD tipo;
    std::string datos;
  } casos[] = {
      {"texto", win::kRegSz, win::reg_sz_bytes("Añil 😀 C:\\x")},
      {"vacio", win::kRegSz, win::reg_sz_bytes("")},
      {"expandir", win::kRegExpandSz, win::reg_sz_bytes("%USERPROFILE%\\Docs")},
      {"dword", win::kRegDword, win::reg_dword_bytes(0xFFFFFFFF)},
      {"be", win::kRegDwordBigEndian, std::string("\x00\x00\x01\x02", 4)},
      {"qword", win::kRegQword, win::reg_qword_bytes(0xFEDCBA9876543210ULL)},
      {"binario", win::kRegBinary, std::string("\x00\xFF\x10", 3)},
      {"multi", win::kRegMultiSz, win::reg_multi_sz_bytes({"uno", "dos ñ"})},
      {"multi_vacio", win::kRegMultiSz, win::reg_multi_sz_bytes({})},
      // Bytes that are not the natural form of their type still come back exactly.
      {"sz_sin_nul", win::kRegSz, std::string("A\0B", 3)},
      {"sz_suelto", win::kRegSz, std::string("\x3D\xD8\0\0", 4)},  // unpaired surrogate
      {"dword_corto", win::kRegDword, std::string("\x01\x02", 2)},
      {"tipo_raro", 42, "xyz"},
  };
  auto k = crear("Software\\Prueba");
  for (const auto& c : casos) ASSERT_EQ(win::RegSetValueExW(k, c.nombre, c.tipo, c.datos), win::kErrorSuccess);

  fs::copy_file(archivo_, en("copia.json"));
  usar(en("copia.json"));
  auto abierta = win::RegOpenKeyExW(win::kHkeyCurrentUser, "software\\PRUEBA", win::kKeyRead);
  ASSERT_TRUE(abierta.ok());
  for (const auto& c : casos) {
    auto v = win::RegQueryValueExW(*abierta, c.nombre);
    ASSERT_TRUE(v.ok()) << c.nombre;
    EXPECT_EQ(v->tipo, c.tipo) << c.nombre;
    EXPECT_EQ(v->datos, c.datos) << c.nombre;
  }
  EXPECT_EQ(win::reg_sz_bytes("A"), std::string("A\0\0\0", 4));  // UTF-16LE with its NUL
}

TEST_F(Registro, AHandWrittenFileReadsInTheDocumentedForm) {
  escribir(R"({"HKEY_LOCAL_MACHINE": {"claves": {"SOFTWARE": {"claves": {
      "App": {"valores": {"": {"tipo": "REG_SZ", "dato": "defecto"},
                          "N": {"tipo": "REG_DWORD", "dato": 7},
                          "L": {"tipo": "REG_MULTI_SZ", "dato": ["a", "b"]},
                          "B": {"tipo": "REG_BINARY", "hex": "00Ff"}}},
      "WOW6432Node": {"claves": {"App": {"valores": {"N": {"tipo": "REG_DWORD", "dato": 32}}}}},
      "Cerrada": {"denegado": true}}}}}})");
  auto app = win::RegOpenKeyExW(win::kHkeyLocalMachine, "Software\\app", win::kKeyRead);
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_EQ(*win::RegQueryValueExW(*app, ""), (win::ValorRegistro{win::kRegSz, win::reg_sz_bytes("defecto")}));
  EXPECT_EQ(*win::RegQueryValueExW(*app, "n"), (win::ValorRegistro{win::kRegDword, win::reg_dword_bytes(7)}));
  EXPECT_EQ(win::RegQueryValueExW(*app, "L")->datos, win::reg_multi_sz_bytes({"a", "b"}));
  EXPECT_EQ(win::RegQueryValueExW(*app, "B")->datos, std::string("\x00\xFF", 2));
  auto vista32 = win::RegOpenKeyExW(win::kHkeyLocalMachine, "Software\\App", win::kKeyRead | win::kKeyWow6432key);
  ASSERT_TRUE(vista32.ok());
  EXPECT_EQ(win::RegQueryValueExW(*vista32, "N")->datos, win::reg_dword_bytes(32));
  EXPECT_EQ(win::RegOpenKeyExW(win::kHkeyLocalMachine, "Software\\Cerrada", win::kKeyRead).error(),
            win::kErrorAccessDenied);
}

TEST_F(Registro, MissingThingsAndRefusedAccessAreWindowsCodes) {
  auto k = crear("Software\\A");
  win::RegSetValueExW(k, "v", win::kRegDword, win::reg_dword_bytes(1));
  EXPECT_EQ(win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\Nada", win::kKeyRead).error(),
            win::kErrorFileNotFound);
  EXPECT_EQ(win::RegOpenKeyExW(win::kHkeyLocalMachine, "Software\\A", win::kKeyRead).error(),
            win::kErrorFileNotFound);  // another root
  EXPECT_EQ(win::RegQueryValueExW(k, "otro").error(), win::kErrorFileNotFound);

  auto solo_escribir = win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\A", win::kKeySetValue);
  EXPECT_EQ(win::RegQueryValueExW(*solo_escribir, "v").error(), win::kErrorAccessDenied);
  auto solo_leer = win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\A", win::kKeyRead);
  EXPECT_EQ(win::RegSetValueExW(*solo_leer, "v", win::kRegDword, win::reg_dword_bytes(2)), win::kErrorAccessDenied);
  EXPECT_EQ(win::RegCreateKeyExW(*solo_leer, "Nueva", win::kKeyRead).error(), win::kErrorAccessDenied);
  EXPECT_EQ(win::RegQueryValueExW(*solo_leer, "v")->datos, win::reg_dword_bytes(1));

  EXPECT_EQ(win::RegDeleteTreeW(win::kHkeyCurrentUser, "Software\\A"), win::kErrorSuccess);
  EXPECT_EQ(win::RegQueryValueExW(k, "v").error(), win::kErrorKeyDeleted);
  EXPECT_EQ(win::RegDeleteTreeW(win::kHkeyCurrentUser, "Software\\A"), win::kErrorFileNotFound);
}

TEST_F(Registro, SubKeysEnumerateSortedAndTreesDeleteWhole) {
  auto k = crear("Software\\Lista");
  for (const char* n : {"beta", "Alfa", "gamma\\hoja"}) crear(std::string("Software\\Lista\\") + n);
  bool creada = true;
  win::RegCreateKeyExW(k, "ALFA", win::kKeyRead, &creada);
  EXPECT_FALSE(creada);  // same key, another spelling
  std::vector<std::string> nombres;
  for (win::DWORD i = 0;; ++i) {
    auto n = win::RegEnumKeyExW(k, i);
    if (!n) {
      EXPECT_EQ(n.error(), win::kErrorNoMoreItems);
      break;
    }
    nombres.push_back(*n);
  }
  EXPECT_EQ(nombres, (std::vector<std::string>{"Alfa", "beta", "gamma"}));

  win::RegSetValueExW(k, "v", win::kRegSz, win::reg_sz_bytes("x"));
  EXPECT_EQ(win::RegDeleteTreeW(k, "gamma"), win::kErrorSuccess);
  EXPECT_EQ(win::RegOpenKeyExW(k, "gamma\\hoja", win::kKeyRead).error(), win::kErrorFileNotFound);
  EXPECT_EQ(win::RegDeleteTreeW(k, ""), win::kErrorSuccess);  // everything below, the key stays
  EXPECT_EQ(win::RegEnumKeyExW(k, 0).error(), win::kErrorNoMoreItems);
  EXPECT_EQ(win::RegEnumValueW(k, 0).error(), win::kErrorNoMoreItems);
  EXPECT_TRUE(win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\Lista", win::kKeyRead).ok());
}

TEST_F(Registro, AMalformedFileFailsReadsAndIsKeptAsideBeforeAnyWrite) {
  const std::string roto = R"({"HKEY_CURRENT_USER": {"claves": {"X": )";
  for (const std::string& contenido :
       {roto, std::string(R"({"HKEY_CURRENT_USER": {"valores": {"v": {"tipo": "REG_DWORD", "dato": "siete"}}}})")}) {
    escribir(contenido);
    EXPECT_EQ(win::RegOpenKeyExW(win::kHkeyCurrentUser, "", win::kKeyRead).error(), win::kErrorRegistryCorrupt);
    EXPECT_EQ(leer(archivo_), contenido);  // a read touches nothing

    ASSERT_EQ(win::RegSetValueExW(win::kHkeyCurrentUser, "n", win::kRegDword, win::reg_dword_bytes(5)),
              win::kErrorSuccess);
    std::vector<std::string> aparte;
    for (const auto& e : fs::directory_iterator(carpeta_))
      if (e.path().filename().string().starts_with("registro.json.bak-") && leer(e.path().string()) == contenido)
        aparte.push_back(e.path().string());
    ASSERT_EQ(aparte.size(), 1u);
    EXPECT_EQ(leer(aparte[0]), contenido);
    EXPECT_EQ(win::RegQueryValueExW(win::kHkeyCurrentUser, "n")->datos, win::reg_dword_bytes(5));
  }
}

// Without a file the store holds what a fresh Windows has where the program
// reads: a system-managed page file and the Balanced scheme with its PCI
// Express link-state indexes. The first write keeps them.
TEST_F(Registro, AFreshStoreStartsFromWindowsDefaults) {
  ASSERT_FALSE(fs::exists(archivo_));
  struct Caso {
    std::string clave, valor;
    win::DWORD tipo;
    std::string datos;
  } casos[] = {
      {"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management", "PagingFiles", win::kRegMultiSz,
       win::reg_multi_sz_bytes({"?:\\pagefile.sys"})},
      {"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management", "ExistingPageFiles", win::kRegMultiSz,
       win::reg_multi_sz_bytes({"\\??\\C:\\pagefile.sys"})},
      {"SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes", "ActivePowerScheme", win::kRegSz,
       win::reg_sz_bytes("381b4222-f694-41f0-9685-ff5bb260df2e")},
      {"SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes\\381b4222-f694-41f0-9685-ff5bb260df2e\\501a4d13-"
       "42af-4429-9fd1-a8218c268e20\\ee12f906-d277-404b-b6da-e5fa1a576df5",
       "ACSettingIndex", win::kRegDword, win::reg_dword_bytes(1)},
      {"SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes\\381b4222-f694-41f0-9685-ff5bb260df2e\\501a4d13-"
       "42af-4429-9fd1-a8218c268e20\\ee12f906-d277-404b-b6da-e5fa1a576df5",
       "DCSettingIndex", win::kRegDword, win::reg_dword_bytes(2)},
  };
  const auto comprobar = [&](const char* cuando) {
    for (const auto& c : casos) {
      auto k = win::RegOpenKeyExW(win::kHkeyLocalMachine, c.clave, win::kKeyRead);
      ASSERT_TRUE(k.ok()) << cuando << ": " << c.clave;
      auto v = win::RegQueryValueExW(*k, c.valor);
      ASSERT_TRUE(v.ok()) << cuando << ": " << c.valor;
      EXPECT_EQ(v->tipo, c.tipo) << cuando << ": " << c.valor;
      EXPECT_EQ(v->datos, c.datos) << cuando << ": " << c.valor;
    }
  };
  comprobar("sin archivo");
  EXPECT_FALSE(fs::exists(archivo_)) << "reading creates nothing";
  auto k = crear("Software\\Prueba");
  ASSERT_EQ(win::RegSetValueExW(k, "x", win::kRegDword, win::reg_dword_bytes(7)), win::kErrorSuccess);
  ASSERT_TRUE(fs::exists(archivo_));
  EXPECT_NE(leer(archivo_).find("Memory Management"), std::string::npos);
  comprobar("tras la primera escritura");
  // A store that exists is read as it is.
  escribir("{}");
  EXPECT_FALSE(win::RegOpenKeyExW(win::kHkeyLocalMachine, casos[0].clave, win::kKeyRead).ok());
}

// Writers lose nothing, and readers meanwhile always get an answer: on
// Windows a reader's open file must not meet a writer's rename.
TEST_F(Registro, WritersAtOnceLoseNothing) {
  auto fija = crear("Software\\Concurrente");
  ASSERT_EQ(win::RegSetValueExW(fija, "fijo", win::kRegDword, win::reg_dword_bytes(9)), win::kErrorSuccess);
  std::atomic<int> escribiendo{4}, fallidas{0};
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([h, &escribiendo, &fallidas] {
      auto k = win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\Concurrente", win::kKeyWrite);
      for (int i = 0; i < 15; ++i)
        if (win::RegSetValueExW(*k, std::to_string(h) + "-" + std::to_string(i), win::kRegDword,
                                win::reg_dword_bytes(i)) != win::kErrorSuccess)
          ++fallidas;
      --escribiendo;
    });
  for (int h = 0; h < 2; ++h)
    hilos.emplace_back([&] {
      auto k = win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\Concurrente", win::kKeyRead);
      while (escribiendo > 0)
        if (!k || win::RegQueryValueExW(*k, "fijo").valor_o({}).datos != win::reg_dword_bytes(9)) ++fallidas;
    });
  for (auto& t : hilos) t.join();
  EXPECT_EQ(fallidas, 0);
  auto k = win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\Concurrente", win::kKeyRead);
  int cuenta = 0;
  while (win::RegEnumValueW(*k, static_cast<win::DWORD>(cuenta)).ok()) ++cuenta;
  EXPECT_EQ(cuenta, 61);
}

}  // namespace

namespace {

// The key's last-write time: as the file states it, set by a change, 0 when
// the file gives none.
TEST_F(Registro, KeyInformationCarriesTheLastWriteTime) {
  // 2024-01-31 12:00 UTC as a FILETIME (Python: (datetime(2024,1,31,12)-datetime(1601,1,1)).total_seconds()*10**7).
  escribir(R"({"HKEY_CURRENT_USER": {"claves": {"A": {"escrito": 133511760000000000,
             "valores": {"x": {"tipo": "REG_DWORD", "dato": 1}}, "claves": {"B": {}}}, "C": {}}}})");
  auto a = win::RegOpenKeyExW(win::kHkeyCurrentUser, "A", win::kKeyRead);
  ASSERT_TRUE(a.ok());
  auto info = win::RegQueryInfoKeyW(*a);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->escrita, 133511760000000000ULL);
  EXPECT_EQ(info->subclaves, 1u);
  EXPECT_EQ(info->valores, 1u);
  auto c = win::RegOpenKeyExW(win::kHkeyCurrentUser, "C", win::kKeyRead);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(win::RegQueryInfoKeyW(*c)->escrita, 0u);
  // Without KEY_QUERY_VALUE the query is refused, as Windows does.
  auto sin = win::RegOpenKeyExW(win::kHkeyCurrentUser, "C", win::kKeyEnumerateSubKeys);
  EXPECT_EQ(win::RegQueryInfoKeyW(*sin).error(), win::kErrorAccessDenied);

  const auto antes = static_cast<std::uint64_t>(::time(nullptr)) * 10'000'000ULL + 116444736000000000ULL;
  auto nueva = crear("A\\Nueva");
  auto t1 = win::RegQueryInfoKeyW(nueva);
  ASSERT_TRUE(t1.ok());
  EXPECT_GE(t1->escrita, antes - 10'000'000ULL);
  auto wa = win::RegOpenKeyExW(win::kHkeyCurrentUser, "A", win::kKeyAllAccess);
  ASSERT_EQ(win::RegSetValueExW(*wa, "y", win::kRegDword, win::reg_dword_bytes(2)), win::kErrorSuccess);
  EXPECT_GE(win::RegQueryInfoKeyW(*wa)->escrita, antes - 10'000'000ULL);
  // The time is kept in the file across a fresh read.
  EXPECT_NE(leer(archivo_).find("\"escrito\""), std::string::npos);
}

}  // namespace
