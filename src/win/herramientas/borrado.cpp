// The secure erase as Windows would answer it on this machine's disk list:
// the role check and identity scripts, the elevated erase script (its
// re-check, then diskpart fed on its standard input) and diskpart itself.
// diskpart overwrites only what win::backing_refusal allows.
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "herramienta.h"
#include "win/discos_fisicos.h"
#include "win/entorno.h"
#include "win/respaldo_borrable.h"
#include "win/rutas.h"
#include "win/tabla_particiones.h"
#include "win/unidades.h"
#include "win/guiones.h"
#include "win/interno.h"

extern char** environ;

namespace herramientas {

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kIdComprobado = "QUORVANE_BORRADO_ID=";

std::string recortar(std::string s) {
  const auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blanco(s.back())) s.pop_back();
  std::size_t k = 0;
  while (k < s.size() && blanco(s[k])) ++k;
  return s.substr(k);
}

struct Roles {
  bool boot = false, system = false, compuesto = false;
};

// What Get-Disk and Get-Partition say of disk n; nothing when it is not
// there (Get-Disk throws) or its table cannot be read.
std::optional<Roles> roles_de(const win::DiscoFisico& d) {
  Roles r;
  r.boot = d.windows;
  for (const auto& u : win::drive_map())
    if (u.letra == 'C')
      if (auto v = win::volume_disk_of_drive(u); v && v->numero == d.numero) r.boot = true;
  auto t = win::read_partition_table(d.respaldo, d.sector_logico);
  if (!t) return std::nullopt;
  for (const auto& e : t->entradas) {
    const bool gpt = t->estilo == "GPT";
    if (gpt && e.tipo_gpt == "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}") r.system = true;
    if (!gpt && e.activa) r.system = true;
    if (gpt && (e.tipo_gpt == "{af9b60a0-1431-4f62-bc68-3311714a69ad}" ||
                e.tipo_gpt == "{5808c8aa-7e8f-42e0-85d2-e1e90434cfb3}" ||
                e.tipo_gpt == "{e75caf8f-f680-4cee-afa3-b001e56efc2d}"))
      r.compuesto = true;
    if (!gpt && e.tipo_mbr == 0x42) r.compuesto = true;
  }
  return r;
}

std::optional<std::uint32_t> numero(const std::string& s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  return std::uint32_t(std::strtoul(s.c_str(), nullptr, 10));
}

win::DWORD no_esta(std::uint32_t n) {
  std::cerr << "Get-Disk : No MSFT_Disk objects found with property 'Number' equal to '" << n << "'.\n";
  return 1;
}

win::DWORD responder_roles(std::uint32_t n) {
  auto d = win::find_physical_disk(n);
  if (!d) return no_esta(n);
  auto r = roles_de(*d);
  if (!r) return no_esta(n);
  // A disk this machine uses (mounted, swap, under a drive letter or the
  // program's folders) answers as a disk that cannot be looked at.
  if (!r->boot) {
    const auto h = win::backing_facts(d->numero, d->respaldo);
    if (h.montado || h.con_titulares || h.enlace) {
      std::cerr << "Get-Partition : The disk is in use (" << win::backing_refusal(h) << ").\n";
      return 1;
    }
  }
  std::cout << "{\"boot\":" << (r->boot ? "true" : "false") << ",\"system\":" << (r->system ? "true" : "false")
            << ",\"compuesto\":" << (r->compuesto ? "true" : "false") << "}\r\n";
  return 0;
}

win::DWORD responder_identidad(std::uint32_t n) {
  auto d = win::find_physical_disk(n);
  if (!d) return no_esta(n);
  ojson o;
  o["id"] = recortar(d->id_unico);
  o["modelo"] = recortar(d->modelo);
  o["serie"] = recortar(d->serie);
  o["tamano"] = d->tamano;
  std::cout << o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\r\n";
  return 0;
}

// Out-File -Encoding utf8 in Windows PowerShell: a byte-order mark, CRLF lines.
void escribir_log(const std::string& ruta_windows, const std::string& texto) {
  auto host = win::host_path(ruta_windows);
  if (!host) return;
  std::ofstream o(*host, std::ios::binary | std::ios::trunc);
  o << "\xEF\xBB\xBF";
  std::size_t k = 0;
  while (k < texto.size()) {
    std::size_t fin = texto.find('\n', k);
    std::string l = texto.substr(k, fin == std::string::npos ? std::string::npos : fin - k);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    o << l << "\r\n";
    if (fin == std::string::npos) break;
    k = fin + 1;
  }
}

