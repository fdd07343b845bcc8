#pragma once
// Who else holds a file or a block device open. A mount in another mount
// namespace, a FUSE daemon serving an image renamed since, a process of any
// namespace: none of them shows in this process's mountinfo, but each holds
// an open file the kernel knows of. On Windows a file is its volume serial
// and file index, a device its disk number, and the Restart Manager names the
// processes holding a file.
#include <cstdint>
#include <set>
#include <utility>

namespace win {

using IdArchivo = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

// True when a process other than this one has one of the block devices
// (by device number) or files (by device and inode) open: /proc/*/fd,
// looked at without asking a FUSE daemon. A process whose descriptors cannot
// be read counts as holding them.
bool held_by_another_process(const std::set<std::uint64_t>& dispositivos, const std::set<IdArchivo>& archivos);

// For `fd` open on a regular file: true only when the kernel grants a write
// lease, which it refuses while any other open of the same file exists (a
// loop device's, a kernel mount's, a process hidden from /proc, another
// descriptor of this one). The lease is given back at once.
bool sole_open_of_file(int fd);

}  // namespace win
