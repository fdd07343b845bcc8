// The video tool download against a loopback HTTPS server (Python's
// http.server in ssl, with a CA made here by openssl). Archives are built by
// Python's zipfile; digests and the manifest are checked with sha256sum.
#include "limpieza/herramienta_video.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "plataforma/programas.h"
#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "herramienta_de_prueba.h"
#include "comun/orden.h"

namespace {

namespace fs = std::filesystem;

std::string sha256sum(const std::string& ruta) {
  return externo::salida_entera("sha256sum '" + ruta + "'").substr(0, 64);
}

const char* kHacerZips = R"PY(
import os, struct, sys, zipfile
d = sys.argv[1]
def hacer(nombre, entradas, enlaces=()):
    with zipfile.ZipFile(os.path.join(d, nombre), "w", zipfile.ZIP_DEFLATED) as z:
        for n, datos in entradas:
            z.writestr(n, datos)
        for n, destino in enlaces:
            i = zipfile.ZipInfo(n)
            i.create_system = 3
            i.external_attr = (0o120777 << 16)
            z.writestr(i, destino)
bueno = [
    ("ffmpeg-9.1/bin/ffmpeg.exe", b"#!/bin/sh\necho ffmpeg\n"),
    ("ffmpeg-9.1/bin/ffprobe.exe", b"#!/bin/sh\necho ffprobe\n"),
    ("ffmpeg-9.1/bin/avcodec-61.dll", os.urandom(300000)),
    ("ffmpeg-9.1/bin/FFmpeg.exe", b"case"),
    ("ffmpeg-9.1/bin/swscale-8.DLL", b"caps"),
    ("ffmpeg-9.1/bin/ffplay.exe", b"other program"),
    ("ffmpeg-9.1/doc/README.txt", b"docs"),
    ("ffmpeg-9.1/include/bin/x.h", b"header"),
    ("../fuera/bin/escapa.dll", b"climbs"),
    ("/raiz/bin/absoluta.dll", b"absolute"),
    ("ffmpeg-9.1/bin/", b""),
]
hacer("bueno.zip", bueno, [("ffmpeg-9.1/bin/enlace.dll", "/etc/passwd")])
hacer("otro.zip", [(n.replace("9.1", "9.2"), b) for n, b in bueno[:3]])
hacer("sin_probe.zip", [e for e in bueno if "ffprobe" not in e[0]])
hacer("bin_arriba.zip", [("bin/ffmpeg.exe", b"a"), ("bin/ffprobe.exe", b"b")])
# The same archive with its first entry marked encrypted, or stored with a
# method the reader lacks (6, implode), in both headers.
def marcar(origen, destino, campo_local, campo_central, valor, bit):
    b = bytearray(open(os.path.join(d, origen), "rb").read())
    i = b.find(b"PK\x03\x04")
    c = b.find(b"PK\x01\x02")
    for base, off in ((i, campo_local), (c, campo_central)):
        if bit:
            (v,) = struct.unpack_from("<H", b, base + off)
            struct.pack_into("<H", b, base + off, v | valor)
        else:
            struct.pack_into("<H", b, base + off, valor)
    open(os.path.join(d, destino), "wb").write(bytes(b))
marcar("bueno.zip", "cifrado.zip", 6, 8, 1, True)
marcar("bueno.zip", "metodo.zip", 8, 10, 6, False)
)PY";

