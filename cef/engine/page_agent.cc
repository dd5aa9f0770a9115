/*
 * Supplies the page agent script as one raw JavaScript string for the engine to run in each
 * document. The script takes the binding function from the global object and deletes that global,
 * then posts JSON reports of the form {t, v} through it. It reports title changes seen by a
 * MutationObserver, the cursor under the mouse and focus moving between elements. It also adopts a
 * stylesheet that gives select elements the base-select appearance. Any error from the binding or
 * the stylesheet is swallowed.
 */
#include "cef/engine/page_agent.h"

namespace cef_engine {

// Once the first run deletes the binding, a later run finds no function and returns at once. The
// cursor is the last keyword of a comma list. "auto" becomes "text" for editable elements, or when
// the pointer lies over the one-character boxes either side of the caret position
// caretRangeFromPoint finds, and "default" otherwise. Focus leaving to nothing (no relatedTarget)
// reports "none". The cursor reset event clears the last cursor, so the next move reports again.
const char* PageAgentScript() {
  return R"JS((function () {
  'use strict';
  const name = '__vemoEngineAgent';
  const send = globalThis[name];
  if (typeof send !== 'function') return;
  try { delete globalThis[name]; } catch (e) {}
  const post = (type, value) => { try { send(JSON.stringify({t: type, v: value})); } catch (e) {} };

  let lastTitle = null;
  const reportTitle = () => {
    const title = document.title;
    if (title !== lastTitle) { lastTitle = title; post('title', title); }
  };
  new MutationObserver(reportTitle).observe(document,
      {subtree: true, childList: true, characterData: true});
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', reportTitle);
  } else {
    reportTitle();
  }

  const editable = 'textarea, input:not([type=button]):not([type=submit]):not([type=reset])' +
      ':not([type=checkbox]):not([type=radio]):not([type=range]):not([type=color])' +
      ':not([type=file]):not([type=image])';
  const overText = (x, y) => {
    const at = document.caretRangeFromPoint ? document.caretRangeFromPoint(x, y) : null;
    if (!at || at.startContainer.nodeType !== Node.TEXT_NODE) return false;
    const node = at.startContainer;
    const range = document.createRange();
    range.setStart(node, Math.max(0, at.startOffset - 1));
    range.setEnd(node, Math.min(node.length, at.startOffset + 1));
    for (const r of range.getClientRects()) {
      if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return true;
    }
    return false;
  };
  const cursorAt = (e) => {
    const el = e.target;
    if (!(el instanceof Element)) return 'default';
    let cursor = getComputedStyle(el).cursor || 'auto';
    if (cursor.includes(',')) cursor = cursor.split(',').pop().trim();
    if (cursor !== 'auto') return cursor;
    if (el.isContentEditable || el.matches(editable)) return 'text';
    return overText(e.clientX, e.clientY) ? 'text' : 'default';
  };
  let lastCursor = '';
  addEventListener('mousemove', (e) => {
    const cursor = cursorAt(e);
    if (cursor !== lastCursor) { lastCursor = cursor; post('cursor', cursor); }
  }, {capture: true, passive: true});
  // Another document (an iframe's) reported since: the next move here
  // reports again, even an unchanged cursor.
  addEventListener(name + '.cursorReset', () => { lastCursor = ''; });

  // Focus moving between elements, for the render child's
  // OnFocusedNodeChanged: the element's kind, or none when focus leaves
  // every element of the document.
  const focusKind = (el) => (el instanceof Element && (el.isContentEditable ||
      el.matches(editable))) ? 'editable' : 'element';
  addEventListener('focusin', (e) => post('focus', focusKind(e.target)), true);
  addEventListener('focusout', (e) => {
    if (!e.relatedTarget) post('focus', 'none');
  }, true);

  try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync('select, ::picker(select) { appearance: base-select; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  } catch (e) {}
})();
)JS";
}

}  // namespace cef_engine
