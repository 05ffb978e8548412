// Joining and the social requests: hand, reaction, chat.
import { RequestError } from '../request-error.js';
import { bool, object, oneOf, rtpCapabilities } from '../validate.js';
import { takeOrRefuse } from './rate.js';

export async function join({ room, peer }, data) {
  if (peer.joined) throw new RequestError('already joined');
  const caps = rtpCapabilities(object(data).rtpCapabilities);
  await room.router(); // the meeting's media must be up before the others see this peer
  if (peer.closed) throw new RequestError('disconnected');
  // Passes handed out together may all connect; the seats go to those who join first.
  if (room.isFull()) throw new RequestError('This meeting is full.');
  const peers = room.join(peer, caps);
  return { you: { id: peer.id, name: peer.name, role: peer.role }, peers };
}

export async function setHand({ room, peer, toggleLimiter }, data) {
  const raised = bool(object(data), 'raised');
  takeOrRefuse(toggleLimiter, room, peer);
  peer.handRaised = raised;
  // The sender knows its own hand; echoing it would read as someone else's.
  room.broadcast('hand', { peerId: peer.id, raised: peer.handRaised }, peer);
  return null;
}

// The reaction menu's entries, exactly as clients send them (the heart with its emoji variation selector).
const reactions = ['👍', '👏', '\u2764\uFE0F', '😂', '😮', '🎉'];

export async function reaction({ room, peer, reactionLimiter }, data) {
  const emoji = oneOf(object(data), 'emoji', reactions);
  takeOrRefuse(reactionLimiter, room, peer);
  room.broadcast('reaction', { peerId: peer.id, emoji }, peer);
  return null;
}

export async function chat({ room, peer, chatLimiter, config }, data) {
  const raw = object(data).text;
  if (typeof raw !== 'string') throw new RequestError('"text" must be a string');
  const message = raw.trim();
  if (!message) throw new RequestError('The message is empty.');
  if ([...message].length > 2000) throw new RequestError('The message is too long (at most 2000 characters).');
  takeOrRefuse(chatLimiter, room, peer);
  return room.chat(peer, message, config.now());
}