class HerramientaVideo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { srv_ = new prueba::ServidorTls(kHacerZips); }
  static void TearDownTestSuite() {
    delete srv_;
    srv_ = nullptr;
  }
  void SetUp() override {
    srv_->forget_requests();
    datos_ = unidad_.w("Datos");
    win::create_directory_all(datos_);
  }
  void TearDown() override { win::pruebas::limpiar_fallos(); }

  // The pinned build is `fijada` with the digest of the file `digesto_de`.
  limpieza::FuenteVideo source(const std::string& fijada, const std::string& digesto_de = "bueno.zip") const {
    limpieza::FuenteVideo f;
    f.fijada = srv_->base + fijada;
    f.digesto_fijado = sha256sum(srv_->www(digesto_de));
    f.sumas = srv_->base + "checksums.sha256";
    f.nueva = srv_->base + "ffmpeg-n9.1-latest-win64-lgpl-shared-9.1.zip";
    f.autoridad = srv_->ca;
    f.segundos_sin_datos = 3;
    return f;
  }
  limpieza::HerramientaVideo fetch(const limpieza::FuenteVideo& f) {
    return limpieza::ensure_ffmpeg(datos_, sink(), "Bajando", parar_, f);
  }
  limpieza::ProgressSink sink() {
    return [this](limpieza::ActionProgress p) {
      std::lock_guard l(m_);
      eventos_.push_back(std::move(p));
      if (parar_al_primero_) parar_ = true;
    };
  }
  std::set<std::string> bin_names() const {
    std::set<std::string> r;
    if (fs::exists(unidad_.h("Datos/ffmpeg/bin")))
      for (const auto& e : fs::directory_iterator(unidad_.h("Datos/ffmpeg/bin"))) r.insert(e.path().filename());
    return r;
  }
  bool data_folder_empty() const { return fs::is_empty(unidad_.h("Datos")); }

  static prueba::ServidorTls* srv_;
  prueba::UnidadDePrueba unidad_;
  std::string datos_;
  std::atomic<bool> parar_{false};
  bool parar_al_primero_ = false;
  std::mutex m_;
  std::vector<limpieza::ActionProgress> eventos_;
};
prueba::ServidorTls* HerramientaVideo::srv_ = nullptr;

const std::string kMal = "La descarga de ffmpeg no es la esperada.";

TEST_F(HerramientaVideo, PinnedBuildUnpacksOnlyTheProgramsAndDllsOfItsBinFolder) {
  const auto f = source("bueno.zip");
  auto r = fetch(f);
  ASSERT_TRUE(r.ruta) << r.error;
  EXPECT_EQ(*r.ruta, datos_ + "\\ffmpeg\\bin\\ffmpeg.exe");
  EXPECT_EQ(srv_->requests(), std::vector<std::string>{"/bueno.zip"});  // the checksum list is never asked
  EXPECT_EQ(bin_names(), (std::set<std::string>{"ffmpeg.exe", "ffprobe.exe", "avcodec-61.dll"}));
  // The manifest is what sha256sum itself accepts, and the programs can be started.
  EXPECT_EQ(std::system(("cd '" + unidad_.h("Datos/ffmpeg/bin") + "' && sha256sum --quiet -c ../bin.sha256").c_str()),
            0);
  EXPECT_EQ(externo::salida_entera("'" + unidad_.h("Datos/ffmpeg/bin/ffprobe.exe") + "'"), "ffprobe\n");
  EXPECT_EQ(limpieza::ffmpeg_exe_path(datos_, f), r.ruta);

  ASSERT_FALSE(eventos_.empty());
  const auto tam = fs::file_size(srv_->www("bueno.zip"));
  for (const auto& e : eventos_) {
    EXPECT_EQ(e.hechos, 0u);
    EXPECT_EQ(e.total, 1u);
    EXPECT_EQ(e.bytes_total, 82'792'908u);
    EXPECT_EQ(e.actual, "Bajando");
    EXPECT_LE(e.bytes, tam);
  }
  EXPECT_EQ(eventos_.back().bytes, tam);

  // A changed or missing file makes the tool absent again.
  unidad_.escribir("Datos/ffmpeg/bin/avcodec-61.dll", "changed");
  EXPECT_FALSE(limpieza::ffmpeg_exe_path(datos_, f));
}

