// qrModules through libqrencode, kept apart from the drawing so the tests of
// the drawing need no library.
#include <qrencode.h>

#include <cerrno>
#include <cstring>

#include "live/qr_text.h"

namespace ecm::ecmlog {

Result<QrModules> qrModules(const std::string& text) {
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_L);
    if (!code)
        return Failure{"cannot make a QR code of the address: " + std::string(std::strerror(errno)),
                       errno};
    const auto size = static_cast<std::size_t>(code->width);
    QrModules modules(size, std::vector<bool>(size));
    for (std::size_t row = 0; row < size; ++row)
        for (std::size_t column = 0; column < size; ++column)
            modules[row][column] = code->data[row * size + column] & 1;  // bit 0: dark
    QRcode_free(code);
    return modules;
}

}  // namespace ecm::ecmlog