// The native command with `entrada` on its standard input; its output and
// errors together, and its exit code.
std::optional<std::pair<std::string, int>> canalizar(const std::string& programa, const std::string& entrada,
                                                     const std::string& id_comprobado) {
  int a[2], b[2];
  if (::pipe2(a, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(b, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, a[0], 0);
  posix_spawn_file_actions_adddup2(&acciones, b[1], 1);
  posix_spawn_file_actions_adddup2(&acciones, b[1], 2);
  std::string nombre = programa.substr(programa.rfind('/') + 1);
  char* argv[] = {nombre.data(), nullptr};
  // The exit-code channel of this process is not the child's.
  std::vector<char*> entorno;
  for (char** v = environ; *v; ++v)
    if (!std::string_view(*v).starts_with("QUORVANE_CODIGO_FD=") && !std::string_view(*v).starts_with(kIdComprobado))
      entorno.push_back(*v);
  // The stand-in diskpart writes only the disk the script just checked.
  std::string id = std::string(kIdComprobado) + id_comprobado;
  if (!id_comprobado.empty()) entorno.push_back(id.data());
  entorno.push_back(nullptr);
  pid_t pid = 0;
  const int e = ::posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv, entorno.data());
  posix_spawn_file_actions_destroy(&acciones);
  ::close(a[0]);
  ::close(b[1]);
  if (e != 0) {
    ::close(a[1]);
    ::close(b[0]);
    return std::nullopt;
  }
  ssize_t n = ::write(a[1], entrada.data(), entrada.size());
  (void)n;
  ::close(a[1]);
  std::string salida;
  char buf[4096];
  while ((n = ::read(b[0], buf, sizeof buf)) > 0) salida.append(buf, std::size_t(n));
  ::close(b[0]);
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  return std::pair{salida, WIFEXITED(estado) ? WEXITSTATUS(estado) : 1};
}

win::DWORD borrar(const std::vector<std::string>& v) {
  // log, N, N, size, serial x2, uid x2, model, marker, three lines, diskpart
  if (v.size() != 14 || v[1] != v[2] || v[4] != v[5] || v[6] != v[7]) return 1;
  const auto n = numero(v[1]);
  if (!n) return 1;
  const std::string& log = v[0];
  bool bien = false;
  if (auto d = win::find_physical_disk(*n)) {
    const auto r = roles_de(*d);
    bien = r && !r->boot && !r->system && std::to_string(d->tamano) == v[3] &&
           (v[4].empty() || recortar(d->serie) == v[4]) && (v[6].empty() || recortar(d->id_unico) == v[6]) &&
           recortar(d->modelo) == v[8];
  }
  if (!bien) {
    escribir_log(log, v[9]);
    return 3;
  }
  auto programa = win::host_path(v[13]);
  if (!programa) {
    escribir_log(log, "& : The term '" + v[13] + "' is not recognized as the name of a cmdlet.");
    return 1;
  }
  auto r = canalizar(*programa, v[10] + "\r\n" + v[11] + "\r\n" + v[12] + "\r\n", v[6]);
  if (!r) {
    escribir_log(log, "& : The term '" + v[13] + "' is not recognized as the name of a cmdlet.");
    return 1;
  }
  escribir_log(log, r->first);
  return win::DWORD(r->second);
}

// The backing opened once for the erase, without following a link; a block
// device exclusively, so one the kernel has mounted or in use is refused.
// Every check and the write go through this descriptor.
struct Respaldo {
  int fd = -1;
  bool directo = false;
  ~Respaldo() {
    if (fd >= 0) ::close(fd);
  }
};

// Empty when `r` now holds the disk chosen and it may be written; else why not.
std::string abrir_para_borrar(const win::DiscoFisico& d, Respaldo& r) {
  const int base = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  struct stat st {};
  const bool bloque = ::stat(d.respaldo.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  r.fd = ::open(d.respaldo.c_str(), base | O_DIRECT | (bloque ? O_EXCL : 0));
  r.directo = r.fd >= 0;
  if (r.fd < 0 && errno == EINVAL) r.fd = ::open(d.respaldo.c_str(), base | (bloque ? O_EXCL : 0));  // tmpfs
  if (r.fd < 0) {
    const int e = errno;
    std::string no = win::backing_refusal(win::backing_facts(d.numero, d.respaldo));
    if (no.empty()) no = e == EBUSY ? "el disco o una de sus particiones está montado" : std::strerror(e);
    return no;
  }
  std::string no = win::backing_refusal(win::backing_facts_of(r.fd, d.numero, d.respaldo));
  if (!no.empty()) return no;
  // What was opened is what was selected, and what the elevated script checked.
  const std::string id = win::backing_unique_id_of(r.fd);
  const auto comprobado = win::host_variable(std::string(kIdComprobado.substr(0, kIdComprobado.size() - 1)));
  if ((d.id_del_respaldo && id != d.id_unico) ||
      (comprobado && !comprobado->empty() && *comprobado != recortar(d.id_unico)))
    return "el disco ya no es el que se eligió";
  return {};
}

// Zeros over the whole backing in 4 MiB writes (direct while the device takes
// them), then flushed.
std::string limpiar_todo(const win::DiscoFisico& d, Respaldo& r) {
  constexpr std::size_t kTrozo = 4u << 20;
  void* p = nullptr;
  if (::posix_memalign(&p, 4096, kTrozo) != 0) return "sin memoria";
  std::unique_ptr<void, decltype(&std::free)> ceros(p, &std::free);
  std::memset(p, 0, kTrozo);
  // Never past the end of an image: a file that shrank is not grown.
  std::uint64_t tam = d.tamano;
  struct stat st {};
  if (::fstat(r.fd, &st) == 0 && S_ISREG(st.st_mode)) tam = std::min<std::uint64_t>(tam, std::uint64_t(st.st_size));
  std::uint64_t hecho = 0;
  while (hecho < tam) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(kTrozo, tam - hecho));
    ssize_t w = ::pwrite(r.fd, p, n, off_t(hecho));
    if (w < 0 && errno == EINVAL && r.directo) {  // a tail the device's alignment refuses
      const int f = ::fcntl(r.fd, F_GETFL);
      if (f < 0 || ::fcntl(r.fd, F_SETFL, f & ~O_DIRECT) != 0) return std::strerror(errno);
      r.directo = false;
      continue;
    }
    if (w <= 0) return std::strerror(errno);
    hecho += std::uint64_t(w);
  }
  if (::fsync(r.fd) != 0) return std::strerror(errno);
  ::ioctl(r.fd, BLKRRPART);  // a loop device forgets its old partitions
  return {};
}

}  // namespace