// What bin must hold is read from the kept archive whose digest the program
// trusts, never from a file anything could rewrite beside it.
TEST_F(HerramientaVideo, BinIsCheckedAgainstTheKeptArchiveAndAChangeMeansAFreshFetch) {
  const auto f = source("bueno.zip");
  const std::string bin = "Datos/ffmpeg/bin/";
  struct Caso {
    const char* que;
    std::function<void()> cambio;
    bool sirve;
  } casos[] = {
      {"untouched", [] {}, true},
      {"no manifest", [&] { fs::remove(unidad_.h("Datos/ffmpeg/bin.sha256")); }, true},
      {"a planted DLL", [&] { unidad_.escribir(bin + "version.dll", "planted"); }, false},
      {"a changed program, the manifest rewritten to match",
       [&] {
         unidad_.escribir(bin + "ffmpeg.exe", "#!/bin/sh\necho planted\n");
         externo::salida_entera("cd '" + unidad_.h(bin) + "' && sha256sum * > ../bin.sha256");
       },
       false},
      {"a missing DLL", [&] { fs::remove(unidad_.h(bin + "avcodec-61.dll")); }, false},
      {"a folder planted", [&] { fs::create_directories(unidad_.h(bin + "plugins")); }, false},
      {"a program that is a link to an outside copy of the same bytes",
       [&] {
         fs::copy_file(unidad_.h(bin + "ffmpeg.exe"), unidad_.h("copia-ffmpeg.exe"),
                       fs::copy_options::overwrite_existing);
         fs::remove(unidad_.h(bin + "ffmpeg.exe"));
         fs::create_symlink(unidad_.h("copia-ffmpeg.exe"), unidad_.h(bin + "ffmpeg.exe"));
       },
       false},
      {"the tool's folder swapped for a link to an outside copy",
       [&] {
         fs::remove_all(unidad_.h("fuera-ffmpeg"));
         fs::copy(unidad_.h("Datos/ffmpeg"), unidad_.h("fuera-ffmpeg"), fs::copy_options::recursive);
         fs::remove_all(unidad_.h("Datos/ffmpeg"));
         fs::create_directory_symlink(unidad_.h("fuera-ffmpeg"), unidad_.h("Datos/ffmpeg"));
       },
       false},
      {"no archive", [&] { fs::remove(unidad_.h("Datos/ffmpeg/ffmpeg.zip")); }, false},
      {"an archive the program does not trust",
       [&] {
         fs::copy_file(srv_->www("otro.zip"), unidad_.h("Datos/ffmpeg/ffmpeg.zip"),
                       fs::copy_options::overwrite_existing);
       },
       false},
  };
  for (const auto& c : casos) {
    fs::remove_all(unidad_.h("Datos/ffmpeg"));
    ASSERT_TRUE(fetch(f).ruta) << c.que;
    c.cambio();
    EXPECT_EQ(limpieza::ffmpeg_exe_path(datos_, f).has_value(), c.sirve) << c.que;
    if (c.sirve) continue;
    // Fetched again: bin is the archive's alone once more.
    ASSERT_TRUE(fetch(f).ruta) << c.que;
    EXPECT_EQ(bin_names(), (std::set<std::string>{"ffmpeg.exe", "ffprobe.exe", "avcodec-61.dll"})) << c.que;
    EXPECT_EQ(externo::salida_entera("'" + unidad_.h(bin + "ffmpeg.exe") + "'"), "ffmpeg\n") << c.que;
    EXPECT_TRUE(limpieza::ffmpeg_exe_path(datos_, f)) << c.que;
    EXPECT_FALSE(fs::is_symlink(unidad_.h("Datos/ffmpeg"))) << c.que;
  }
  // The outside copy the link led to was neither written nor removed.
  EXPECT_EQ(
      externo::salida("cd '" + unidad_.h("fuera-ffmpeg/bin") + "' && sha256sum --quiet -c ../bin.sha256 && echo bien"),
      "bien");
}

