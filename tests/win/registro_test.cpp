#include "win/registro.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "win/entorno.h"

namespace {

namespace fs = std::filesystem;

class Registro : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/quorvane-registro-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    carpeta_ = plantilla;
    usar(carpeta_ + "/registro.json");
  }
  void TearDown() override {
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
    fs::remove_all(carpeta_);
  }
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
    auto k = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, ruta, win::KEY_ALL_ACCESS);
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
      {"texto", win::REG_SZ, win::reg_sz_bytes("Añil 😀 C:\\x")},
      {"vacio", win::REG_SZ, win::reg_sz_bytes("")},
      {"expandir", win::REG_EXPAND_SZ, win::reg_sz_bytes("%USERPROFILE%\\Docs")},
      {"dword", win::REG_DWORD, win::reg_dword_bytes(0xFFFFFFFF)},
      {"be", win::REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x01\x02", 4)},
      {"qword", win::REG_QWORD, win::reg_qword_bytes(0xFEDCBA9876543210ULL)},
      {"binario", win::REG_BINARY, std::string("\x00\xFF\x10", 3)},
      {"multi", win::REG_MULTI_SZ, win::reg_multi_sz_bytes({"uno", "dos ñ"})},
      {"multi_vacio", win::REG_MULTI_SZ, win::reg_multi_sz_bytes({})},
      // Bytes that are not the natural form of their type still come back exactly.
      {"sz_sin_nul", win::REG_SZ, std::string("A\0B", 3)},
      {"sz_suelto", win::REG_SZ, std::string("\x3D\xD8\0\0", 4)},  // unpaired surrogate
      {"dword_corto", win::REG_DWORD, std::string("\x01\x02", 2)},
      {"tipo_raro", 42, "xyz"},
  };
  auto k = crear("Software\\Prueba");
  for (const auto& c : casos) ASSERT_EQ(win::RegSetValueExW(k, c.nombre, c.tipo, c.datos), win::ERROR_SUCCESS);

  fs::copy_file(archivo_, carpeta_ + "/copia.json");
  usar(carpeta_ + "/copia.json");
  auto abierta = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "software\\PRUEBA", win::KEY_READ);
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
  auto app = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "Software\\app", win::KEY_READ);
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_EQ(*win::RegQueryValueExW(*app, ""), (win::ValorRegistro{win::REG_SZ, win::reg_sz_bytes("defecto")}));
  EXPECT_EQ(*win::RegQueryValueExW(*app, "n"), (win::ValorRegistro{win::REG_DWORD, win::reg_dword_bytes(7)}));
  EXPECT_EQ(win::RegQueryValueExW(*app, "L")->datos, win::reg_multi_sz_bytes({"a", "b"}));
  EXPECT_EQ(win::RegQueryValueExW(*app, "B")->datos, std::string("\x00\xFF", 2));
  auto vista32 = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "Software\\App", win::KEY_READ | win::KEY_WOW64_32KEY);
  ASSERT_TRUE(vista32.ok());
  EXPECT_EQ(win::RegQueryValueExW(*vista32, "N")->datos, win::reg_dword_bytes(32));
  EXPECT_EQ(win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "Software\\Cerrada", win::KEY_READ).error(),
            win::ERROR_ACCESS_DENIED);
}