std::optional<win::DWORD> erase_script_answer(Llamada& llamada) {
  const auto it = llamada.registro.find("script");
  if (it == llamada.registro.end() || !it->is_string()) return std::nullopt;
  const std::string script = it->get<std::string>();
  if (auto v = encajar(script, win::guiones::kRolesDeDisco)) {
    if (recorded_answer_exists(llamada)) return std::nullopt;
    anotar(llamada);
    auto n = numero((*v)[0]);
    return v->size() == 2 && (*v)[0] == (*v)[1] && n ? responder_roles(*n) : 1;
  }
  if (auto v = encajar(script, win::guiones::kIdentidadDeDisco)) {
    if (recorded_answer_exists(llamada)) return std::nullopt;
    anotar(llamada);
    auto n = numero((*v)[0]);
    return n ? responder_identidad(*n) : 1;
  }
  if (auto v = encajar(script, win::guiones::kBorradoDeDisco)) {
    anotar(llamada);
    return borrar(*v);
  }
  return std::nullopt;
}

win::DWORD diskpart(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  std::cout << "\r\nDiskPart (Quorvane)\r\n\r\n";
  VdiskSesion vdisco;
  std::optional<win::DiscoFisico> elegido;
  win::DWORD codigo = 0;
  std::string linea;
  while (std::getline(std::cin, linea)) {
    linea = recortar(linea);
    const std::string bajo = win::interno::lower_ascii(linea);
    if (bajo.starts_with("select disk ")) {
      auto n = numero(recortar(bajo.substr(12)));
      elegido = n ? win::find_physical_disk(*n) : std::nullopt;
      if (!elegido) {
        std::cout << "The disk you specified is not valid.\r\n\r\nThere is no disk selected.\r\n";
        codigo = 2;
        continue;
      }
      std::cout << "Disk " << elegido->numero << " is now the selected disk.\r\n\r\n";
    } else if (bajo == "clean all") {
      if (!elegido) {
        std::cout << "There is no disk selected to clean.\r\n";
        codigo = 2;
        continue;
      }
      Respaldo respaldo;
      const std::string no = abrir_para_borrar(*elegido, respaldo);
      if (!no.empty()) {
        std::cout << "DiskPart has encountered an error: Access is denied.\r\nSee the System Event Log for more "
                     "information. ("
                  << no << ")\r\n";
        codigo = 5;
        continue;
      }
      std::cout.flush();
      if (win::host_variable("QUORVANE_DISKPART").value_or("") != "fingir") {
        const std::string fallo = limpiar_todo(*elegido, respaldo);
        if (!fallo.empty()) {
          std::cout << "DiskPart has encountered an error: " << fallo << "\r\n";
          codigo = 5;
          continue;
        }
      }
      std::cout << "DiskPart succeeded in cleaning the disk.\r\n\r\n";
    } else if (vdisk_command(bajo, linea, vdisco, codigo)) {
      continue;
    } else if (bajo == "exit") {
      std::cout << "Leaving DiskPart...\r\n";
      break;
    } else if (!bajo.empty()) {
      std::cout << "The arguments specified for this command are not valid.\r\n";
      codigo = 1;
    }
  }
  std::cout.flush();
  return codigo;
}

}  // namespace herramientas