TEST_F(HerramientaVideo, WithoutThePinnedBuildTheNewestIsTakenOnlyWhenItsDigestIsKnown) {
  const auto digesto = sha256sum(srv_->www("otro.zip"));
  std::string mayus = digesto;
  for (auto& c : mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string nombre = "ffmpeg-n9.1-latest-win64-lgpl-shared-9.1.zip";
  struct Caso {
    std::string lista;
    bool conocido;
    bool sirve;
  } casos[] = {
      {mayus + " *" + nombre + "\r\n", true, true},
      {"\n" + std::string(64, 'a') + "  other.zip\n" + digesto + "  " + nombre + "\n", true, true},
      {digesto + "  " + nombre + "\n", false, false},  // the server's list alone vouches for nothing
      {std::string(64, 'a') + "  other.zip\n", true, false},
      {digesto.substr(1) + "  " + nombre + "\n", true, false},
      {digesto + "0  " + nombre + "\n", true, false},
  };
  fs::copy_file(srv_->www("otro.zip"), srv_->www(nombre), fs::copy_options::overwrite_existing);
  for (const auto& c : casos) {
    std::ofstream(srv_->www("checksums.sha256"), std::ios::binary) << c.lista;
    fs::remove_all(unidad_.h("Datos/ffmpeg"));
    srv_->forget_requests();
    auto f = source("missing.zip");
    if (c.conocido) f.digestos_conocidos = {digesto};
    auto r = fetch(f);
    EXPECT_EQ(r.ruta.has_value(), c.sirve) << c.lista << r.error;
    if (!c.sirve) {
      EXPECT_EQ(r.error, kMal) << c.lista;
      EXPECT_TRUE(data_folder_empty());
    }
    auto pedidos = srv_->requests();
    ASSERT_GE(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0], "/missing.zip");
    EXPECT_EQ(pedidos[1], "/checksums.sha256");
  }
}

TEST_F(HerramientaVideo, FailedDownloadsLeaveTheDataFolderUntouched) {
  // Wrong digest, a cut connection, a stalled server, a missing list.
  auto mal = fetch(source("bueno.zip", "otro.zip"));
  EXPECT_EQ(mal.error, kMal);
  auto cortada = fetch(source("cortar/bueno.zip"));
  EXPECT_FALSE(cortada.ruta);
  EXPECT_NE(cortada.error, kMal);
  EXPECT_FALSE(cortada.error.empty());
  auto parada = fetch(source("parar/bueno.zip"));
  EXPECT_FALSE(parada.ruta);
  EXPECT_FALSE(parada.error.empty());
  fs::remove(srv_->www("checksums.sha256"));
  auto sin_lista = fetch(source("missing.zip"));
  EXPECT_FALSE(sin_lista.ruta);
  EXPECT_NE(sin_lista.error, kMal);
  EXPECT_TRUE(data_folder_empty());
}

TEST_F(HerramientaVideo, StopDuringTheBodyEndsWithCanceled) {
  parar_al_primero_ = true;
  auto r = fetch(source("parar/bueno.zip"));
  EXPECT_EQ(r.error, "Cancelado.");
  EXPECT_TRUE(data_folder_empty());
}

TEST_F(HerramientaVideo, ABodyReachingThreeTimesTheExpectedSizeIsRefusedThere) {
  auto justo = fetch(source("ceros/248378724"));
  EXPECT_EQ(justo.error, kMal);  // read to the end, then the digest differs
  EXPECT_EQ(eventos_.back().bytes, 248'378'724u);
  eventos_.clear();
  auto grande = fetch(source("ceros/400000000"));
  EXPECT_EQ(grande.error, kMal);
  EXPECT_GE(eventos_.back().bytes, 248'378'725u);
  EXPECT_LT(eventos_.back().bytes, 248'378'725u + limpieza::kPiezaFfmpeg);
  EXPECT_TRUE(data_folder_empty());
}

TEST_F(HerramientaVideo, ArchivesWithoutBothProgramsOrWithUnreadableEntriesKeepTheOldTool) {
  ASSERT_TRUE(fetch(source("bueno.zip")).ruta);
  const auto antes = sha256sum(unidad_.h("Datos/ffmpeg/bin.sha256"));
  for (const char* zip : {"sin_probe.zip", "bin_arriba.zip"}) {
    auto r = fetch(source(zip, zip));
    EXPECT_EQ(r.error, kMal) << zip;
    EXPECT_FALSE(fs::exists(unidad_.h("Datos/ffmpeg/bin-bajando"))) << zip;
  }
  for (const char* zip : {"cifrado.zip", "metodo.zip"}) {
    auto r = fetch(source(zip, zip));
    EXPECT_FALSE(r.ruta) << zip;
    EXPECT_NE(r.error, kMal) << zip;  // the ZIP reader's own text
  }
  EXPECT_EQ(sha256sum(unidad_.h("Datos/ffmpeg/bin.sha256")), antes);
  EXPECT_TRUE(limpieza::ffmpeg_exe_path(datos_, source("bueno.zip")));
}

