// Whether the program writing a log still holds its lock on it, seen from
// outside without taking one: the kernel's list of locks (/proc/locks) names
// each flock() by its file's device and inode, and reading it changes nothing.
// Even a shared lock taken for a moment would make an ecmlink starting on the
// same name refuse it as held by another run, so no lock is ever tried.
#pragma once

#include <cstdint>
#include <string_view>

#include "follow/follow_rows.h"
#include "follow/follow_window.h"

namespace ecm::ecmlog {

// Held when the list has a flock() on the file, Gone when it has none,
// Unknown when the list cannot be read (no /proc, another system).
WriterLock writerLockOf(const FileStamp& file);

// Whether the text of /proc/locks holds a flock() on the file of that device
// (its major and minor numbers) and inode. Lines waiting for a lock ("->") are
// not held ones.
bool locksListHolds(std::string_view locks, unsigned major, unsigned minor, std::uint64_t inode);

}  // namespace ecm::ecmlog
