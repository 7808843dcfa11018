/*
 * Builds the one-row notices as plain strings from the port's status and the counts of bytes after
 * replies; nothing here draws or keeps state. Both port messages go through the device-name
 * shortening, while the line notice, which holds no name, is cut at the row's end. An empty result
 * means no news, which lets the page fall back from the port's notice to the line's.
 */
#include "app/port_notice.h"

#include "screen/display_text.h"

namespace ecm {

namespace {

constexpr std::size_t kRowWidth = 80;
// Frames in a row void for what followed them before row 2 tells.
constexpr int kVoidFramesToTell = 8;
const std::string kElision = "...";

}  // namespace

std::string fittedAroundDevice(const std::string& text, const std::string& device,
                               std::size_t width) {
    const std::size_t length = characterCount(text);
    const std::size_t at = text.find(device);
    if (length <= width || device.empty() || at == std::string::npos) {
        return firstCharacters(text, width);
    }
    const std::size_t deviceLength = characterCount(device);
    // Characters the name must lose, room for the dots included: a 100-character text in 80
    // columns with a 40-character name gives 23, so 17 stay, 8 in front and 9 behind.
    const std::size_t excess = length - width + kElision.size();
    // Gives up when fewer than 8 characters of the name would stay; this also keeps the unsigned
    // subtraction below from wrapping.
    if (excess + 8 > deviceLength) return firstCharacters(text, width);
    // Keep the start (the folder) and the end (the adapter's own name).
    const std::size_t keep = deviceLength - excess;
    const std::string head = firstCharacters(device, keep / 2);
    // The size of the leading part is a byte offset, so the cut falls between whole characters.
    std::string tail =
        device.substr(firstCharacters(device, deviceLength - (keep - keep / 2)).size());
    return text.substr(0, at) + head + kElision + tail + text.substr(at + device.size());
}

std::string lineNoticeText(const ReplyTail& tail) {
    if (tail.voidInARow < kVoidFramesToTell) return {};
    const std::string fewest = std::to_string(tail.fewestAfter);
    const std::string most = std::to_string(tail.mostAfter);
    const std::string counted =
        tail.fewestAfter == tail.mostAfter ? fewest : fewest + " to " + most;
    return firstCharacters("Line: " + counted + (tail.mostAfter == 1 ? " byte" : " bytes") +
                               " after each reply, no steady tail - replies dropped (error 4)",
                           kRowWidth);
}

std::string portNoticeText(const PortStatus& port) {
    if (!port.open) {
        // Until the port has once been open it was never lost.
        const std::string what =
            port.opens == 0 ? "Serial port cannot open: " : "Serial port lost: ";
        return fittedAroundDevice(what + port.problem + " - retrying", port.device, kRowWidth);
    }
    // The first open is no loss: 3 opens give "2 losses".
    if (port.opens > 1) {
        return fittedAroundDevice("Serial port " + port.device + " is open again (" +
                                      std::to_string(port.opens - 1) +
                                      (port.opens == 2 ? " loss)" : " losses)"),
                                  port.device, kRowWidth);
    }
    return {};
}

}  // namespace ecm
