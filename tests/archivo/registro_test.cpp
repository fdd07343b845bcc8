// The archive records: their bytes against Python's json.dumps, the front
// coding against the format's worked example and a round trip, the strict reader, and
// the catalogue's choice of entries.
#include "archivo/registro.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "comun/orden.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/unidad_de_prueba.h"

namespace {

using archivo::Archivada;

std::string shell(const std::string& o) { return externo::salida_entera(o); }
std::string q(const std::string& h) { return "'" + h + "'"; }

Archivada sample(std::string id, std::string destino) {
  Archivada a;
  a.id = std::move(id);
  a.origen = "C:\\Users\\Usuario\\Fotos \"viejas\"\\año\t\x01\x7f";
  a.destino = std::move(destino);
  a.raiz_disco = "E:\\";
  a.disco = "Copias (E:)";
  a.fecha = 1765700000;
  a.bytes = 18446744073709551615ULL;
  a.archivos = 3;
  a.dejado = "nota";
  a.nombres = archivo::pack_archive_names({"a\\b.txt", "a\\c.txt", "日本\\写真.jpg"});
  a.truncado = true;
  return a;
}

// What Python writes for the same records (read back from our own file by
// json.load, so the reader of Python checks our escapes too).
std::string python_dumps(const std::string& archivo_host) {
  return shell(
      "python3 -c \"import json,sys; r=json.load(open(sys.argv[1],encoding='utf-8')); "
      "sys.stdout.buffer.write(json.dumps(r,separators=(',',':'),ensure_ascii=False).encode())\" " +
      q(archivo_host));
}

class Registro : public ::testing::Test {
 protected:
  prueba::UnidadDePrueba u;
};

TEST_F(Registro, BytesAreWhatPythonWrites) {
  const std::vector<Archivada> lista = {sample("693e71a0-0a1b2c3d", "E:\\Quorvane - Archivo\\C\\Users\\x"),
                                        sample("1-2", "E:\\\\\"\n\r\b\f")};
  ASSERT_FALSE(archivo::write_archive_record(u.w("datos\\archivo.json"), lista));
  const std::string escrito = u.leer("datos/archivo.json");
  EXPECT_EQ(escrito, python_dumps(u.h("datos/archivo.json")));
  EXPECT_EQ(escrito, archivo::records_to_json(lista));
  EXPECT_EQ(archivo::read_archive_records(u.w("datos\\archivo.json")), lista);
  // The owner's alone; no twin left.
  EXPECT_EQ(shell("stat -c %a " + q(u.h("datos/archivo.json"))), "600\n");
  EXPECT_FALSE(std::ifstream(u.h("datos/archivo.json.quorvane-parte")).good());
  ASSERT_FALSE(archivo::write_archive_record(u.w("datos\\archivo.json"), {}));
  EXPECT_EQ(u.leer("datos/archivo.json"), "[]");
}

TEST_F(Registro, TheReaderRefusesWhatIsNotAListOfRecords) {
  const std::string bueno =
      "[{\"id\":\"a\",\"fecha\":5,\"truncado\":true,\"otra\":{\"x\":[1,{\"y\":null}]}},{\"origen\":\"C:\\\\o\"}]";
  auto leido = archivo::records_from_json(bueno);
  ASSERT_TRUE(leido);
  ASSERT_EQ(leido->size(), 2u);
  EXPECT_EQ((*leido)[0].id, "a");
  EXPECT_EQ((*leido)[0].fecha, 5u);
  EXPECT_TRUE((*leido)[0].truncado);
  EXPECT_EQ((*leido)[0].nombres, "");
  EXPECT_EQ((*leido)[1].origen, "C:\\o");
  EXPECT_TRUE(archivo::records_from_json(" [ ] \n"));
  const std::string malos[] = {
      "",
      "{}",
      "[1]",
      "[[]]",
      "[{\"id\":1}]",
      "[{\"fecha\":-1}]",
      "[{\"fecha\":1.5}]",
      "[{\"fecha\":\"1\"}]",
      "[{\"truncado\":0}]",
      "[{\"nombres\":null}]",
      "[{\"id\":\"a\",\"id\":\"b\"}]",
      "[{\"otra\":1,\"otra\":2}]",
      "[{\"otra\":{\"x\":1,\"x\":2}}]",
      "[] x",
      "[][]",
      "\xEF\xBB\xBF[]",
      std::string("[{\"id\":\"a\0\"}]", 14),
      "[{\"id\":\"\xC3\"}]",
      "[{\"id\":\"a\"}",
  };
  for (const auto& m : malos) EXPECT_FALSE(archivo::records_from_json(m)) << m;
  // The written form, read by the fast reader, and other forms by the general
  // parser, give the same records.
  const std::vector<Archivada> dos = {sample("a", "E:\\x\"\x01"), sample("b", "")};
  const std::string escrito = archivo::records_to_json(dos);
  EXPECT_EQ(archivo::records_from_json(escrito), dos);
  EXPECT_EQ(archivo::records_from_json_general(escrito), dos);
  std::string otro = escrito;
  otro.insert(1, " \n");  // blanks: the general parser's
  EXPECT_EQ(archivo::records_from_json(otro), dos);
  EXPECT_FALSE(archivo::records_from_json(escrito.substr(0, escrito.size() - 1)));
  EXPECT_FALSE(archivo::records_from_json("[{\"id\":\"\xED\xA0\x80\"}]"));  // a surrogate in UTF-8
  // The written form read a piece at a time, whatever the pieces' size:
  // the same records, their names apart; anything else, or a failed read,
  // is no answer.
  const auto by_pieces = [](std::string_view texto, std::size_t tam, std::size_t fallar_en = SIZE_MAX) {
    std::size_t hecho = 0;
    const archivo::LeerTrozo leer = [&](char* destino, std::size_t cabe) -> std::optional<std::size_t> {
      if (hecho >= fallar_en) return std::nullopt;
      const std::size_t n = std::min({tam, cabe, texto.size() - hecho});
      std::copy_n(texto.data() + hecho, n, destino);
      hecho += n;
      return n;
    };
    std::vector<Archivada> r;
    const bool bien = archivo::for_each_written_record(leer, [&](const Archivada& a, std::string& nombres) {
      EXPECT_EQ(a.nombres, "");
      r.push_back(a);
      r.back().nombres = nombres;
    });
    return bien ? std::optional(r) : std::nullopt;
  };
  for (const std::size_t tam : {1, 2, 3, 5, 64, 1 << 20}) {
    SCOPED_TRACE(tam);
    EXPECT_EQ(by_pieces(escrito, tam), dos);
    EXPECT_EQ(by_pieces(escrito + " \n", tam), dos);
    EXPECT_EQ(by_pieces("[]", tam), std::vector<Archivada>{});
    EXPECT_FALSE(by_pieces(otro, tam));
    EXPECT_FALSE(by_pieces(escrito.substr(0, escrito.size() - 1), tam));
    EXPECT_FALSE(by_pieces(escrito + "x", tam));
    EXPECT_FALSE(by_pieces(escrito, tam, escrito.size() - 1));
    EXPECT_FALSE(by_pieces(escrito, tam, escrito.size()));  // the read that finds the end fails
  }
  for (const auto& m : malos) EXPECT_FALSE(by_pieces(m, 3)) << m;
  // An id of 10,000 characters is just a long text.
  EXPECT_TRUE(archivo::records_from_json("[{\"id\":\"" + std::string(10000, 'f') + "\"}]"));
}

TEST_F(Registro, FilesTellMissingDamagedAndRead) {
  EXPECT_EQ(archivo::read_archive_file(u.w("no.json")).estado, archivo::Lectura::ausente);
  u.escribir("roto.json", "[{\"id\":");
  EXPECT_EQ(archivo::read_archive_file(u.w("roto.json")).estado, archivo::Lectura::danada);
  ::mkdir(u.h("carpeta.json").c_str(), 0777);
  EXPECT_EQ(archivo::read_archive_file(u.w("carpeta.json")).estado, archivo::Lectura::ilegible);
  // A link in the record's place is not read through.
  u.escribir("real.json", "[]");
  ::symlink(u.h("real.json").c_str(), u.h("enlace.json").c_str());
  EXPECT_EQ(archivo::read_archive_file(u.w("enlace.json")).estado, archivo::Lectura::ilegible);
  // A twin planted as a link is removed, never written through.
  u.escribir("fuera.txt", "intacto");
  ::symlink(u.h("fuera.txt").c_str(), u.h("real.json.quorvane-parte").c_str());
  ASSERT_FALSE(archivo::write_archive_record(u.w("real.json"), {sample("x", "E:\\y")}));
  EXPECT_EQ(u.leer("fuera.txt"), "intacto");
  EXPECT_EQ(archivo::read_archive_records(u.w("real.json")).size(), 1u);
}

TEST_F(Registro, FrontCodingGivesThePartsLinesAndRoundTrips) {
  EXPECT_EQ(archivo::pack_archive_names({"Fotos\\2019\\a.jpg", "Fotos\\2020\\c.jpg", "Fotos\\2019\\b.jpg"}),
            "0\tFotos\\2019\\a.jpg\n11\tb.jpg\n8\t20\\c.jpg\n");
  EXPECT_EQ(archivo::pack_archive_names({}), "");
  // Tabs and line ends become blanks; equal names keep a line each.
  EXPECT_EQ(archivo::pack_archive_names({"a\tb", "a b", "c\r\nd"}), "0\ta b\n3\t\n0\tc  d\n");
  // "añ" and "aé" share 'a' and the first byte of their second letter: only 'a' counts.
  EXPECT_EQ(archivo::pack_archive_names({"a\xC3\xB1", "a\xC3\xA9"}), "0\ta\xC3\xA9\n1\t\xC3\xB1\n");

  std::vector<std::string> nombres;
  for (int i = 0; i < 200000; ++i)
    nombres.push_back("carpeta " + std::to_string(i % 97) + "\\sub\xC3\xB1" + std::to_string(i % 13) + "\\f" +
                      std::to_string(i * 7919 % 200000) + (i % 3 ? ".jpg" : "\xE6\x97\xA5.txt"));
  const std::string packed = archivo::pack_archive_names(nombres);
  auto vuelta = archivo::unpack_archive_names(packed);
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(vuelta, nombres);
  // Every line's rest starts on a character boundary.
  std::size_t i = 0;
  while (i < packed.size()) {
    const auto tab = packed.find('\t', i);
    ASSERT_NE(tab, std::string::npos);
    if (tab + 1 < packed.size() && packed[tab + 1] != '\n') {
      EXPECT_NE(static_cast<unsigned char>(packed[tab + 1]) & 0xC0, 0x80) << packed.substr(i, 40);
    }
    i = packed.find('\n', tab) + 1;
  }
}

TEST_F(Registro, TheIdIsTheTimeInHexAndEightRandomDigits) {
  win::set_wall_clock_for_test([] { return win::Reloj::time_point(std::chrono::seconds(1765700000)); });
  const std::string id = archivo::new_archive_id(1765700000);
  win::set_wall_clock_for_test({});
  EXPECT_TRUE(id.starts_with("693e71a0-")) << id;
  EXPECT_EQ(shell("printf %x 1765700000"), "693e71a0");
  ASSERT_EQ(id.size(), 17u);
  for (char c : id.substr(9)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
  EXPECT_NE(archivo::new_archive_id(1), archivo::new_archive_id(1));
}

TEST_F(Registro, TheCatalogueKeepsOthersAndFollowsTheDrive) {
  // No archive folder: nothing is written or made.
  EXPECT_FALSE(archivo::write_archive_catalog(u.w(), {sample("a", u.w("Quorvane - Archivo\\C\\a"))}));
  EXPECT_FALSE(std::ifstream(u.h("Quorvane - Archivo")).good());
  ::mkdir(u.h("Quorvane - Archivo").c_str(), 0777);
  // Another computer's entry, and one of ours catalogued under an old letter.
  const Archivada ajena = sample("ajena", "Z:\\Quorvane - Archivo\\C\\otra");
  const Archivada vieja = sample("vieja", "F:\\Quorvane - Archivo\\C\\vieja");
  ASSERT_FALSE(archivo::write_archive_record(u.w("Quorvane - Archivo\\catalogo.json"), {vieja, ajena}, false));
  const Archivada nueva = sample("nueva", u.w("Quorvane - Archivo\\C\\nueva"));
  const Archivada lejos = sample("lejos", "G:\\Quorvane - Archivo\\C\\lejos");
  ASSERT_FALSE(archivo::write_archive_catalog(u.w(), {vieja, lejos, nueva}));
  const auto hay = archivo::read_archive_records(u.w("Quorvane - Archivo\\catalogo.json"));
  ASSERT_EQ(hay.size(), 3u);
  EXPECT_EQ(hay[0].id, "ajena");
  EXPECT_EQ(hay[1].id, "vieja");
  EXPECT_EQ(hay[2].id, "nueva");
  // A damaged catalogue is kept aside first.
  u.escribir("Quorvane - Archivo/catalogo.json", "no es json");
  ASSERT_FALSE(archivo::write_archive_catalog(u.w(), {nueva}));
  EXPECT_EQ(shell("cat " + q(u.h("Quorvane - Archivo")) + "/catalogo.bak-*"), "no es json");
  EXPECT_EQ(archivo::read_archive_records(u.w("Quorvane - Archivo\\catalogo.json")).size(), 1u);
  // An archive folder that is a link counts as none.
  shell("rm -rf " + q(u.h("Quorvane - Archivo")) + " && mkdir " + q(u.h("otro")) + " && ln -s " + q(u.h("otro")) + " " +
        q(u.h("Quorvane - Archivo")));
  EXPECT_FALSE(archivo::write_archive_catalog(u.w(), {nueva}));
  EXPECT_EQ(shell("ls -A " + q(u.h("otro"))), "");
}

TEST_F(Registro, SameEntryIgnoresCaseOnly) {
  const Archivada a = sample("x", "E:\\Quorvane - Archivo\\C\\Ñu");
  EXPECT_TRUE(archivo::same_archive_entry(a, "c:\\users\\usuario\\fotos \"VIEJAS\"\\AÑO\t\x01\x7f",
                                          "e:\\quorvane - archivo\\c\\ñU"));
  EXPECT_FALSE(archivo::same_archive_entry(a, a.origen, "E:\\Quorvane - Archivo\\C\\Ñu\\"));
}

}  // namespace
