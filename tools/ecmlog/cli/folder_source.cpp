/*
 * Lists the folder afresh at each read, opens a new source when the newest drive's name changes,
 * and passes on that source's chunk marked with the folder's state.
 */
#include "cli/folder_source.h"

#include "cli/posix_file.h"
#include "follow/follow_folder.h"

namespace ecm::ecmlog {

Result<LogChunk> FolderSource::read() {
    Result<std::vector<std::string>> names = filesInFolder(folder_);
    if (!names) return names.failure();
    const std::string newest = newestDrive(*names);
    bool moved = false;
    // An empty name leaves drive_ and source_ as they are, so a drive already followed goes on.
    if (!newest.empty() && newest != drive_) {
        drive_ = newest;
        source_ = std::make_unique<LogFileSource>(drive_, lockOf_);
        moved = true;
    }
    LogChunk chunk;
    if (source_) {
        Result<LogChunk> read = source_->read();
        if (!read) return read;
        chunk = std::move(*read);
    } else {
        chunk.missing = true;
    }
    chunk.replaced = chunk.replaced || moved;
    chunk.folder = true;
    chunk.drive = drive_;
    return chunk;
}

}  // namespace ecm::ecmlog
