/* Records the pages a disk answers, for the recorded-pages folders of
 * QUORVANE_DISCOS: NVMe identify controller and log page 02h through the NVMe
 * admin ioctl, or ATA IDENTIFY DEVICE through SG_IO (ATA PASS-THROUGH 16), and
 * `smartctl -j -a` of the same device beside them.
 * Usage (root): capturar_paginas /dev/nvme0n1|/dev/sda <folder>
 * Run by hand on a real drive or in a virtual machine with emulated disks. */
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int guardar(const char* carpeta, const char* nombre, const void* datos, size_t tam) {
  char ruta[4096];
  snprintf(ruta, sizeof ruta, "%s/%s", carpeta, nombre);
  FILE* f = fopen(ruta, "wb");
  if (!f || fwrite(datos, 1, tam, f) != tam) {
    perror(ruta);
    return 1;
  }
  fclose(f);
  printf("%s: %zu bytes\n", ruta, tam);
  return 0;
}

static int nvme(int fd, const char* carpeta) {
  static unsigned char identify[4096], log[512];
  struct nvme_admin_cmd c;
  memset(&c, 0, sizeof c);
  c.opcode = 0x06; /* Identify */
  c.addr = (uint64_t)(uintptr_t)identify;
  c.data_len = sizeof identify;
  c.cdw10 = 1; /* CNS 01h: controller */
  if (ioctl(fd, NVME_IOCTL_ADMIN_CMD, &c) != 0) {
    perror("identify");
    return 1;
  }
  memset(&c, 0, sizeof c);
  c.opcode = 0x02; /* Get Log Page */
  c.nsid = 0xFFFFFFFF;
  c.addr = (uint64_t)(uintptr_t)log;
  c.data_len = sizeof log;
  c.cdw10 = ((sizeof log / 4 - 1) << 16) | 0x02; /* NUMDL, LID 02h */
  if (ioctl(fd, NVME_IOCTL_ADMIN_CMD, &c) != 0) {
    perror("log 02h");
    return 1;
  }
  return guardar(carpeta, "nvme-identify.bin", identify, sizeof identify) |
         guardar(carpeta, "nvme-log02.bin", log, sizeof log);
}

static int ata(int fd, const char* carpeta) {
  static unsigned char pagina[512];
  unsigned char cdb[16] = {0x85, 4 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
  unsigned char sentido[32];
  sg_io_hdr_t io;
  memset(&io, 0, sizeof io);
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = sizeof cdb;
  io.cmdp = cdb;
  io.dxferp = pagina;
  io.dxfer_len = sizeof pagina;
  io.sbp = sentido;
  io.mx_sb_len = sizeof sentido;
  io.timeout = 10000;
  if (ioctl(fd, SG_IO, &io) != 0 || (io.info & SG_INFO_OK_MASK) != SG_INFO_OK) {
    fprintf(stderr, "ATA IDENTIFY DEVICE no respondió (status %d, host %d, driver %d)\n", io.status,
            io.host_status, io.driver_status);
    return 1;
  }
  return guardar(carpeta, "ata-identify.bin", pagina, sizeof pagina);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "uso: %s <dispositivo> <carpeta>\n", argv[0]);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  int r = strstr(argv[1], "nvme") ? nvme(fd, argv[2]) : ata(fd, argv[2]);
  close(fd);
  char orden[8192];
  snprintf(orden, sizeof orden, "smartctl -j -a '%s' > '%s/smartctl.json'", argv[1], argv[2]);
  if (!strchr(argv[1], '\'') && !strchr(argv[2], '\'') && system(orden) < 0) r = 1;
  return r;
}
