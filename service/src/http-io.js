// Small helpers for node:http requests and JSON replies.
export class BodyError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export function readJsonBody(req, maxBytes) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let tooLarge = false;
    req.on('data', (chunk) => {
      if (tooLarge) return; // drained and dropped, so the reply can still be written
      size += chunk.length;
      if (size > maxBytes) {
        tooLarge = true;
        reject(new BodyError(413, 'Request body is too large.'));
        return;
      }
      chunks.push(chunk);
    });
    req.on('error', reject);
    req.on('end', () => {
      if (tooLarge) return;
      const text = Buffer.concat(chunks).toString('utf8').trim();
      if (!text) return resolve({});
      let body;
      try {
        body = JSON.parse(text);
      } catch {
        return reject(new BodyError(400, 'Request body must be a JSON object.'));
      }
      if (body === null || typeof body !== 'object' || Array.isArray(body)) {
        return reject(new BodyError(400, 'Request body must be a JSON object.'));
      }
      resolve(body);
    });
  });
}

// The request target as a URL, or null when it cannot be one (for example "//[" or an absolute form).
export function parseTarget(target) {
  try {
    return new URL(`http://service${target.startsWith('/') ? '' : '/'}${target}`);
  } catch {
    return null;
  }
}

export function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'content-type': 'application/json',
    'content-length': Buffer.byteLength(text),
    'cache-control': 'no-store',
    ...headers,
  });
  res.end(text);
}

export function sendErrors(res, status, errors, headers) {
  sendJson(res, status, { errors }, headers);
}
