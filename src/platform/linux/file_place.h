// Where a file name leads, whether or not a file is there yet: a symbolic link
// followed to its target (also one whose target is missing), then the real
// path of the folder ("." and "..", links and the folder's absolute name all
// resolved) joined to the last part. Two names with one place open one file
// once either is made; comparing device and inode tells only for files that
// are there already.
#pragma once

#include <string>

namespace ecm::posix {

// The absolute path `name` leads to. Empty when its folder cannot be resolved
// (missing, or not searchable): nothing can be made under that name then.
std::string placeOf(const std::string& name);

}  // namespace ecm::posix
