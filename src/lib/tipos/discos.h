#pragma once
// Placeholders filled by the disk inventory and the disk-writers command.
namespace lib {

// One physical disk of the inventory.
struct PhysicalDisk {};

// The previous sample of quien_escribe (time, per-process counters, free space).
struct MuestraEscritores {};

}  // namespace lib
