// Hands clicks on links meant for a new window to the host's opener instead of letting
// the web view navigate. Listens on window in the bubbling phase, so the page's own
// handlers run first and a click they cancelled is left alone.
(function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function findLink(event) {
    // composedPath reaches links inside shadow trees, which event.target hides.
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && String(node.nodeName).toUpperCase() === 'A') return node;
    }
    var target = event.target;
    return target && typeof target.closest === 'function' ? target.closest('a') : null;
  }

  // HTML links resolve their address themselves; SVG links give an object instead.
  function resolvedAddress(link) {
    if (typeof link.href === 'string') return link.href;
    try {
      return new URL(link.getAttribute('href'), document.baseURI).href;
    } catch (e) {
      return '';
    }
  }

  // Browsing-context keywords compare ASCII case-insensitively; toLowerCase would also
  // fold non-ASCII letters (U+212A KELVIN SIGN to "k").
  function isBlankKeyword(target) {
    return typeof target === 'string' &&
      target.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); }) === '_blank';
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    var link = findLink(event);
    if (!link || !link.hasAttribute('href')) return;
    var href = resolvedAddress(link);
    if (!href) return;
    var target = typeof link.target === 'string' ? link.target : link.getAttribute('target');
    if (!isBlankKeyword(target) && !event.ctrlKey && !event.shiftKey) return;
    var protocol;
    try {
      protocol = new URL(href).protocol;
    } catch (e) {
      return;
    }
    if (schemes.indexOf(protocol) < 0) return;

    event.preventDefault();
    var invoke = window.__TOVARIN_INVOKE__;
    if (typeof invoke !== 'function') return;
    try {
      var answer = invoke('plugin:opener|open_url', { url: href });
      if (answer && typeof answer.then === 'function') answer.then(undefined, function () {});
    } catch (e) {
      // A refused or failed call opens nothing; the click stays cancelled.
    }
  });
})();
