// A QR code drawn in a terminal with half blocks: each text line holds two
// rows of modules, the light ones drawn in the terminal's foreground (light
// on the usual dark background) inside a quiet zone two modules wide.
// The modules come from libqrencode (qrModules); the drawing is pure.
#pragma once

#include <string>
#include <vector>

#include "platform/failure.h"

namespace ecm::ecmlog {

// Rows of modules, true for dark; square.
using QrModules = std::vector<std::vector<bool>>;

std::vector<std::string> halfBlockLines(const QrModules& modules);

// The modules of `text` as a QR code (byte mode, low error correction, the
// smallest version it fits).
Result<QrModules> qrModules(const std::string& text);

}  // namespace ecm::ecmlog
