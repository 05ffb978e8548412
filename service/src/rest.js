// The REST interface: create a meeting, look one up, and join one (which hands out a pass for the WebSocket).
import { addressKey } from './address-key.js';
import { benchRoutes } from './bench/routes.js';
import { BodyError, parseTarget, readJsonBody, sendErrors, sendJson } from './http-io.js';
import { inspectRoom } from './inspect.js';
import { participantIdentity } from './peer.js';
import { collectErrors, displayName, meetingTitle, newPasscode, optionalSecret } from './rest-input.js';

const notFound = { meeting: ["This meeting doesn't exist. Check the code."] };

const clientAddress = (req) => req.socket.remoteAddress ?? '';

export function createRestHandler({
  registry,
  passcodeLimiter,
  meetingPasscodeLimiter,
  createLimiter,
  passLimiter,
  config,
  mediaUrlFor,
  log,
}) {
  function info(meeting) {
    return { id: meeting.id, title: meeting.title, hasPasscode: meeting.passcodeDigest !== null };
  }

  async function create(req, res) {
    // Every try counts, taken before the body is read, so requests running side by side cannot slip past.
    if (!createLimiter.tryTake(addressKey(clientAddress(req)))) {
      return sendErrors(res, 429, { meeting: ['Too many new meetings. Wait a minute and try again.'] });
    }
    const body = await readJsonBody(req, config.maxBodyBytes);
    const title = meetingTitle(body.title, config.defaultTitle);
    const passcode = newPasscode(body.passcode);
    const errors = collectErrors({ title, passcode });
    if (errors) return sendErrors(res, 422, errors);
    const { meeting, hostKey } = registry.create({ title: title.value, passcode: passcode.value });
    log.info(`meeting ${meeting.id} created`);
    sendJson(res, 201, { ...info(meeting), hostKey });
  }

  function lookUp(res, meeting) {
    sendJson(res, 200, info(meeting));
  }

  async function join(req, res, meeting) {
    const body = await readJsonBody(req, config.maxBodyBytes);
    const name = displayName(body.name);
    const passcode = optionalSecret(body.passcode, 'Passcode');
    const hostKey = optionalSecret(body.hostKey, 'Host key');
    const errors = collectErrors({ name, passcode, hostKey });
    if (errors) return sendErrors(res, 422, errors);

    const isHost = registry.isHostKey(meeting, hostKey.value);
    const address = addressKey(clientAddress(req));
    if (!isHost && meeting.passcodeDigest) {
      // Guesses are counted per address and per meeting: many addresses together guess no faster than a few. While
      // a meeting's budget is spent nobody gets in with a passcode, the right one included; the host key still works.
      if (passcodeLimiter.isBlocked(address) || meetingPasscodeLimiter.isBlocked(meeting.id)) {
        return sendErrors(res, 429, { passcode: ['Too many tries. Wait a minute and try again.'] });
      }
      if (!passcode.value) return sendErrors(res, 403, { passcode: ['This meeting needs a passcode.'] });
      if (!registry.isPasscode(meeting, passcode.value)) {
        passcodeLimiter.record(address);
        meetingPasscodeLimiter.record(meeting.id);
        return sendErrors(res, 403, { passcode: ['Wrong passcode.'] });
      }
    }

    const role = isHost ? 'host' : 'participant';
    // 409: the meeting exists and the caller may enter it, but not while this many have joined it. A client
    // reconnecting to a full meeting may find its own broken connection still counted: probing it frees the seat
    // for the client's next attempt.
    if (meeting.room.isFull()) {
      meeting.room.dropStaleTwins(participantIdentity({ name: name.value, role, address: clientAddress(req) }));
      return sendErrors(res, 409, { meeting: ['This meeting is full.'] });
    }
    if (!passLimiter.tryTake(address)) {
      return sendErrors(res, 429, { meeting: ['Too many joins from your network. Wait a minute and try again.'] });
    }
    const { token, pass } = registry.issuePass(meeting, { name: name.value, role });
    sendJson(res, 200, {
      token,
      mediaUrl: mediaUrlFor(req),
      meetingTitle: meeting.title,
      peerId: pass.peerId,
      role,
      name: name.value,
    });
  }

  const routes = [
    { pattern: /^\/api\/meetings$/, methods: { POST: (req, res) => create(req, res) } },
    { pattern: /^\/api\/meetings\/([^/]+)$/, methods: { GET: (req, res, m) => lookUp(res, m) }, meeting: true },
    { pattern: /^\/api\/meetings\/([^/]+)\/join$/, methods: { POST: join }, meeting: true },
  ];
  // Without --inspect the path is unknown, like any other.
  if (config.inspect) {
    routes.push({
      pattern: /^\/api\/inspect\/meetings\/([^/]+)$/,
      methods: { GET: async (req, res, m) => sendJson(res, 200, await inspectRoom(m.room)) },
      meeting: true,
    });
  }

  // Without --bench-senders the paths are unknown, like any other.
  if (config.benchSenders) routes.push(...benchRoutes({ config, log }));

  // Returns false for paths outside /api, so the caller can answer them.
  return async function handle(req, res) {
    const path = parseTarget(req.url)?.pathname;
    if (!path?.startsWith('/api/')) return false;
    try {
      for (const route of routes) {
        const match = route.pattern.exec(path);
        if (!match) continue;
        const handler = route.methods[req.method];
        if (!handler) {
          const allow = Object.keys(route.methods).join(', ');
          sendErrors(res, 405, { method: [`Use ${allow}.`] }, { allow });
          return true;
        }
        let meeting = null;
        if (route.meeting) {
          meeting = registry.get(decodeURIComponent(match[1]));
          if (!meeting) {
            sendErrors(res, 404, notFound);
            return true;
          }
        }
        await handler(req, res, meeting);
        return true;
      }
      sendErrors(res, 404, { path: ['Not found.'] });
    } catch (e) {
      if (e instanceof BodyError) sendErrors(res, e.status, { body: [e.message] });
      else if (e instanceof URIError) sendErrors(res, 404, notFound);
      else {
        log.error(`REST ${req.method} ${path} failed: ${e.stack ?? e}`);
        if (!res.headersSent) sendErrors(res, 500, { server: ['Something went wrong on the server.'] });
      }
    }
    return true;
  };
}