TEST_F(HerramientaVideo, AFullDiskWhileUnpackingKeepsTheOldToolAndTheNextTryCleansUp) {
  ASSERT_TRUE(fetch(source("bueno.zip")).ruta);
  win::pruebas::fallar_en(win::pruebas::Operacion::escribir, 2, win::kErrorDiskFull);
  auto r = fetch(source("bueno.zip"));
  EXPECT_EQ(r.error, win::format_os_error(win::kErrorDiskFull));
  EXPECT_TRUE(fs::exists(unidad_.h("Datos/ffmpeg/bin-bajando")));
  EXPECT_TRUE(limpieza::ffmpeg_exe_path(datos_, source("bueno.zip")));
  win::pruebas::limpiar_fallos();
  ASSERT_TRUE(fetch(source("bueno.zip")).ruta);
  EXPECT_FALSE(fs::exists(unidad_.h("Datos/ffmpeg/bin-bajando")));
}

// What every file under `carpeta` holds, for a before-and-after look.
std::string tree_digests(const std::string& carpeta) {
  return externo::salida("cd '" + carpeta + "' && find . -type f -print0 | sort -z | xargs -0 -r sha256sum");
}

// The outside folder a swapped tool folder leads to: programs that say they
// were planted.
void plant_outside(prueba::UnidadDePrueba& u, const std::string& carpeta) {
  fs::create_directories(u.h(carpeta + "/bin"));
  for (const char* n : {"ffmpeg.exe", "ffprobe.exe"}) {
    u.escribir(carpeta + "/bin/" + n, "#!/bin/sh\necho planted\n");
    fs::permissions(u.h(carpeta + "/bin/" + n), fs::perms::owner_all);
  }
}

std::string run_held(const win::Archivo& programa, const std::string& ruta) {
  plataforma::Comando c{ruta, {}, {}, std::nullopt};
  c.programa_abierto = &programa;
  auto r = plataforma::run_command_with_timeout(std::move(c), 60);
  return r ? r->output : "(did not start)";
}

// The tool's folder swapped for a link to an outside folder while the
// fetched tool is being written: every file goes into the folder that was
// checked, nothing outside is written, and what starts is what was written.
TEST_F(HerramientaVideo, AToolFolderSwappedWhileWritingRedirectsNothing) {
  const auto f = source("bueno.zip");
  plant_outside(unidad_, "fuera-ffmpeg");
  const auto fuera = tree_digests(unidad_.h("fuera-ffmpeg"));
  bool hecho = false;
  win::pruebas::antes_de(win::pruebas::Operacion::escribir, [&] {
    if (hecho) return;
    hecho = true;
    fs::rename(unidad_.h("Datos/ffmpeg"), unidad_.h("Datos/ffmpeg.apartada"));
    fs::create_directory_symlink(unidad_.h("fuera-ffmpeg"), unidad_.h("Datos/ffmpeg"));
  });
  auto r = fetch(f);
  win::pruebas::limpiar_fallos();
  ASSERT_TRUE(hecho);
  EXPECT_EQ(tree_digests(unidad_.h("fuera-ffmpeg")), fuera);
  EXPECT_TRUE(fs::exists(unidad_.h("Datos/ffmpeg.apartada/bin/avcodec-61.dll")));
  ASSERT_TRUE(r.ruta) << r.error;
  auto p = limpieza::hold_video_tool(*r.ruta);
  ASSERT_TRUE(p);
  EXPECT_EQ(run_held(p->ffmpeg, p->ffmpeg_ruta), "ffmpeg\n");
  EXPECT_EQ(run_held(p->ffprobe, p->ffprobe_ruta), "ffprobe\n");
  // The link is no tool: the next look fetches again, into a fresh folder.
  EXPECT_FALSE(limpieza::ffmpeg_exe_path(datos_, f));
  ASSERT_TRUE(fetch(f).ruta);
  EXPECT_FALSE(fs::is_symlink(unidad_.h("Datos/ffmpeg")));
  EXPECT_EQ(tree_digests(unidad_.h("fuera-ffmpeg")), fuera);
}

