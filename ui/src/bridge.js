// The bridge client: commands go to the program as a script message whose
// reply settles the call; events arrive through one page-global entry point.

const listeners = new Map();

// Resolves with the command's JSON value or rejects with its error text.
export async function invoke(cmd, args = {}) {
  const reply = await window.webkit.messageHandlers.lorvane.postMessage({ cmd, args });
  const answer = JSON.parse(reply);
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

Object.defineProperty(window, '__lorvaneEmit', {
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
