// A loopback server for the built page, with the program's lookup order:
// empty -> index.html, the path, + ".html", + "/index.html", then index.html.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

async function tryRead(root, requestPath) {
  const resolved = path.join(root, requestPath);
  if (!resolved.startsWith(root + path.sep)) return null;
  try {
    return { body: await readFile(resolved), file: resolved };
  } catch {
    return null;
  }
}

export async function lookup(root, requestPath) {
  if (requestPath === '' || requestPath === '/') return tryRead(root, '/index.html');
  for (const candidate of [requestPath, `${requestPath}.html`, `${requestPath}/index.html`]) {
    const found = await tryRead(root, candidate);
    if (found) return found;
  }
  return tryRead(root, '/index.html');
}

// Serves `root` on 127.0.0.1 at a free port; `extra` maps paths to HTML of test fixtures.
export async function serve(root, extra = {}) {
  const server = createServer(async (request, response) => {
    const requestPath = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (extra[requestPath] !== undefined) {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(extra[requestPath]);
      return;
    }
    const found = await lookup(root, requestPath);
    if (!found) {
      response.writeHead(500).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(found.file)] ?? 'application/octet-stream' });
    response.end(found.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}
