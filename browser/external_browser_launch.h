// Which addresses a page may open in the user's own web browser.
//
// A page asks with https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/<address>;
// only web addresses of the maker's own sites (kExternalBrowserDomains and
// their subdomains) are opened. Pure functions; any thread.
#ifndef BROWSER_EXTERNAL_BROWSER_LAUNCH_H_
#define BROWSER_EXTERNAL_BROWSER_LAUNCH_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vemo {

// What follows "vemo/" in a launch request.
inline constexpr std::string_view kLaunchExternalBrowserPrefix =
    "VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/";

// The sites a page may open, tried in this order.
inline constexpr std::array<std::string_view, 3> kExternalBrowserDomains = {
    "vemo.gg",
    "vemogames.com",
    "vemo-overlay.com",
};

// For `tail`, the text after "vemo/": the address to open, whole (scheme,
// host, path and query), or none. The address must follow the prefix above
// and be http:// or https://; its host part (from the "//" to the next "/",
// or to the end) must be one of the domains or end with "." and one of them.
// Byte comparisons, case-sensitive. A host part holding "?", "#" or "\" is
// refused: a browser ends the host there, so what follows (".vemo.gg" after
// "evil.example?") would not be the host it opens.
std::optional<std::string> ExternalBrowserTarget(std::string_view tail);

}  // namespace vemo

#endif  // BROWSER_EXTERNAL_BROWSER_LAUNCH_H_
