// The page an invite link ("<service>/m/<code>") opens in a browser: the meeting's code and a link of the desktop
// client's scheme that opens it there. Plain HTML: nothing is loaded from elsewhere and nothing runs, and only a
// well-formed code is ever written into it.
import { createHash } from 'node:crypto';
import { parseTarget } from './http-io.js';
import { meetingCodePattern } from './secrets.js';

const style =
  'body{margin:0;min-height:100vh;display:grid;place-items:center;font:16px/1.5 system-ui,sans-serif;' +
  'color:#0d1324;background:#fff}main{text-align:center;padding:24px}' +
  'code{display:block;margin:8px 0 24px;font:600 28px ui-monospace,monospace;letter-spacing:1px}' +
  'a{display:inline-block;padding:12px 24px;border-radius:20px;background:#2a55e8;color:#fff;text-decoration:none}' +
  'p{color:#4a5163}';
// The one inline style is allowed by its digest; everything else the page could load or run is refused.
const contentSecurityPolicy = [
  "default-src 'none'",
  `style-src 'sha256-${createHash('sha256').update(style).digest('base64')}'`,
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

const escapeHtml = (text) =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

function page(title, body) {
  return (
    `<!doctype html>\n<html lang="en"><head><meta charset="utf-8">` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">` +
    `<title>${escapeHtml(title)}</title><style>${style}</style></head>` +
    `<body><main>${body}</main></body></html>\n`
  );
}

function send(res, status, html, headers = {}) {
  res.writeHead(status, {
    'content-type': 'text/html; charset=utf-8',
    'content-length': Buffer.byteLength(html),
    'content-security-policy': contentSecurityPolicy,
    'x-content-type-options': 'nosniff',
    'referrer-policy': 'no-referrer',
    'cache-control': 'no-store',
    ...headers,
  });
  res.end(html);
}

function invitation(code) {
  const shown = escapeHtml(code);
  return page(
    `Zelvaro meeting ${code}`,
    `<h1>Join the meeting</h1><code>${shown}</code>` +
      `<a href="zelvaro:${shown}">Open in Zelvaro</a>` +
      `<p>Nothing happens? Start Zelvaro and enter the code.</p>`,
  );
}

function missing(code) {
  // The code is shown only once it is well-formed: what a malformed path holds is never echoed.
  const shown = code ? `<code>${escapeHtml(code)}</code>` : '';
  return page('No such meeting', `<h1>This meeting doesn't exist</h1>${shown}<p>Check the link or the code.</p>`);
}

// Answers GET and HEAD of "/m/<code>" (letters in either case, as the client reads them); returns false for other
// paths, so the caller can answer them.
export function createInvitePageHandler({ registry }) {
  return function handle(req, res) {
    const path = parseTarget(req.url)?.pathname;
    const match = /^\/m\/(.*)$/s.exec(path ?? '');
    if (!match) return false;
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      send(res, 405, page('Method not allowed', '<h1>Method not allowed</h1>'), { allow: 'GET, HEAD' });
      return true;
    }
    const code = match[1].toLowerCase();
    if (!meetingCodePattern.test(code)) send(res, 404, missing(null));
    else if (!registry.get(code)) send(res, 404, missing(code));
    else send(res, 200, invitation(code));
    return true;
  };
}