// Checked, then the tool's folder or its program swapped: what starts is the
// file that was checked, never what the path names by then.
TEST_F(HerramientaVideo, WhatStartsIsTheCheckedFile) {
  const auto f = source("bueno.zip");
  struct Caso {
    const char* que;
    std::function<void()> cambio;
  } casos[] = {
      {"the tool's folder swapped for a link",
       [&] {
         fs::rename(unidad_.h("Datos/ffmpeg"), unidad_.h("Datos/ffmpeg.apartada"));
         fs::create_directory_symlink(unidad_.h("fuera-ffmpeg"), unidad_.h("Datos/ffmpeg"));
       }},
      {"the programs replaced",
       [&] {
         for (const char* n : {"ffmpeg.exe", "ffprobe.exe"}) {
           fs::remove(unidad_.h(std::string("Datos/ffmpeg/bin/") + n));
           fs::copy_file(unidad_.h(std::string("fuera-ffmpeg/bin/") + n),
                         unidad_.h(std::string("Datos/ffmpeg/bin/") + n));
         }
       }},
  };
  plant_outside(unidad_, "fuera-ffmpeg");
  for (const auto& c : casos) {
    fs::remove_all(unidad_.h("Datos/ffmpeg"));
    fs::remove_all(unidad_.h("Datos/ffmpeg.apartada"));
    ASSERT_TRUE(fetch(f).ruta) << c.que;
    auto ruta = limpieza::ffmpeg_exe_path(datos_, f);
    ASSERT_TRUE(ruta) << c.que;
    c.cambio();
    auto p = limpieza::hold_video_tool(*ruta);
    ASSERT_TRUE(p) << c.que;
    EXPECT_EQ(run_held(p->ffmpeg, p->ffmpeg_ruta), "ffmpeg\n") << c.que;
    EXPECT_EQ(run_held(p->ffprobe, p->ffprobe_ruta), "ffprobe\n") << c.que;
  }
}

TEST(HerramientaVideoRuta, NeedsBothProgramsAndTheArchiveTheyCameFrom) {
  prueba::UnidadDePrueba u;
  fs::create_directories(u.h("D/ffmpeg/bin"));
  u.escribir("D/ffmpeg/bin/ffmpeg.exe", "a");
  const auto d = u.w("D");
  EXPECT_FALSE(limpieza::ffmpeg_exe_path(d));  // no ffprobe.exe
  u.escribir("D/ffmpeg/bin/ffprobe.exe", "b");
  // A manifest written by hand vouches for nothing.
  u.escribir("D/ffmpeg/bin.sha256",
             externo::salida_entera("cd '" + u.h("D/ffmpeg/bin") + "' && sha256sum ffmpeg.exe ffprobe.exe"));
  EXPECT_FALSE(limpieza::ffmpeg_exe_path(d));
}

TEST(HerramientaVideoSumas, ChecksumListLines) {
  const std::string h(64, 'c'), H(64, 'C'), nombre = "f.zip";
  struct Caso {
    std::string lista;
    std::optional<std::string> digesto;
  } casos[] = {
      {h + "  f.zip\n", h},
      {H + " *f.zip\r\n", h},
      {H + "\t**f.zip  \n", h},
      {h + "\xC2\xA0" + "f.zip\n", h},  // a no-break space separates too
      {"\n\n" + h + "  g.zip\n" + std::string(64, 'd') + "  f.zip\n" + h + "  f.zip", std::string(64, 'd')},
      {h.substr(1) + "  f.zip\n", std::nullopt},
      {h + "c  f.zip\n", std::nullopt},
      {std::string(63, 'c') + "g  f.zip\n", std::nullopt},
      {h + "  f.zip.bak\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(limpieza::digest_from_checksum_list(c.lista, nombre), c.digesto) << c.lista;
}

}  // namespace
