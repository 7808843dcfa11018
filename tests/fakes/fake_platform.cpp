/*
 * Plays the far side of the platform seams from memory, so tests decide when bytes, keys and
 * failures turn up. Written bytes go through the port's onWrite hook to the scripted ECM, which
 * frames them into requests and pushes its answer onto the same port's inbound queue. Time is
 * counted in calls: a byte comes due after a number of empty checks, a key after a number of
 * reads. The file system keeps contents in one map, and the output files it hands out write
 * straight back into it.
 */
#include "fakes/fake_platform.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace ecm::fake {

Status FakePort::openPort() {
    ++openCalls;
    portStatus.open = openSucceeds;
    portStatus.problem = openSucceeds ? "" : openFailure;
    portStatus.opens = openSucceeds ? 1 : 0;
    if (!openSucceeds) return Failure{openFailure};
    return {};
}

bool FakePort::bytesWaiting() {
    ++checks;
    // Only the front byte's delay counts down, so a later byte's delay starts once those before it
    // are read. With emptyChecksBefore 2, two calls return false and the third returns true.
    if (!inbound.empty() && inbound.front().emptyChecksBefore == 0) return true;
    if (!inbound.empty()) --inbound.front().emptyChecksBefore;
    ++emptyChecks;
    return false;
}

std::uint8_t FakePort::readByte() {
    if (inbound.empty() || inbound.front().emptyChecksBefore != 0)
        throw std::logic_error("readByte called with no byte waiting");
    std::uint8_t b = inbound.front().byte;
    inbound.pop_front();
    return b;
}

int FakePort::writeByte(std::uint8_t byte) {
    written.push_back(byte);
    // The hook runs before the return, so an echo or a whole reply can be queued by the time
    // writeByte comes back, whatever writeResult says.
    if (onWrite) onWrite(*this, byte);
    return writeResult;
}

std::vector<std::uint8_t> dataStreamReply(const std::vector<std::uint8_t>& data) {
    // Built byte by byte: GCC 12 sees a false array bound in insert() on a short vector.
    std::vector<std::uint8_t> reply;
    reply.reserve(data.size() + 4);
    for (std::uint8_t b : {0x80, 0x95, 0x01}) reply.push_back(b);
    for (std::uint8_t b : data) reply.push_back(b);
    int sum = std::accumulate(reply.begin(), reply.end(), 0);
    // Zero data bytes leave just the header: 0x80 + 0x95 + 0x01 = 278, 278 % 256 = 22, so the
    // checksum is 234. The outer % 256 turns 256 into 0 when the sum is already a multiple.
    reply.push_back(static_cast<std::uint8_t>((256 - sum % 256) % 256));
    return reply;
}

ScriptedEcm::ScriptedEcm(FakePort& port, bool echo) : echo_(echo) {
    // Replaces any earlier hook and captures this, so the ECM must stay at its address and outlive
    // every write to the port.
    port.onWrite = [this](FakePort& p, std::uint8_t b) { onByte(p, b); };
}

void ScriptedEcm::queueReply(const std::vector<std::uint8_t>& bytes) {
    std::vector<Arrival> reply;
    for (auto b : bytes) reply.push_back({b, 0});
    queueReply(std::move(reply));
}

void ScriptedEcm::onByte(FakePort& port, std::uint8_t byte) {
    // The echo is queued ahead of any reply, so the reader meets its own request bytes first.
    if (echo_) port.receive(byte);
    // Requests are framed by their length: 0x80 starts one, its second byte says which.
    if (pending_.empty() && byte != 0x80) return;
    pending_.push_back(byte);
    if (pending_.size() >= 2 && pending_[1] != 0x56 && pending_[1] != 0x58) {
        pending_.clear();
        return;
    }
    if (pending_.size() == 4 && pending_[1] == 0x56) {
        if (pending_ != std::vector<std::uint8_t>{0x80, 0x56, 0x01, 0x29}) {
            pending_.clear();
            return;
        }
        ++requests_;
        pending_.clear();
        if (replies_.empty()) return;
        // Arrivals are copied, so the port's countdown leaves the script intact for a repeat.
        for (const Arrival& a : replies_.front()) port.inbound.push_back(a);
        if (replies_.size() > 1) replies_.pop_front();
        return;
    }
    // Only a 0x58 request gets this far, since 0x56 is cleared at four bytes.
    if (pending_.size() == 6) {
        const std::size_t address = pending_[3] * 256u + pending_[4];
        pending_.clear();
        if (image.empty()) return;
        ++requests_;
        for (std::uint8_t b : {0x80, 0x95, 0x02}) port.receive(b);
        // Addresses wrap round the image: with 64 bytes set, address 272 starts at offset 16.
        for (std::size_t k = 0; k < 64; ++k) port.receive(image[(address + k) % image.size()]);
    }
}

