// The engine contract (cef/testing/engine_contract.h), against the headless
// engine.
#include "cef/testing/engine_contract.h"

#include "tests/e2e/engine_test_client.h"

namespace {

// Typed-suite driver: the contract tests call only these static members, so each hook must exist
// with the signature the suite expects, even when the body does nothing.
struct HeadlessDriver {
  // Returns CefInitialize's result through InitializeEngine, so a failed start shows up as false.
  // The app defaults to null when the suite passes none.
  static bool Start(CefRefPtr<CefApp> app = nullptr) { return vemo_e2e::InitializeEngine(app); }
  static void ShowPage(CefRefPtr<CefBrowser> browser, const CefRect& /*view*/) {
    // The view rectangle is ignored; every call loads the same bundled static.html into the main
    // frame.
    browser->GetMainFrame()->LoadURL(vemo_e2e::PageUrl("static.html"));
  }
  static std::string PageUrl(const std::string& name) { return vemo_e2e::PageUrl(name); }
  // The real engine does these itself.
  static void PlayNavigation(CefRefPtr<CefBrowser>, const std::string&, const std::string&) {}
  static void PlayLoadError(CefRefPtr<CefBrowser>, const std::string&, cef_errorcode_t) {}
  static void PlayRenderChild(CefRefPtr<CefBrowser>) {}
  static void PlayZoom(CefRefPtr<CefBrowser>, double, const std::string&) {}
  static void PlayResize(CefRefPtr<CefBrowser>, const std::string&) {}
  static void PlayServedPage(CefRefPtr<CefBrowser>, const std::string&, const std::string&) {}
  static void PlayInput(CefRefPtr<CefBrowser>, cef_contract::Input, const std::string&,
                        const CefRect&, uint32_t) {}
};

}  // namespace

namespace cef_contract {
// Runs every test of EngineContractTest once with HeadlessDriver, under the Headless prefix.
INSTANTIATE_TYPED_TEST_SUITE_P(Headless, EngineContractTest, HeadlessDriver);
}  // namespace cef_contract
