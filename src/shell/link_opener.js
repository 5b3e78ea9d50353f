// Links that leave the program (target "_blank" to a web, mail or telephone
// address) open in the desktop's own handler instead of inside the window,
// and only when the user clicked them: a click made by a script opens nothing.
// WebKitGTK: the click is turned into a call of `open`, which the native side
// lets through only when the user's own click was on a link to that address,
// once. WebView2: the click is left to the engine, whose new-window request
// carries the engine's own word on whether the user made it; the native side
// passes it to the same `open` (a call posted from here would race that word).
(function () {
  var schemes = ['http://', 'https://', 'mailto:', 'tel:'];
  function onClick(event) {
    var link = event.target && event.target.closest ? event.target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    var href = link.href;
    if (!schemes.some(function (s) { return href.indexOf(s) === 0; })) return;
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers['@LORVANE_BRIDGE_HANDLER@'];
    if (!handler) return;
    event.preventDefault();
    if (!event.isTrusted) return;
    handler.postMessage({ cmd: 'plugin:shell|open', args: { url: href } });
  }
  function attach() { document.body.addEventListener('click', onClick); }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', attach);
  } else {
    attach();
  }
})();
