// Actions only the host may take; the role comes from the pass, never from the request.
import { closeCodes } from '../room.js';
import { RequestError } from '../request-error.js';
import { object, text } from '../validate.js';

function target(room, peer, data, what) {
  if (!peer.isHost) throw new RequestError(`Only the host can ${what}.`);
  const other = room.peers.get(text(object(data), 'peerId'));
  if (!other || !other.joined) throw new RequestError('That participant is not in the meeting.');
  if (other === peer) throw new RequestError(`You cannot ${what} yourself.`);
  return other;
}

export async function hostMute({ room, peer }, data) {
  const other = target(room, peer, data, 'mute others');
  const mic = other.producerBySource('mic');
  if (mic) await room.setPaused(mic, true);
  other.notify('mutedByHost', { by: peer.name });
  return null;
}

export async function hostRemove({ room, peer }, data) {
  const other = target(room, peer, data, 'remove others');
  room.closePeer(other, closeCodes.removed, 'removed by host');
  return null;
}

export async function endMeeting({ room, peer, registry, afterReply }) {
  if (!peer.isHost) throw new RequestError('Only the host can end the meeting.');
  registry.end(room.meeting);
  // The host hears success before its own socket closes with the others'.
  afterReply(() => room.end(peer));
  return null;
}
