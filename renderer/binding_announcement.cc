#include "renderer/binding_announcement.h"

namespace client_renderer {

// One closure per context: `announced` keeps a second event (or a second
// run) from calling again. Listeners go on the context's own document and
// window, so each frame waits for its own scripts.
const char kBindingAnnouncementScript[] =
    "(function () {\n"
    "  var announced = false;\n"
    "  function announce() {\n"
    "    if (announced || typeof VEMO_FINISHED_FUNCTION_BINDINGS !== 'function') return;\n"
    "    announced = true;\n"
    "    VEMO_FINISHED_FUNCTION_BINDINGS();\n"
    "  }\n"
    "  var state = document.readyState;\n"
    "  if (state === 'loading') document.addEventListener('DOMContentLoaded', announce);\n"
    "  if (state !== 'complete') window.addEventListener('load', announce, true);\n"
    "  if (state !== 'loading') announce();\n"
    "})();\n";

}  // namespace client_renderer
