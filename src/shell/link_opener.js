// Links that leave the program (target "_blank" to a web, mail or telephone
// address) open in the desktop's own handler instead of inside the window,
// and only when the user clicked them: the window's navigation policy hands
// the address over for a click that WebKit counts as the user's gesture. A
// click made by a script is stopped here already.
(function () {
  var schemes = ['http://', 'https://', 'mailto:', 'tel:'];
  function onClick(event) {
    var link = event.target && event.target.closest ? event.target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    var href = link.href;
    if (!schemes.some(function (s) { return href.indexOf(s) === 0; })) return;
    if (!event.isTrusted) event.preventDefault();
  }
  function attach() { document.body.addEventListener('click', onClick); }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', attach);
  } else {
    attach();
  }
})();