TEST_F(Registro, MissingThingsAndRefusedAccessAreWindowsCodes) {
  auto k = crear("Software\\A");
  win::RegSetValueExW(k, "v", win::REG_DWORD, win::reg_dword_bytes(1));
  EXPECT_EQ(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\Nada", win::KEY_READ).error(),
            win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "Software\\A", win::KEY_READ).error(),
            win::ERROR_FILE_NOT_FOUND);  // another root
  EXPECT_EQ(win::RegQueryValueExW(k, "otro").error(), win::ERROR_FILE_NOT_FOUND);

  auto solo_escribir = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\A", win::KEY_SET_VALUE);
  EXPECT_EQ(win::RegQueryValueExW(*solo_escribir, "v").error(), win::ERROR_ACCESS_DENIED);
  auto solo_leer = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\A", win::KEY_READ);
  EXPECT_EQ(win::RegSetValueExW(*solo_leer, "v", win::REG_DWORD, win::reg_dword_bytes(2)), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(win::RegCreateKeyExW(*solo_leer, "Nueva", win::KEY_READ).error(), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(win::RegQueryValueExW(*solo_leer, "v")->datos, win::reg_dword_bytes(1));

  EXPECT_EQ(win::RegDeleteTreeW(win::HKEY_CURRENT_USER, "Software\\A"), win::ERROR_SUCCESS);
  EXPECT_EQ(win::RegQueryValueExW(k, "v").error(), win::ERROR_KEY_DELETED);
  EXPECT_EQ(win::RegDeleteTreeW(win::HKEY_CURRENT_USER, "Software\\A"), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(Registro, SubKeysEnumerateSortedAndTreesDeleteWhole) {
  auto k = crear("Software\\Lista");
  for (const char* n : {"beta", "Alfa", "gamma\\hoja"}) crear(std::string("Software\\Lista\\") + n);
  bool creada = true;
  win::RegCreateKeyExW(k, "ALFA", win::KEY_READ, &creada);
  EXPECT_FALSE(creada);  // same key, another spelling
  std::vector<std::string> nombres;
  for (win::DWORD i = 0;; ++i) {
    auto n = win::RegEnumKeyExW(k, i);
    if (!n) {
      EXPECT_EQ(n.error(), win::ERROR_NO_MORE_ITEMS);
      break;
    }
    nombres.push_back(*n);
  }
  EXPECT_EQ(nombres, (std::vector<std::string>{"Alfa", "beta", "gamma"}));

  win::RegSetValueExW(k, "v", win::REG_SZ, win::reg_sz_bytes("x"));
  EXPECT_EQ(win::RegDeleteTreeW(k, "gamma"), win::ERROR_SUCCESS);
  EXPECT_EQ(win::RegOpenKeyExW(k, "gamma\\hoja", win::KEY_READ).error(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(win::RegDeleteTreeW(k, ""), win::ERROR_SUCCESS);  // everything below, the key stays
  EXPECT_EQ(win::RegEnumKeyExW(k, 0).error(), win::ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(win::RegEnumValueW(k, 0).error(), win::ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\Lista", win::KEY_READ).ok());
}

TEST_F(Registro, AMalformedFileFailsReadsAndIsKeptAsideBeforeAnyWrite) {
  const std::string roto = R"({"HKEY_CURRENT_USER": {"claves": {"X": )";
  for (const std::string& contenido : {roto, std::string(R"({"HKEY_CURRENT_USER": {"valores": {"v": {"tipo": "REG_DWORD", "dato": "siete"}}}})")}) {
    escribir(contenido);
    EXPECT_EQ(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "", win::KEY_READ).error(), win::ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(leer(archivo_), contenido);  // a read touches nothing

    ASSERT_EQ(win::RegSetValueExW(win::HKEY_CURRENT_USER, "n", win::REG_DWORD, win::reg_dword_bytes(5)),
              win::ERROR_SUCCESS);
    std::vector<std::string> aparte;
    for (const auto& e : fs::directory_iterator(carpeta_))
      if (e.path().filename().string().starts_with("registro.json.bak-") && leer(e.path()) == contenido)
        aparte.push_back(e.path());
    ASSERT_EQ(aparte.size(), 1u);
    EXPECT_EQ(leer(aparte[0]), contenido);
    EXPECT_EQ(win::RegQueryValueExW(win::HKEY_CURRENT_USER, "n")->datos, win::reg_dword_bytes(5));
  }
}

TEST_F(Registro, WritersAtOnceLoseNothing) {
  crear("Software\\Concurrente");
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([h] {
      auto k = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\Concurrente", win::KEY_WRITE);
      for (int i = 0; i < 15; ++i)
        win::RegSetValueExW(*k, std::to_string(h) + "-" + std::to_string(i), win::REG_DWORD, win::reg_dword_bytes(i));
    });
  for (auto& t : hilos) t.join();
  auto k = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\Concurrente", win::KEY_READ);
  int cuenta = 0;
  while (win::RegEnumValueW(*k, static_cast<win::DWORD>(cuenta)).ok()) ++cuenta;
  EXPECT_EQ(cuenta, 60);
}

}  // namespace
