// Whole-table reads of real NTFS images made by mkntfs and filled by the
// generator, compared with what the generator made and with sleuthkit's listing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "imagenes.h"
#include "mft/tabla_volumen.h"
#include "mft/texto.h"
#include "win/pruebas.h"
#include "win/volumen.h"

namespace {

using prueba::Imagen;
using prueba::listado_fls;
using prueba::nuestras_rutas;

const char* MANIFIESTO =
    "d\tDocs\n"
    "f\tDocs/a.txt\t5000\n"
    "t\tDocs/a.txt\t1600000000\t1500000000\n"
    "f\tDocs/chico.txt\t10\n"
    "f\tDocs/Largo nombre de archivo.txt\t100\n"
    "n\tDocs/Largo nombre de archivo.txt\tLARGON~1.TXT\n"
    "l\tenlace.txt\tDocs/a.txt\n"
    "f\tdisperso.bin\t10000000\tsparse\n"
    "C\tcomp\n"
    "f\tcomp/z.txt\t200000\n"
    "f\tcon flujo\t10\n"
    "s\tcon flujo\tnota\t9000\n"
    "j\tunion\tDocs\n"
    "d\t$WINDOWS.~BT\n"
    "f\t$WINDOWS.~BT/x.log\t700\n"
    "f\taño ñandú 😀.txt\t3\n"
    "f\tborrar.txt\t3000\n"
    "x\tborrar.txt\n"
    "m\tDocs\t40\t0\n";

// A file with many long hard links: its names overflow into extension
// records behind an attribute list.
std::string muchos_enlaces() {
  std::string m = "d\tenl\nf\tenl/base\t20000\n";
  for (int i = 0; i < 40; ++i) {
    m += "l\tenl/un nombre bastante largo para llenar el registro numero " + std::to_string(i) + "\tenl/base\n";
  }
  return m;
}

void comparar(const Imagen& img, const mft::Registros& leidos) {
  // What we read of the records the generator made, by (record, parent, name).
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, mft::VolumeTableRecord> por_nombre;
  for (const auto& r : leidos) por_nombre[{r.record_number, r.parent_number, r.name}] = r;
  ASSERT_FALSE(img.esperado.empty());
  std::map<std::uint64_t, int> primeros;
  for (const auto& e : img.esperado) {
    auto it = por_nombre.find({e.record_number, e.parent_number, e.name});
    ASSERT_NE(it, por_nombre.end()) << e.name;
    const auto& r = it->second;
    EXPECT_EQ(r.directory, e.directory) << e.name;
    EXPECT_EQ(r.size, e.size) << e.name;
    EXPECT_EQ(r.allocated, e.allocated) << e.name;
    EXPECT_EQ(r.attributes, e.attributes) << e.name;
    EXPECT_EQ(r.modified, e.modified) << e.name;
    EXPECT_EQ(r.created, e.created) << e.name;
    if (!r.extra_link) ++primeros[r.record_number];
  }
  for (auto [n, c] : primeros) EXPECT_EQ(c, 1) << n;  // one first entry per record
  // Nothing but what was made, the root and NTFS's own files.
  std::set<std::uint64_t> hechos;
  for (const auto& e : img.esperado) hechos.insert(e.record_number);
  for (const auto& r : leidos) {
    if (hechos.count(r.record_number)) continue;
    EXPECT_TRUE(r.record_number < 24 || r.parent_number == 11) << r.record_number << " " << r.name;
  }
}

struct Geometria {
  unsigned sector;
  unsigned cluster;
  std::uint64_t mb;
};

class Matriz : public ::testing::TestWithParam<Geometria> {};

TEST_P(Matriz, TableEqualsWhatWasMade) {
  auto g = GetParam();
  Imagen img = Imagen::crear(g.sector, g.cluster, g.mb, std::string(MANIFIESTO) + muchos_enlaces());
  img.mapear('N');
  std::atomic<bool> cancel{false};
  std::uint64_t ultimo_hecho = 0, ultimo_total = 1;
  auto r = mft::read_volume_table('n', cancel, [&](std::uint64_t h, std::uint64_t t) {
    ultimo_hecho = h;
    ultimo_total = t;
  });
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  const auto& leidos = std::get<0>(r);
  comparar(img, leidos);
  EXPECT_EQ(ultimo_hecho, ultimo_total);
  // The junction is marked; $WINDOWS.~BT is a user folder, not a metafile.
  bool union_vista = false;
  for (const auto& x : leidos) {
    if (x.name == "union") {
      union_vista = true;
      EXPECT_TRUE(x.name_surrogate);
      EXPECT_TRUE(x.attributes & 0x400);
    }
    if (x.name == "Docs") {
      EXPECT_FALSE(x.name_surrogate);
    }
    EXPECT_NE(x.name, "borrar.txt");
    EXPECT_NE(x.name, "LARGON~1.TXT");
  }
  EXPECT_TRUE(union_vista);
  if (std::system("command -v fls >/dev/null 2>&1") == 0) {
    // Sleuthkit reads clusters up to 64 KiB; larger ones give it nothing to list.
    auto suyo = listado_fls(img.imagen);
    if (g.cluster > 65536) {
      EXPECT_TRUE(suyo.empty());
    }
    auto nuestro = nuestras_rutas(leidos);
    for (const auto& e : suyo) EXPECT_TRUE(nuestro.count(e)) << e.first << " " << e.second;
    for (const auto& e : nuestro) {
      if (suyo.empty()) break;
      if (e.first >= 24 && e.second.rfind("$Extend", 0) != 0) {
        EXPECT_TRUE(suyo.count(e)) << e.first << " " << e.second;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Geometrias, Matriz,
                         ::testing::Values(Geometria{512, 512, 16}, Geometria{512, 4096, 16}, Geometria{4096, 4096, 32},
                                           Geometria{512, 65536, 64}, Geometria{4096, 2097152, 512},
                                           Geometria{512, 2097152, 512}),
                         [](const auto& info) {
                           return "s" + std::to_string(info.param.sector) + "_c" + std::to_string(info.param.cluster);
                         });

TEST(Imagen, FragmentedMftReadsWhole) {
  std::string m =
      "d\td1\nd\td2\nd\td3\nm\td1\t1200\t0\nf\tbig1\t1500000\nm\td2\t1200\t0\nf\tbig2\t1500000\nm\td3\t1200\t0\n";
  Imagen img = Imagen::crear(512, 4096, 16, m);
  img.mapear('F');
  auto runs = img.runs_de_la_mft();
  EXPECT_GT(runs, 3u) << "the $MFT of this image should be fragmented";
  std::atomic<bool> cancel{false};
  auto r = mft::read_volume_table('F', cancel, nullptr);
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  comparar(img, std::get<0>(r));
}

}  // namespace

namespace {

TEST(Imagen, ReadErrorOnTheVolumeRereadsThroughThePartitionedDisk) {
  Imagen img = Imagen::crear(512, 4096, 16, MANIFIESTO);
  // A disk with a partition table and the volume written at its first partition (1 MiB).
  std::string disco = img.carpeta + "/disco.img";
  ASSERT_EQ(prueba::ejecutar("truncate -s 20M '" + disco + "' && echo 'start=2048, size=32768, type=7' | sfdisk -q '" +
                             disco + "' >/dev/null && dd if='" + img.imagen + "' of='" + disco +
                             "' bs=1M seek=1 conv=notrunc status=none"),
            0);
  img.mapear('P', ", \"disco\": {\"numero\": 3, \"imagen\": \"" + disco + "\", \"desplazamiento\": 1048576}");
  std::vector<std::string> abiertos;
  win::set_device_hook_for_test(
      [&](std::string_view nombre,
          win::Resultado<std::unique_ptr<win::Dispositivo>> d) -> win::Resultado<std::unique_ptr<win::Dispositivo>> {
        abiertos.emplace_back(nombre);
        if (!d || nombre != "\\\\.\\P:") return d;
        auto f = std::make_unique<win::DispositivoConFallos>(std::move(*d));
        f->fallos.push_back({8192, 1ull << 40, win::kErrorCrc});  // all but the boot sector fails on the volume
        return std::unique_ptr<win::Dispositivo>(std::move(f));
      });
  std::atomic<bool> cancel{false};
  auto r = mft::read_volume_table('P', cancel, nullptr);
  win::set_device_hook_for_test(nullptr);
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  EXPECT_EQ(abiertos, (std::vector<std::string>{"\\\\.\\P:", "\\\\.\\PhysicalDrive3"}));
  comparar(img, std::get<0>(r));
}

}  // namespace

namespace {

TEST(Imagen, HundredThousandFiles) {
  Imagen img = Imagen::crear(512, 4096, 400, "d\ta\nd\tb\nm\ta\t50000\t0\nm\tb\t50000\t100\nl\ta/enlace\tb/f000007\n");
  img.mapear('M');
  std::atomic<bool> cancel{false};
  auto r = mft::read_volume_table('M', cancel, nullptr);
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  EXPECT_EQ(img.esperado.size(), 100003u);
  comparar(img, std::get<0>(r));
}

}  // namespace

namespace {

TEST(Imagen, CommittedFixtureReadsAsRecorded) {
  Imagen img = Imagen::desde_fixture("pequena");
  img.mapear('K');
  std::atomic<bool> cancel{false};
  auto r = mft::read_volume_table('K', cancel, nullptr);
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  comparar(img, std::get<0>(r));
  for (const auto& x : std::get<0>(r)) EXPECT_NE(x.name, "borrar.txt");  // its record is on disk, not in use
}

}  // namespace

namespace {

// The $MFT of this volume outgrew record 0: its runs go on in records that
// an attribute list names.
const char* const MFT_CON_LISTA = "d\tllenar\nd\tmuchos\nF\tllenar\t8192\nm\tmuchos\t6000\t0\n";

std::vector<mft::VolumeTableRecord> en_orden(std::vector<mft::VolumeTableRecord> v) {
  auto clave = [](const mft::VolumeTableRecord& r) {
    return std::tie(r.record_number, r.extra_link, r.parent_number, r.name, r.size, r.allocated, r.modified, r.created,
                    r.attributes, r.directory);
  };
  std::sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return clave(a) < clave(b); });
  return v;
}

TEST(Imagen, FileLayoutRoadReadsAnMftWithAnAttributeListWhole) {
  Imagen img = Imagen::crear(512, 512, 20, MFT_CON_LISTA);
  std::string istat;
  if (FILE* p = ::popen(("istat '" + img.imagen + "' 0").c_str(), "r")) {
    char b[4096];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) istat.append(b, n);
    ::pclose(p);
  }
  ASSERT_NE(istat.find("$ATTRIBUTE_LIST"), std::string::npos) << istat;
  img.mapear('L');
  std::atomic<bool> cancel{false};
  auto cruda = mft::read_volume_table('L', cancel, nullptr);
  ASSERT_TRUE(mft::ok(cruda)) << std::get<1>(cruda).message();
  // Every read of the volume past its boot sector fails and there is no
  // disk to read it through: NTFS's own file list is what is left.
  win::set_device_hook_for_test(
      [](std::string_view nombre,
         win::Resultado<std::unique_ptr<win::Dispositivo>> d) -> win::Resultado<std::unique_ptr<win::Dispositivo>> {
        if (!d || nombre != "\\\\.\\L:") return d;
        auto f = std::make_unique<win::DispositivoConFallos>(std::move(*d));
        f->fallos.push_back({8192, 1ull << 40, win::kErrorCrc});
        return std::unique_ptr<win::Dispositivo>(std::move(f));
      });
  std::uint64_t progreso = 0;
  auto r = mft::read_volume_table('L', cancel, [&](std::uint64_t h, std::uint64_t) { progreso = h; });
  win::set_device_hook_for_test(nullptr);
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  const auto& leidos = std::get<0>(r);
  comparar(img, leidos);
  EXPECT_GT(progreso, 7000u);
  EXPECT_EQ(prueba::cifras_tabla(leidos), prueba::cifras_fls(img.imagen));
  EXPECT_EQ(prueba::cifras_tabla(leidos), prueba::cifras_tabla(std::get<0>(cruda)));
  EXPECT_TRUE(en_orden(leidos) == en_orden(std::get<0>(cruda))) << leidos.size() << " " << std::get<0>(cruda).size();
  // Sleuthkit also names the $MFT's extension records after it; user files are compared.
  auto suyo = listado_fls(img.imagen);
  auto nuestro = nuestras_rutas(leidos);
  for (const auto& e : suyo) {
    if (e.first >= 24) {
      EXPECT_TRUE(nuestro.count(e)) << e.first << " " << e.second;
    }
  }
}

// A handle keeps the image's $MFT map between calls only while its bytes stay
// the same: a table grown under an open handle is answered as a fresh handle
// answers it.
TEST(Imagen, HandleSeesTheMftGrowBetweenCalls) {
  Imagen img = Imagen::crear(512, 4096, 32, "d\tDocs\nf\tDocs/a\t10\n");
  img.mapear('L');
  auto abrir = [] {
    auto h =
        win::Dispositivo::CreateFileW("\\\\.\\L:", win::kGenericRead, win::kFileShareRead | win::kFileShareWrite, 0);
    EXPECT_TRUE(h);
    return std::move(*h);
  };
  auto datos = [](win::Dispositivo& h) {
    std::string b(96, '\0');
    win::DWORD n = 0;
    EXPECT_EQ(h.DeviceIoControl(win::kFsctlGetNtfsVolumeData, nullptr, 0, b.data(), b.size(), n), win::kErrorSuccess);
    return b;
  };
  auto capa = [](win::Dispositivo& h, std::uint64_t numero) {
    std::string in(32, '\0'), out(65536, '\0');
    in[0] = 1;
    in[8] = 2;  // FILE_LAYOUT_FILTER_TYPE_FILEID
    for (int i = 0; i < 8; ++i) in[16 + i] = in[24 + i] = char(numero >> (8 * i));
    win::DWORD n = 0;
    const auto e = h.DeviceIoControl(win::kFsctlQueryFileLayout, in.data(), in.size(), out.data(), out.size(), n);
    return std::make_pair(e, out.substr(0, n));
  };
  auto h = abrir();
  const std::string antes = datos(*h);
  const std::uint64_t registros = mft::le64(reinterpret_cast<const std::uint8_t*>(antes.data()) + 56) / 1024;
  EXPECT_EQ(capa(*h, registros + 100).first, win::kErrorHandleEof);
  std::ofstream(img.carpeta + "/mas.txt") << "d\tmas\nm\tmas\t3000\t0\n";
  ASSERT_EQ(prueba::ejecutar(std::string(QUORVANE_BIN_DIR) + "/generar_ntfs '" + img.imagen + "' '" + img.carpeta +
                             "/mas.txt' /dev/null"),
            0);
  auto fresco = abrir();
  const std::string despues = datos(*fresco);
  EXPECT_NE(despues, antes);
  EXPECT_EQ(datos(*h), despues);
  const auto suya = capa(*fresco, registros + 100);
  EXPECT_EQ(suya.first, win::kErrorSuccess);
  EXPECT_EQ(capa(*h, registros + 100), suya);
}

}  // namespace
