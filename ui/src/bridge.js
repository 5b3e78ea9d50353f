// The bridge client: commands go to the program and each gets one answer;
// events arrive through one page-global entry point. Two transports, chosen by
// what the window provides: WebKitGTK's script message handler, whose reply
// settles the call, or WebView2's web messages, where the answer comes back
// as a message carrying the call's id. The @…@ names are the program's,
// filled in when the page is built.

const listeners = new Map();

function webkitTransport(handler) {
  return async (message) => JSON.parse(await handler.postMessage(message));
}

function webviewTransport(webview) {
  const pending = new Map();
  let nextId = 1;
  webview.addEventListener('message', (event) => {
    const answer = event.data;
    const settle = answer && pending.get(answer.id);
    if (settle) {
      pending.delete(answer.id);
      settle(answer);
    }
  });
  return (message) =>
    new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      webview.postMessage({ id, ...message });
    });
}

let transport;
function send(message) {
  if (!transport) {
    const handler = window.webkit?.messageHandlers?.['@LORVANE_BRIDGE_HANDLER@'];
    const webview = window.chrome?.webview;
    if (handler) {
      transport = webkitTransport(handler);
    } else if (webview) {
      transport = webviewTransport(webview);
    } else {
      return Promise.reject('the program\'s bridge is not available');
    }
  }
  return transport(message);
}

// Resolves with the command's JSON value or rejects with its error text.
export async function invoke(cmd, args = {}) {
  const answer = await send({ cmd, args });
  if (answer.ok) {
    return answer.value;
  }
  throw answer.error;
}

// Calls `callback({ event, payload })` for every event named `event`;
// returns the function that stops listening.
export function listen(event, callback) {
  if (!listeners.has(event)) {
    listeners.set(event, new Set());
  }
  listeners.get(event).add(callback);
  return () => listeners.get(event).delete(callback);
}

Object.defineProperty(window, '@LORVANE_EVENT_ENTRY@', {
  value(event, payload) {
    for (const callback of listeners.get(event) ?? []) {
      try {
        callback({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  },
});
