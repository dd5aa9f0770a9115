#include "browser/resource_interceptor.h"

#include <optional>

#include "browser/external_browser_launch.h"
#include "ipc/base/logging.h"
#include "ipc/base/platform/external_browser.h"

namespace vemo {
namespace {

constexpr std::string_view kReservedHost = "vemo/";
constexpr std::string_view kAchievementImagePrefix = "VEMO_GET_ACHIEVEMENT_IMAGE/";

// The text after "http://" or "https://" and "vemo/", or none.
std::optional<std::string_view> ReservedTail(std::string_view url) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (url.substr(0, scheme.size()) != scheme) continue;
    std::string_view rest = url.substr(scheme.size());
    if (rest.substr(0, kReservedHost.size()) != kReservedHost) return std::nullopt;
    return rest.substr(kReservedHost.size());
  }
  return std::nullopt;
}

// C's isspace in the "C" locale, independent of the process's locale.
bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a number the way sscanf's "%u" does: white space, an optional
// sign, at least one digit, the rest ignored; a negative number wraps
// around. sscanf leaves numbers beyond the type's range undefined (and the
// C libraries differ): here they read as no number.
std::optional<uint32_t> ScanUnsigned(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first_digit = i;
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    if (magnitude > UINT32_MAX) return std::nullopt;
  }
  if (i == first_digit) return std::nullopt;
  const auto value = static_cast<uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

// The achievement number of an image request's tail, or none.
std::optional<uint32_t> AchievementNumber(std::string_view tail) {
  if (tail.substr(0, kAchievementImagePrefix.size()) != kAchievementImagePrefix) {
    return std::nullopt;
  }
  return ScanUnsigned(tail.substr(kAchievementImagePrefix.size()));
}

}  // namespace

ResourceInterceptor::ResourceInterceptor(WindowOwner* owner, UrlOpener opener)
    : owner_(owner),
      opener_(opener ? std::move(opener) : UrlOpener(&ipcbase::platform::OpenUrlInUserBrowser)) {}

ResourceRequestJobPtr ResourceInterceptor::CreateJob(const std::string& url) const {
  const std::optional<std::string_view> tail = ReservedTail(url);
  if (!tail) return nullptr;
  if (std::optional<uint32_t> id = AchievementNumber(*tail)) {
    return ResourceRequestJobPtr(new AchievementImageRequestJob(owner_, *id));
  }
  const std::optional<std::string> target = ExternalBrowserTarget(*tail);
  if (!target) return nullptr;
  if (!opener_(*target)) {
    LOG(WARNING) << "could not open " << *target << " in the user's browser";
  }
  return ResourceRequestJobPtr(new ResourceRequestJob());
}

}  // namespace vemo
