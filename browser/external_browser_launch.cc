#include "browser/external_browser_launch.h"

namespace vemo {
namespace {

// The text after "http://" or "https://", or none for any other scheme.
std::optional<std::string_view> AfterWebScheme(std::string_view address) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (address.substr(0, scheme.size()) == scheme) return address.substr(scheme.size());
  }
  return std::nullopt;
}

// `host` is `domain` or a subdomain of it ("x." + domain).
bool IsDomainOrBelow(std::string_view host, std::string_view domain) {
  if (host.size() < domain.size()) return false;
  if (host.substr(host.size() - domain.size()) != domain) return false;
  return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::optional<std::string> ExternalBrowserTarget(std::string_view tail) {
  if (tail.substr(0, kLaunchExternalBrowserPrefix.size()) != kLaunchExternalBrowserPrefix) {
    return std::nullopt;
  }
  const std::string_view target = tail.substr(kLaunchExternalBrowserPrefix.size());
  const std::optional<std::string_view> after_scheme = AfterWebScheme(target);
  if (!after_scheme) return std::nullopt;
  const std::string_view host = after_scheme->substr(0, after_scheme->find('/'));
  if (host.find_first_of("?#\\") != std::string_view::npos) return std::nullopt;
  for (std::string_view domain : kExternalBrowserDomains) {
    if (IsDomainOrBelow(host, domain)) return std::string(target);
  }
  return std::nullopt;
}

}  // namespace vemo
