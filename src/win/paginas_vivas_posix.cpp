#include "win/paginas_vivas.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace win {

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

PaginaViva nvme(int fd, bool log) {
  std::string b(log ? 512 : 4096, '\0');
  nvme_admin_cmd c{};
  c.addr = reinterpret_cast<std::uint64_t>(b.data());
  c.data_len = std::uint32_t(b.size());
  if (log) {
    c.opcode = 0x02;  // Get Log Page
    c.nsid = 0xFFFFFFFF;
    c.cdw10 = std::uint32_t((b.size() / 4 - 1) << 16) | 0x02;  // NUMDL, LID 02h
  } else {
    c.opcode = 0x06;  // Identify
    c.cdw10 = 1;      // CNS 01h: controller
  }
  if (::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &c) != 0) return {std::nullopt, error_from_errno(errno)};
  return {b, 0};
}

// ATA PASS-THROUGH (16), PIO data-in of one 512-byte block.
PaginaViva ata(int fd, std::uint8_t comando, std::uint8_t feature) {
  std::string b(512, '\0');
  unsigned char cdb[16] = {0x85, 4 << 1, 0x0E, 0, feature, 0, 1, 0, 1, 0, 0, 0, 0, 0, comando, 0};
  if (comando == 0xB0) {
    cdb[10] = 0x4F;  // SMART signature in LBA mid/high
    cdb[12] = 0xC2;
  }
  unsigned char sentido[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = sizeof cdb;
  io.cmdp = cdb;
  io.dxferp = b.data();
  io.dxfer_len = std::uint32_t(b.size());
  io.sbp = sentido;
  io.mx_sb_len = sizeof sentido;
  io.timeout = 10000;
  if (::ioctl(fd, SG_IO, &io) != 0) return {std::nullopt, error_from_errno(errno)};
  if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK) return {std::nullopt, kErrorIoDevice};
  return {b, 0};
}

// smartctl's JSON of the device: its standard output whatever its exit
// status (a bit mask of findings, not a failure).
PaginaViva smartctl(const std::string& dispositivo) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return {std::nullopt, error_from_errno(errno)};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  std::string a0 = "smartctl", a1 = "-j", a2 = "-a", a3 = dispositivo;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  const int e = ::posix_spawnp(&pid, "smartctl", &acciones, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&acciones);
  ::close(tubo[1]);
  if (e != 0) {
    ::close(tubo[0]);
    return {std::nullopt, kErrorFileNotFound};
  }
  std::string salida;
  char b[4096];
  for (;;) {
    const ssize_t n = ::read(tubo[0], b, sizeof b);
    if (n > 0) salida.append(b, std::size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(tubo[0]);
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {}
  return {salida, 0};
}

}  // namespace

bool is_live_device(std::string_view ruta) {
  if (!ruta.starts_with("/dev/")) return false;
  struct stat st {};
  return ::stat(std::string(ruta).c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

PaginaViva read_live_page(const std::string& dispositivo, std::string_view nombre) {
  if (nombre == "smartctl") return smartctl(dispositivo);
  const bool es_nvme = dispositivo.find("nvme") != std::string::npos;
  const bool pide_nvme = nombre == "nvme-identify" || nombre == "nvme-log02";
  const bool pide_ata = nombre == "ata-identify" || nombre == "smart-d0" || nombre == "smart-d1";
  if ((!pide_nvme && !pide_ata) || es_nvme != pide_nvme) return {std::nullopt, kErrorNotSupported};
  Descriptor d;
  d.fd = ::open(dispositivo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (d.fd < 0) return {std::nullopt, error_from_errno(errno)};
  if (nombre == "nvme-identify") return nvme(d.fd, false);
  if (nombre == "nvme-log02") return nvme(d.fd, true);
  if (nombre == "ata-identify") return ata(d.fd, 0xEC, 0);
  return ata(d.fd, 0xB0, nombre == "smart-d0" ? 0xD0 : 0xD1);
}

}  // namespace win
