// The script that tells a page its bound functions are ready, run in every
// new script context once the functions are there.
//
// The page is told by a call of its own global function
// VEMO_FINISHED_FUNCTION_BINDINGS(). A context is made before any script of
// its document has run, so the page cannot have defined that function yet
// when the bindings are done; calling it right then would throw a
// ReferenceError at every page and reach none. The script therefore waits
// for the document's own scripts: it calls the function once the parser has
// run the scripts of head and body (DOMContentLoaded), or at the latest when
// the load event starts (for a page that defines it in an async script), and
// at once when the document is past that point already. It calls it at most
// once per context, and not at all (without an error) when the page never
// defines it. The script uses no eval, so it runs in pages whose policy
// forbids unsafe-eval.
#ifndef RENDERER_BINDING_ANNOUNCEMENT_H_
#define RENDERER_BINDING_ANNOUNCEMENT_H_

namespace client_renderer {

// The page function that hears the announcement.
inline constexpr char kAnnouncementFunction[] = "VEMO_FINISHED_FUNCTION_BINDINGS";

extern const char kBindingAnnouncementScript[];

}  // namespace client_renderer

#endif  // RENDERER_BINDING_ANNOUNCEMENT_H_
