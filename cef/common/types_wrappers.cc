// Initialisation, deep copies and clean-up of the API records.
#include <cstring>

#include "cef/include/internal/cef_types_wrappers.h"

namespace {

// Clears all three fields first, because `to` holds a shallow byte copy of `from`, and those
// pointers must neither be freed nor shared. Then a non-null source is copied through
// cef_string_utf16_set.
void CopyString(const cef_string_t& from, cef_string_t* to) {
  to->str = nullptr;
  to->length = 0;
  to->dtor = nullptr;
  if (from.str) cef_string_utf16_set(from.str, from.length, to, 1);
}

// Every string field of a record, as member pointers, so that copy and
// clear cannot miss one.
constexpr cef_string_t cef_settings_t::*kSettingsStrings[] = {
    &cef_settings_t::browser_subprocess_path, &cef_settings_t::cache_path,
    &cef_settings_t::user_agent,              &cef_settings_t::product_version,
    &cef_settings_t::locale,                  &cef_settings_t::log_file,
    &cef_settings_t::javascript_flags,        &cef_settings_t::resources_dir_path,
    &cef_settings_t::locales_dir_path,
};

// Every string field of the browser settings must be listed here. One left out would stay a shared
// shallow copy and would not be cleared.
constexpr cef_string_t cef_browser_settings_t::*kBrowserSettingsStrings[] = {
    &cef_browser_settings_t::standard_font_family,
    &cef_browser_settings_t::fixed_font_family,
    &cef_browser_settings_t::serif_font_family,
    &cef_browser_settings_t::sans_serif_font_family,
    &cef_browser_settings_t::cursive_font_family,
    &cef_browser_settings_t::fantasy_font_family,
    &cef_browser_settings_t::default_encoding,
    &cef_browser_settings_t::accept_language_list,
};

constexpr cef_string_t cef_window_info_t::*kWindowInfoStrings[] = {
    &cef_window_info_t::window_name,
};

constexpr cef_string_t cef_cookie_t::*kCookieStrings[] = {
    &cef_cookie_t::name,
    &cef_cookie_t::value,
    &cef_cookie_t::domain,
    &cef_cookie_t::path,
};

// First copies every byte, so non-string fields such as `size` carry over. Then each listed string
// is replaced with a copy of its own, so the two records never share a buffer.
template <typename Record, size_t N>
void CopyRecord(const Record& from, Record* to, cef_string_t Record::*const (&fields)[N]) {
  std::memcpy(static_cast<void*>(to), &from, sizeof(Record));
  // The pointers in `to` belong to `from` at this point, which is why CopyString overwrites them
  // without clearing them.
  for (auto field : fields) CopyString(from.*field, &(to->*field));
}

// Frees each listed string in place. Callers do this before a record is overwritten and in
// destructors.
template <typename Record, size_t N>
void ClearRecord(Record* record, cef_string_t Record::*const (&fields)[N]) {
  for (auto field : fields) cef_string_utf16_clear(&(record->*field));
}

}  // namespace

#if defined(__x86_64__) || defined(__aarch64__)
// On 64-bit targets the build fails here if cef_settings_t changes size, until 288 is updated.
static_assert(sizeof(cef_settings_t) == 288, "cef_settings_t must keep its 64-bit size");
#endif

// Value-initializes every field, then records the struct's size in `size`.
CefSettings::CefSettings() : cef_settings_t{} { size = sizeof(cef_settings_t); }
// Starts from a zeroed base. CopyRecord then takes every field, `size` included, from `other`.
CefSettings::CefSettings(const CefSettings& other) : cef_settings_t{} {
  CopyRecord<cef_settings_t>(other, this, kSettingsStrings);
}
CefSettings& CefSettings::operator=(const CefSettings& other) {
  if (this != &other) {
    // Frees this object's strings before CopyRecord overwrites their pointers. The self-check
    // matters because, without it, clearing would destroy the very strings about to be copied.
    ClearRecord<cef_settings_t>(this, kSettingsStrings);
    CopyRecord<cef_settings_t>(other, this, kSettingsStrings);
  }
  return *this;
}
CefSettings::~CefSettings() { ClearRecord<cef_settings_t>(this, kSettingsStrings); }

CefBrowserSettings::CefBrowserSettings() : cef_browser_settings_t{} {
  // Stored so the record carries its own size, as CefSettings does.
  size = sizeof(cef_browser_settings_t);
}
CefBrowserSettings::CefBrowserSettings(const CefBrowserSettings& other)
    : cef_browser_settings_t{} {
  CopyRecord<cef_browser_settings_t>(other, this, kBrowserSettingsStrings);
}
CefBrowserSettings& CefBrowserSettings::operator=(const CefBrowserSettings& other) {
  if (this != &other) {
    ClearRecord<cef_browser_settings_t>(this, kBrowserSettingsStrings);
    CopyRecord<cef_browser_settings_t>(other, this, kBrowserSettingsStrings);
  }
  return *this;
}
CefBrowserSettings::~CefBrowserSettings() {
  ClearRecord<cef_browser_settings_t>(this, kBrowserSettingsStrings);
}

// CefWindowInfo and CefCookie are only zeroed; no size field is set for them.
CefWindowInfo::CefWindowInfo() : cef_window_info_t{} {}
CefWindowInfo::CefWindowInfo(const CefWindowInfo& other) : cef_window_info_t{} {
  CopyRecord<cef_window_info_t>(other, this, kWindowInfoStrings);
}
CefWindowInfo& CefWindowInfo::operator=(const CefWindowInfo& other) {
  if (this != &other) {
    ClearRecord<cef_window_info_t>(this, kWindowInfoStrings);
    CopyRecord<cef_window_info_t>(other, this, kWindowInfoStrings);
  }
  return *this;
}
CefWindowInfo::~CefWindowInfo() { ClearRecord<cef_window_info_t>(this, kWindowInfoStrings); }

CefCookie::CefCookie() : cef_cookie_t{} {}
CefCookie::CefCookie(const CefCookie& other) : cef_cookie_t{} {
  CopyRecord<cef_cookie_t>(other, this, kCookieStrings);
}
CefCookie& CefCookie::operator=(const CefCookie& other) {
  if (this != &other) {
    ClearRecord<cef_cookie_t>(this, kCookieStrings);
    CopyRecord<cef_cookie_t>(other, this, kCookieStrings);
  }
  return *this;
}
// Frees the four cookie strings that the copy operations gave this object.
CefCookie::~CefCookie() { ClearRecord<cef_cookie_t>(this, kCookieStrings); }
