// The page's half of the relay (page_relay.h), run at the start of every
// document before any script of the page. It keeps its own copies of what
// it uses, so a page that replaces XMLHttpRequest, JSON or prompt later
// changes nothing here.
#include <string>

#include "cef/engine/page_relay.h"

namespace cef_engine {
namespace {

// @TOKEN@ is replaced by the engine's token.
constexpr char kBootScript[] = R"JS((function () {
  'use strict';
  try {
    const g = globalThis;
    const token = '@TOKEN@';
    const url = 'https://vemo/__vemo_relay__/' + token;
    const marker = '\u0001vemo:' + token + ':';
    const apply = Reflect.apply;
    const defineProperty = Object.defineProperty;
    const describe = Object.getOwnPropertyDescriptor;
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const isArray = Array.isArray;
    const isFinite = Number.isFinite;
    const ErrorType = Error;
    const XHR = g.XMLHttpRequest;
    const proto = XHR ? XHR.prototype : null;
    const open = proto && proto.open;
    const send = proto && proto.send;
    const statusOf = proto && describe(proto, 'status').get;
    const textOf = proto && describe(proto, 'responseText').get;
    const ask_dialog = g.prompt;
    const globalEval = g.eval;
    const console = g.console;
    const warn = console && console.warn;
    const later = g.queueMicrotask;
    // Two ways to ask, each dropped once it has failed in this document:
    // a dialog the layer answers itself (the quicker, but a frame may not
    // open dialogs when sandboxed without allow-modals) and a request the
    // layer takes (the page's policy may block it: connect-src, sync-xhr).
    let dialogs = typeof ask_dialog === 'function';
    let requests = !!XHR;
    const byDialog = (body) => {
      if (!dialogs) return undefined;
      try {
        const text = apply(ask_dialog, g, [marker + body, '']);
        if (typeof text === 'string') return text === '' ? null : parse(text);
      } catch (e) {}
      dialogs = false;
      return undefined;
    };
    const byRequest = (body) => {
      if (!requests) return undefined;
      try {
        const xhr = new XHR();
        apply(open, xhr, ['POST', url, false]);
        apply(send, xhr, [body]);
        return apply(statusOf, xhr, []) === 200 ? parse(apply(textOf, xhr, [])) : null;
      } catch (e) {
        requests = false;
        return undefined;
      }
    };
    // One question, answered synchronously; null when there is no answer.
    // The first question of a document goes by request: the document may
    // still be committing, and the engine cannot answer a dialog of a
    // document it has not taken in yet.
    const ask = (message, first) => {
      const body = stringify(message);
      let answer = first ? byRequest(body) : byDialog(body);
      if (answer === undefined) answer = first ? byDialog(body) : byRequest(body);
      return answer === undefined ? null : answer;
    };
    const encode = (v) => {
      switch (typeof v) {
        case 'undefined': return [0];
        case 'boolean': return [2, v];
        case 'number': return [3, isFinite(v) ? v : '' + v];
        case 'string': return [4, v];
        default: return v === null ? [1] : [5];
      }
    };
    const decode = (v) => {
      if (!isArray(v)) return undefined;
      switch (v[0]) {
        case 1: return null;
        case 2: return v[1] === true;
        case 3: return typeof v[1] === 'number' ? v[1] : undefined;
        case 4: return typeof v[1] === 'string' ? v[1] : undefined;
        case 5: return {};
        default: return undefined;
      }
    };

    const answer = ask({k: 'ctx', u: '' + g.location.href, n: '' + g.name, t: g === g.top}, true);
    if (!answer || typeof answer !== 'object') {
      if (!dialogs && !requests && warn) {
        apply(warn, console, ['The functions of the application are not available in this ' +
            'frame: its policy blocks synchronous requests and it may not open dialogs.']);
      }
      return;
    }
    const context = answer.c;
    const functions = isArray(answer.f) ? answer.f : [];
    for (let i = 0; i < functions.length; ++i) {
      const name = '' + functions[i][0];
      const attributes = functions[i][1] | 0;
      const bound = function () {
        const values = [];
        for (let j = 0; j < arguments.length; ++j) values[j] = encode(arguments[j]);
        const result = ask({k: 'call', c: context, f: name, a: values});
        if (!result || typeof result !== 'object') return undefined;
        if (result.o === 1) throw new ErrorType('' + result.e);
        return result.o === 0 ? decode(result.v) : undefined;
      };
      try {
        defineProperty(bound, 'name', {value: name});
        defineProperty(g, name, {value: bound, writable: !(attributes & 1),
                                 enumerable: !(attributes & 2), configurable: !(attributes & 4)});
      } catch (e) {}
    }

    const scripts = isArray(answer.s) ? answer.s : [];
    if (scripts.length === 0) return;
    let evaluates = true;
    try { globalEval('void 0'); } catch (e) { evaluates = false; }
    if (!evaluates) {
      // The page forbids evaluating strings: the engine runs them instead.
      ask({k: 'run', c: context});
      return;
    }
    for (let i = 0; i < scripts.length; ++i) {
      const script = scripts[i];
      let code = '';
      for (let line = 1; line < script[2]; ++line) code += '\n';
      code += script[0];
      if (script[1]) code += '\n//# sourceURL=' + script[1];
      try {
        globalEval(code);
      } catch (e) {
        // Reported as the page's own uncaught errors are.
        if (later) later(() => { throw e; });
      }
    }
  } catch (e) {}
})();
)JS";

}  // namespace

// Returns the page-side boot script with the token filled in. The script first asks for the
// frame's context by a synchronous POST to the relay URL, falling back to a prompt dialog whose
// message starts with the marker, while later questions try the dialog first; an empty dialog
// answer or a status other than 200 counts as no answer. The answer lists the functions to define
// on the global object and the scripts to evaluate.
std::string RelayBootScript(const std::string& token) {
  // Function arguments travel as tagged arrays: [0] undefined, [1] null, [2, b] boolean, [3, n]
  // number with non-finite numbers as strings, [4, s] string and [5] any other value; a call
  // result with o 0 carries such a value back, and o 1 makes the function throw an Error with the
  // text e.
  std::string script = kBootScript;
  // Attribute bit 1 makes a defined function read-only, bit 2 hides it from enumeration and bit 4
  // makes it non-configurable. Each script entry holds code, source URL and start line, and its
  // code is preceded by one newline fewer than the start line so errors report that line; where
  // the page forbids evaluating strings the script sends a run message instead.
  const std::string placeholder = "@TOKEN@";
  // Only the first occurrence is replaced; the script names the placeholder once and builds both
  // the request URL and the dialog marker from that one constant, so one replacement covers both.
  script.replace(script.find(placeholder), placeholder.size(), token);
  return script;
}

}  // namespace cef_engine
