#pragma once
// A scratch file for the readers that take a path: made once per run, each
// input written over it.
#include <cstdlib>
#include <string>

#include <unistd.h>

inline std::string archivo_temporal(std::string plantilla) {
  const int fd = ::mkstemp(plantilla.data());
  if (fd < 0) std::abort();
  ::close(fd);
  return plantilla;
}