bool FakeKeyboard::readKey(Key& key) {
    ++reads;
    // Compares with all reads so far, not those since the last key: afterCalls 3 gives the key on
    // the fourth read. Only the front key is looked at, so one due sooner still waits behind it.
    if (!keys_.empty() && reads > keys_.front().afterCalls) {
        key = keys_.front().key;
        keys_.pop_front();
        return true;
    }
    return cue ? cue(key) : false;
}

Key FakeKeyboard::waitKey() {
    Key key;
    while (!readKey(key)) {
        // Without a queued key or a cue the loop could never end. A queued key does come due,
        // because each failed read raises the count.
        if (keys_.empty() && !cue) throw std::logic_error("waitKey with no key scripted");
    }
    return key;
}

void FakeKeyboard::press(char ch, long afterCalls) {
    pressKey(Key{Key::Kind::Char, ch}, afterCalls);
}

void FakeKeyboard::pressKey(Key key, long afterCalls) {
    keys_.push_back({key, afterCalls});
}

namespace {

class MemoryFile : public OutputFile {
  public:
    // Holds a reference, so the file system must outlive its open files.
    MemoryFile(MemoryFileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) {}
    Status append(std::string_view text) override {
        ++fs_.appends;
        // The count is shared by all files and includes failed appends. With failAppendsAfter 2
        // the third and later ones fail and store nothing; a negative value turns this off.
        if (fs_.failAppendsAfter >= 0 && fs_.appends > fs_.failAppendsAfter)
            return Failure{name_ + ": No space left on device"};
        fs_.files[name_].append(text);
        return {};
    }
    Status close() override {
        fs_.closed[name_] = true;
        return {};
    }

  private:
    MemoryFileSystem& fs_;
    std::string name_;
};

}  // namespace

Result<std::unique_ptr<OutputFile>> MemoryFileSystem::create(const std::string& name) {
    for (const auto& refused : refuseCreate) {
        if (refused == name) return Failure{name + ": Permission denied"};
    }
    files[name].clear();
    closed[name] = false;
    return std::unique_ptr<OutputFile>(std::make_unique<MemoryFile>(*this, name));
}

Status MemoryFileSystem::checkOutputName(const std::string& name,
                                         const std::vector<FileInUse>& others) {
    // Follows one link step, so two names clash when both lead to the same file.
    auto target = [&](const std::string& n) { return links.contains(n) ? links.at(n) : n; };
    for (const FileInUse& other : others) {
        if (target(other.name) == target(name)) return Failure{name + " is " + other.role};
    }
    if (std::find(notRegular.begin(), notRegular.end(), name) != notRegular.end())
        return Failure{name + " is a FIFO, not a regular file"};
    if (std::find(lockedByOthers.begin(), lockedByOthers.end(), name) != lockedByOthers.end())
        return Failure{name + " is in use: another ecmlink is writing it", kNameInUse};
    return {};
}

Result<std::string> MemoryFileSystem::readAll(const std::string& name, std::size_t maxBytes) {
    if (std::find(unreadable.begin(), unreadable.end(), name) != unreadable.end())
        return Failure{name + ": Permission denied"};
    auto it = files.find(name);
    if (it == files.end()) return Failure{name + ": No such file or directory"};
    // A file of exactly maxBytes still reads; readStart cuts a longer one instead of refusing it.
    if (it->second.size() > maxBytes)
        return Failure{name + " is larger than " + std::to_string(maxBytes) + " bytes"};
    return it->second;
}

Result<std::string> MemoryFileSystem::readStart(const std::string& name, std::size_t maxBytes) {
    if (std::find(unreadable.begin(), unreadable.end(), name) != unreadable.end())
        return Failure{name + ": Permission denied"};
    auto it = files.find(name);
    if (it == files.end()) return Failure{name + ": No such file or directory"};
    return it->second.substr(0, maxBytes);
}

Status MemoryFileSystem::renameFile(const std::string& name, const std::string& newName) {
    if (std::find(refuseRename.begin(), refuseRename.end(), name) != refuseRename.end())
        return Failure{"cannot rename " + name + ": Permission denied"};
    // Tested before the source is looked up, so a taken name reports kNameTaken even if the source
    // does not exist.
    if (files.contains(newName)) return Failure{newName + " is there already", kNameTaken};
    auto it = files.find(name);
    if (it == files.end()) return Failure{"cannot rename " + name + ": No such file or directory"};
    // Inserting into a std::map keeps iterators valid, so `it` still points at the old entry here.
    files[newName] = std::move(it->second);
    files.erase(name);
    return {};
}

bool MemoryFileSystem::missing(const std::string& name) {
    // An unreadable name counts as there, even with no entry in files.
    return files.count(name) == 0 &&
           std::find(unreadable.begin(), unreadable.end(), name) == unreadable.end();
}

std::string MemoryFileSystem::shippedCopy(const std::string& name) {
    auto it = shipped.find(name);
    return it == shipped.end() ? std::string() : it->second;
}

}  // namespace ecm::fake
