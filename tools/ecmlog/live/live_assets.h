// The live page, its script and its style, compiled in from live_page.* at
// build time (embed_files.cmake), so the server reads no file.
#pragma once

#include <string_view>

namespace ecm::ecmlog::assets {

extern const std::string_view kLivePage;    // live_page.html
extern const std::string_view kLiveScript;  // live_page.js
extern const std::string_view kLiveStyle;   // live_page.css

}  // namespace ecm::ecmlog::assets
