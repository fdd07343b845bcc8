// The archived names decoded (by hand and against a Python front-coder),
// where each archive is found now on drives mapped to test folders (a letter
// change included), and the search against a Python oracle.
#include "archivo/lista.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "archivo/registro.h"
#include "comun/barrido.h"
#include "escaneo/discos.h"
#include "mudanza/ayuda.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "win/unidades.h"

namespace {

using ayuda::q;
using ayuda::shell;

using Nombres = std::vector<std::string>;

TEST(Nombres, DecodesTheFrontCodedLinesAndStopsAtTheFirstDamagedOne) {
  struct Caso {
    const char* que;
    std::string texto;
    Nombres esperados;
  };
  const std::string dos = "0\tViaje\\Playa 01.jpg\n13\t2.jpg\n";
  const Nombres playa = {"Viaje\\Playa 01.jpg", "Viaje\\Playa 02.jpg"};
  const Caso casos[] = {
      {"the example", dos, playa},
      {"CR LF", "0\tViaje\\Playa 01.jpg\r\n13\t2.jpg\r\n", playa},
      {"no last line feed", "0\tViaje\\Playa 01.jpg\n13\t2.jpg", playa},
      {"a plus sign", "0\tViaje\\Playa 01.jpg\n+13\t2.jpg\n", playa},
      {"a count past the name", dos + "19\tx\n0\ty\n", playa},
      {"a count equal to the name", dos + "18\t.bak\n", {playa[0], playa[1], "Viaje\\Playa 02.jpg.bak"}},
      {"a negative count", dos + "-1\tx\n", playa},
      {"no tab", dos + "13\n0\tz\n", playa},
      {"an empty count", dos + "\tx\n", playa},
      {"only a sign", dos + "+\tx\n", playa},
      {"two signs", dos + "++1\tx\n", playa},
      {"a letter in the count", dos + "1a\tx\n", playa},
      {"2^64", dos + "18446744073709551616\tx\n", playa},
      {"2^64 - 1 is a number, past the name", dos + "18446744073709551615\tx\n", playa},
      {"an empty line", dos + "\n0\tz\n", playa},
      {"inside a character", "0\tcañón\n3\tx\n", {"cañón"}},
      {"after a character", "0\tcañón\n4\tx\n", {"cañón", "cañx"}},
      {"the first line's count above 0", "1\tx\n", {}},
      {"nothing", "", {}},
      {"a tab and a quote in a name",
       dos + "13\t3\t\"x\".jpg\n16\ty\n",
       {playa[0], playa[1], "Viaje\\Playa 03\t\"x\".jpg", "Viaje\\Playa 03\t\"y"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    EXPECT_EQ(archivo::unpack_archive_names(c.texto), c.esperados);
    // The same text as the index holds it (JSON-escaped): the same names, and
    // each one's count of bytes shared with the name before.
    archivo::Archivada r;
    r.nombres = c.texto;
    const std::string json = archivo::records_to_json({r});
    const auto desde = json.find("\"nombres\":\"") + 11;
    const std::string escrito = json.substr(desde, json.find("\",\"truncado\"") - desde);
    Nombres dados;
    EXPECT_TRUE(archivo::for_each_written_archive_name(escrito, [&](std::string_view n, std::size_t comun) {
      const std::string antes = dados.empty() ? "" : dados.back();
      EXPECT_LE(comun, std::min(antes.size(), n.size()));
      EXPECT_EQ(n.substr(0, comun), std::string_view(antes).substr(0, comun));
      dados.emplace_back(n);
      return true;
    }));
    EXPECT_EQ(dados, c.esperados);
  }
}

// 200,000 names made by Python; the packer and Python's own front-coder
// give the same text, and the decoder brings back Python's sorted list.
TEST(Nombres, RoundTripAgainstAPythonFrontCoder) {
  char plantilla[] = "/tmp/quorvane-nombres-XXXXXX";
  const std::string dir = ::mkdtemp(plantilla);
  const std::string py = R"PY(
import random, sys
random.seed(62)
partes = ["Fotos", "Viaje", "playa", "año 2015", "Ñandú", "日本", "写真", "a", "b", "x.jpg", "y.txt", "é", "ß"]
nombres = []
for i in range(200000):
    n = "\\".join(random.choice(partes) + (str(random.randrange(30)) if random.random() < .5 else "")
                  for _ in range(random.randrange(1, 5)))
    nombres.append(n)
d = sys.argv[1]
open(d + "/nombres", "wb").write(("\n".join(nombres) + "\n").encode())
orden = sorted(n.encode() for n in nombres)
out, antes = [], b""
for n in orden:
    k = 0
    while k < min(len(antes), len(n)) and antes[k] == n[k]:
        k += 1
    while k > 0 and ((k < len(n) and n[k] & 0xC0 == 0x80) or (k < len(antes) and antes[k] & 0xC0 == 0x80)):
        k -= 1
    out.append(str(k).encode() + b"\t" + n[k:] + b"\n")
    antes = n
open(d + "/empacado", "wb").write(b"".join(out))
open(d + "/ordenados", "wb").write(b"\n".join(orden) + b"\n")
)PY";
  std::ofstream(dir + "/f.py") << py;
  ASSERT_EQ(shell("python3 " + q(dir + "/f.py") + " " + q(dir) + " && echo ok"), "ok\n");
  const auto leer = [&](const std::string& n) {
    std::ifstream f(dir + "/" + n, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const auto lineas = [](const std::string& t) {
    Nombres r;
    std::size_t i = 0;
    while (i < t.size()) {
      const auto f = t.find('\n', i);
      r.push_back(t.substr(i, f - i));
      i = f + 1;
    }
    return r;
  };
  const Nombres nombres = lineas(leer("nombres"));
  ASSERT_EQ(nombres.size(), 200000u);
  const std::string empacado = leer("empacado");
  EXPECT_TRUE(archivo::pack_archive_names(nombres) == empacado);
  EXPECT_TRUE(archivo::unpack_archive_names(empacado) == lineas(leer("ordenados")));
  shell("rm -rf " + q(dir));
}

// Names that are not valid UTF-8 still come back whole.
TEST(Nombres, InvalidTextStillRoundTrips) {
  const Nombres nombres = {"a\xC3\xB1", "a\xC3\xC4", "a\xC3", "\xB1x", "a"};
  auto orden = nombres;
  std::sort(orden.begin(), orden.end());
  EXPECT_EQ(archivo::unpack_archive_names(archivo::pack_archive_names(nombres)), orden);
}

archivo::Archivada record(std::string id, std::string origen, std::string destino, std::string raiz,
                          std::uint64_t fecha = 1) {
  archivo::Archivada r;
  r.id = std::move(id);
  r.origen = std::move(origen);
  r.destino = std::move(destino);
  r.raiz_disco = std::move(raiz);
  r.disco = "Copias (" + r.raiz_disco.substr(0, 2) + ")";
  r.fecha = fecha;
  r.dejado = "nota";
  return r;
}

class Ubicar : public ::testing::Test {
 protected:
  Ubicar() : u('T', extra()) {
    win::set_free_space_for_test([](const std::string&) {
      win::EspacioDisco e;
      e.total = e.libre_para_usuario = e.libre = 1ULL << 40;
      return std::optional<win::EspacioDisco>(e);
    });
    for (const char* d : {"e", "f", "g", "red", "datos"}) ::mkdir(u.h(d).c_str(), 0777);
  }
  ~Ubicar() override { win::set_free_space_for_test({}); }
  static std::string extra() { return ""; }
  // E, F and G are folders of T's host; R is a network drive.
  void map(const std::string& letras_a_carpetas) {
    const std::string mapa = u.h("mapa.json");
    std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << u.h() << "\"}"
                        << letras_a_carpetas << "}";
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
    win::reload_drive_map();
  }
  std::string drive(char letra, const std::string& carpeta, const std::string& tipo = "fijo") {
    return std::string(", \"") + letra + "\": {\"carpeta\": \"" + u.h(carpeta) + "\", \"tipo\": \"" + tipo + "\"}";
  }
  void archive_folder_on(const std::string& carpeta, const std::string& rel) {
    shell("mkdir -p " + q(u.h(carpeta + "/Quorvane - Archivo/" + rel)));
  }
  void catalogue(const std::string& carpeta, const std::vector<archivo::Archivada>& lista) {
    shell("mkdir -p " + q(u.h(carpeta + "/Quorvane - Archivo")));
    std::ofstream(u.h(carpeta + "/Quorvane - Archivo/catalogo.json")) << archivo::records_to_json(lista);
  }
  prueba::UnidadDePrueba u;
};

TEST_F(Ubicar, EveryRuleOfWhereAnArchiveLiesNow) {
  map(drive('E', "e") + drive('F', "f") + drive('G', "g") + drive('R', "red", "red"));
  const auto a = record("a", "C:\\Fotos", "E:\\Quorvane - Archivo\\C\\Fotos", "E:\\");
  // Moved from E to F: F's catalogue lists it.
  const auto b = record("b", "C:\\Viejo", "Q:\\Quorvane - Archivo\\C\\Viejo", "Q:\\");
  // Catalogued by F (without the folder) and by G (with it): only F is tried.
  const auto c = record("c", "C:\\Dos", "Q:\\Quorvane - Archivo\\C\\Dos", "Q:\\");
  // On a network drive only.
  const auto d = record("d", "C:\\Red", "Q:\\Quorvane - Archivo\\C\\Red", "Q:\\");
  // Its recorded place holds a half-done copy of it.
  const auto e = record("e", "C:\\Medias", "E:\\Quorvane - Archivo\\C\\Medias", "E:\\");
  // A root that is not what `destino` begins with: no relative part.
  const auto f = record("f", "C:\\Raro", "Q:\\Quorvane - Archivo\\C\\Raro", "X:\\");
  // A root cut inside a character of `destino`.
  const auto g = record("g", "C:\\Corte", "Q\xC3\xB1\\Quorvane - Archivo\\C\\Corte", "Q\xC3");
  archive_folder_on("e", "C/Fotos");
  archive_folder_on("f", "C/Viejo");
  archive_folder_on("g", "C/Dos");
  archive_folder_on("red", "C/Red");
  archive_folder_on("e", "C/Medias");
  std::ofstream(u.h("e/Quorvane - Archivo/C/Medias/Quorvane - copia a medias.txt")) << "C:\\Medias\r\n\r\nresto";
  archive_folder_on("f", "C/Raro");
  archive_folder_on("f", "C/Corte");
  // The catalogue lists g by its id (a file cannot hold its broken root).
  auto g_en_catalogo = g;
  g_en_catalogo.destino = g_en_catalogo.raiz_disco = g_en_catalogo.disco = "Q:\\";
  catalogue("f", {b, c, f, g_en_catalogo});
  catalogue("g", {c});
  catalogue("red", {d});
  const auto donde = archivo::locate_archived_folders({a, b, c, d, e, f, g}, escaneo::list_drives());
  const archivo::ArchiveLocationMap esperado = {{"a", "E:\\Quorvane - Archivo\\C\\Fotos"},
                                                {"b", "F:\\Quorvane - Archivo\\C\\Viejo"}};
  EXPECT_EQ(donde, esperado);
}

TEST_F(Ubicar, ALetterChangeIsFollowedThroughTheCatalogue) {
  map(drive('E', "e"));
  const auto a = record("a", "C:\\Fotos", "E:\\Quorvane - Archivo\\C\\Fotos", "E:\\", 5);
  const auto b = record("b", "C:\\Nuevas", "E:\\Quorvane - Archivo\\C\\Nuevas", "E:\\", 9);
  archive_folder_on("e", "C/Fotos");
  archive_folder_on("e", "C/Nuevas");
  catalogue("e", {a});
  std::ofstream(u.h("datos/archivo.json")) << archivo::records_to_json({a, b});
  auto filas = archivo::list_archived_folders(u.w("datos"));
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[0].id, "b");  // newest first
  EXPECT_TRUE(filas[0].conectado && filas[1].conectado);
  // The same drive comes back as H: a is found through its catalogue, b
  // (not catalogued) is not.
  map(drive('H', "e"));
  filas = archivo::list_archived_folders(u.w("datos"));
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[1].id, "a");
  EXPECT_TRUE(filas[1].conectado);
  EXPECT_EQ(filas[1].ruta_actual, "H:\\Quorvane - Archivo\\C\\Fotos");
  EXPECT_FALSE(filas[0].conectado);
  EXPECT_EQ(filas[0].ruta_actual, "");
  // The search's hits are located as the list is, the index read a record at a time.
  for (const auto& [texto, id, conectado] : {std::tuple("FOTOS", "a", true), std::tuple("nuevas", "b", false)}) {
    const auto h = archivo::search_archived_names(u.w("datos"), texto);
    ASSERT_EQ(h.size(), 1u) << texto;
    EXPECT_EQ(h[0].id, id);
    EXPECT_EQ(h[0].conectado, conectado) << texto;
  }
  // The catalogue gone: only a `destino` that still exists counts.
  ::unlink(u.h("e/Quorvane - Archivo/catalogo.json").c_str());
  EXPECT_FALSE(archivo::list_archived_folders(u.w("datos"))[1].conectado);
  // A damaged or missing index is an empty list.
  std::ofstream(u.h("datos/archivo.json")) << "[{\"id\":";
  EXPECT_TRUE(archivo::list_archived_folders(u.w("datos")).empty());
  ::unlink(u.h("datos/archivo.json").c_str());
  EXPECT_TRUE(archivo::list_archived_folders(u.w("datos")).empty());
}

TEST(Buscar, WordsSplitAtUnicodeWhiteSpaceAndLowerCased) {
  using V = std::vector<std::string>;
  EXPECT_EQ(archivo::search_words("a"), V{});
  EXPECT_EQ(archivo::search_words("   a  "), V{});
  EXPECT_EQ(archivo::search_words(" \t\xE3\x80\x80 "), V{});  // ideographic space
  EXPECT_EQ(archivo::search_words("a b"), (V{"a", "b"}));
  EXPECT_EQ(archivo::search_words("\xC3\xB1"), V{});                              // one character of two bytes
  EXPECT_EQ(archivo::search_words("PLAYA\xC2\xA0Ñandú"), (V{"playa", "ñandú"}));  // no-break space
  EXPECT_EQ(archivo::search_words("Ё\xE2\x80\x83x"), (V{"ё", "x"}));              // em space
  EXPECT_EQ(archivo::search_words("e\xCC\x81"), V{"e\xCC\x81"});                  // a combining mark is a character
  const std::string grande(256 * 1024, 'A');
  EXPECT_EQ(archivo::search_words(grande), V{std::string(256 * 1024, 'a')});
}

// The same index searched by a Python oracle: str.lower, every word a
// substring, the folder first, at most 500. In memory and from the index
// file, written by this program (read a piece at a time, the last record
// larger than several pieces) and by Python with blanks (the general parser).
TEST(Buscar, SameHitsInOrderAsAPythonOracle) {
  prueba::UnidadDePrueba u;
  const std::string dir = u.h();
  ::mkdir(u.h("datos").c_str(), 0777);
  std::vector<archivo::Archivada> registros;
  const std::vector<std::string> carpetas = {"C:\\Users\\Ana\\Fotos Playa", "D:\\", "C:\\Trabajo\\Año 2015",
                                             "C:\\Música"};
  for (std::size_t i = 0; i < carpetas.size(); ++i) {
    auto r = record("id" + std::to_string(i), carpetas[i], "E:\\Quorvane - Archivo\\x" + std::to_string(i), "E:\\");
    std::vector<std::string> nombres;
    for (int k = 0; k < 300; ++k)
      nombres.push_back((k % 3 ? "Viaje\\" : "Casa/") + std::string(k % 2 ? "Playa " : "plaza ") + std::to_string(k) +
                        (k % 5 ? ".jpg" : " canción.MP3"));
    nombres.push_back("Ñandú\\Résumé.txt");
    nombres.push_back("sin carpeta.txt");
    // Upper-case Latin-1 letters (lower-cased without ICU), and Cyrillic beside them (through it).
    nombres.push_back("ÉTÉ\\Ørsted × Þing.txt");
    nombres.push_back("Ёлка ÀB.txt");
    // A Latin-1 name after one that went through ICU, both beginning the same.
    nombres.push_back("Año a Ёж.txt");
    nombres.push_back("Año b ÀB.txt");
    r.nombres = archivo::pack_archive_names(nombres);
    registros.push_back(r);
  }
  auto grande = record("id4", "C:\\Grande", "E:\\Quorvane - Archivo\\x4", "E:\\");
  std::vector<std::string> muchos;
  for (int k = 0; k < 150000; ++k)
    muchos.push_back(std::to_string(k * 7919 % 150001) + " Lote " + std::to_string(k % 97) + "\\parte " +
                     std::to_string(k) + ".dat");
  grande.nombres = archivo::pack_archive_names(muchos);
  registros.push_back(grande);
  const std::string escrito = archivo::records_to_json(registros);
  ASSERT_GT(escrito.size(), 3u << 20);  // several of the reader's pieces
  std::ofstream(dir + "/indice.json") << escrito;
  const std::string py = R"PY(
import json, sys
registros = json.load(open(sys.argv[1]))
def nombres(t):
    out, antes = [], ""
    for linea in t.split("\n"):
        if not linea:
            break
        k, s = linea.split("\t", 1)
        antes = antes.encode()[: int(k)].decode() + s
        out.append(antes)
    return out
def buscar(texto):
  palabras = [p.lower() for p in texto.split()]
  if not palabras or sum(len(p) for p in palabras) < 2:
    return []
  hits = []
  for r in registros:
    if len(hits) >= 500: break
    if all(p in r["origen"].lower() for p in palabras):
        o = r["origen"].rstrip("\\")
        hits.append((r["id"], r["origen"], o.split("\\")[-1] if "\\" in o else ""))
    for n in nombres(r["nombres"]):
        if len(hits) >= 500: break
        if all(p in n.lower() for p in palabras):
            hits.append((r["id"], r["origen"].rstrip("\\") + "\\" + n, n.replace("/", "\\").split("\\")[-1]))
  return hits
for texto in sys.argv[2:]:
    for h in buscar(texto):
        print("|".join(h))
    print("--")
)PY";
  std::ofstream(dir + "/o.py") << py;
  const std::string textos[] = {"playa",       "PLAYA jpg",   "jpg playa",  "canción 1",   "cancion",     "p",
                                "  p  ",       "ñandú",       "NANDU",      "résumé",      "users fotos", "d: sin",
                                "sin carpeta", "viaje 7 jpg", "casa/plaza", "parte 99999", "LOTE 5\\",    "grande",
                                "été ørsted",  "× þing",      "ёлка àb",    "ÀB"};
  std::string argumentos;
  for (const auto& t : textos) argumentos += " " + q(t);
  const std::string oraculo = shell("python3 " + q(dir + "/o.py") + " " + q(dir + "/indice.json") + argumentos);
  std::vector<std::string> esperados;
  for (std::size_t desde = 0, fin; (fin = oraculo.find("--\n", desde)) != std::string::npos; desde = fin + 3)
    esperados.push_back(oraculo.substr(desde, fin - desde));
  ASSERT_EQ(esperados.size(), std::size(textos));
  // Every text in memory and in the written form; the other forms differ in
  // how the file is parsed, not in what a text matches, and each of their
  // reads of the whole index costs a second or more under the sanitizers:
  // every third text every day, all in the whole run.
  const auto compare = [&](const char* como,
                           const std::function<std::vector<archivo::ArchiveSearchHit>(const std::string&)>& buscar,
                           std::size_t cada = 1) {
    if (prueba::barrido_completo()) cada = 1;
    for (std::size_t i = 0; i < esperados.size(); i += cada) {
      const std::string& t = textos[i];
      SCOPED_TRACE(std::string(como) + ": " + t);
      std::string nuestro;
      for (const auto& h : buscar(t)) {
        nuestro += h.id + "|" + h.ruta + "|" + h.nombre + "\n";
        EXPECT_EQ(h.carpeta, h.id == "id4" ? "C:\\Grande" : carpetas[std::stoul(h.id.substr(2))]);
        EXPECT_EQ(h.disco, "Copias (E:)");
      }
      EXPECT_EQ(nuestro, esperados[i]);
    }
  };
  compare("in memory", [&](const std::string& t) {
    auto h = archivo::search_archive(registros, {{"id0", "E:\\x"}}, t);
    for (const auto& a : h) EXPECT_EQ(a.conectado, a.id == "id0");
    return h;
  });
  const auto from_file = [&](const std::string& t) { return archivo::search_archived_names(u.w("datos"), t); };
  shell("cp " + q(dir + "/indice.json") + " " + q(u.h("datos/archivo.json")));
  compare("written form", from_file);
  shell("python3 -c 'import json,sys; json.dump(json.load(open(sys.argv[1])), open(sys.argv[2], \"w\"), indent=1)' " +
        q(dir + "/indice.json") + " " + q(u.h("datos/archivo.json")));
  compare("general form", from_file, 3);
  // Every record read in the written form before a blank it does not take:
  // read again by the general parser, each hit once.
  std::ofstream(u.h("datos/archivo.json"), std::ios::trunc) << escrito.substr(0, escrito.size() - 1) << " ]";
  compare("a blank before the end", from_file, 3);
  // The names hold what the search threads' check refuses and JSON allows
  // (an "\u00e9" escape; "é" is only in the names): the index is read again
  // checked, each hit once, the same as the oracle's.
  const auto with_e_as = [&](const std::string& e) {
    std::string t = escrito;
    for (std::size_t i = 0; (i = t.find("\xC3\xA9", i)) != std::string::npos; i += e.size()) t.replace(i, 2, e);
    return t;
  };
  ASSERT_EQ(std::count(escrito.begin(), escrito.end(), '\xA9'), 4 * 2);  // twice in each small record's names
  std::ofstream(u.h("datos/archivo.json"), std::ios::trunc) << with_e_as("\\u00e9");
  compare("an escape the writer never makes, in the names", from_file, 3);
  EXPECT_EQ(from_file("résumé").size(), 4u);
  // Bytes that are not UTF-8 in the names: nothing is an answer.
  std::ofstream(u.h("datos/archivo.json"), std::ios::trunc) << with_e_as("\xC3\x28");
  EXPECT_TRUE(from_file("playa").empty());
  // Damage after the records that hold hits, or a cut anywhere: no hits at all.
  for (const std::size_t cut : {escrito.size() - 1, escrito.size() - 2, escrito.size() / 2, std::size_t{100}}) {
    std::ofstream(u.h("datos/archivo.json"), std::ios::trunc) << escrito.substr(0, cut);
    EXPECT_TRUE(from_file("playa").empty()) << cut;
  }
  std::ofstream(u.h("datos/archivo.json"), std::ios::trunc) << escrito << "x";
  EXPECT_TRUE(from_file("playa").empty());
  std::ofstream(u.h("datos/archivo.json"), std::ios::trunc) << escrito << " \n";
  EXPECT_FALSE(from_file("playa").empty());
  // 600 matching names: exactly 500.
  EXPECT_EQ(archivo::search_archive(registros, {}, "jpg").size(), 500u);
}

}  // namespace
