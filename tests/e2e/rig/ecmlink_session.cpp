/*
 * Recognises ecmlink's start-up screens by comparing terminal rows with the expected texts, each
 * cut to the terminal's width. The two step functions build on these checks: answerPrompt must
 * succeed first, then enterPages can press its key.
 */
#include "rig/ecmlink_session.h"

namespace ecm::e2e {
namespace {

std::string trimmed(std::string s) {
    // For a row of nothing but spaces the search gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// What of a row's text an `cols`-column terminal shows.
std::string fitted(const std::string& text, int cols) {
    return text.substr(0, static_cast<size_t>(cols));
}

}  // namespace

std::string pageHeader(int page) {
    return "-=->  Dud232 AR Ede -to- GM '165 ECM Link: Page " + std::to_string(page) +
           " of 8 (1-8,Q=quit,L=log)   <-=-";
}

bool promptShown(const Terminal& app) {
    return app.rowStartsWith(1, fitted(kLogFilePrompt, app.cols()));
}

bool linkTestShown(const Terminal& app) {
    for (size_t i = 0; i < kLinkTestInstructions.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        if (trimmed(app.rowText(row)) != trimmed(fitted(kLinkTestInstructions[i], app.cols())))
            return false;
    }
    return true;
}

bool pageShown(const Terminal& app, int page) {
    return app.rowStartsWith(1, fitted(pageHeader(page), app.cols()));
}

// The two waits each get the full timeout, so a call can last about twice that long.
bool answerPrompt(Terminal& app, std::string_view answer, std::chrono::milliseconds timeout) {
    if (!app.waitFor([&] { return promptShown(app); }, timeout)) return false;
    app.type(std::string(answer) + "\r");
    return app.waitFor([&] { return linkTestShown(app); }, timeout);
}

bool enterPages(Terminal& app, std::chrono::milliseconds timeout) {
    // Typed without a wait, so the link-test screen must already be up.
    app.type("2");
    return app.waitFor([&] { return pageShown(app, 1); }, timeout);
}

}  // namespace ecm::e2e
