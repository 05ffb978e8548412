// The refusal shared by the rate-limited requests; the client recognises "slow down" in it.
import { RequestError } from '../request-error.js';

export function takeOrRefuse(limiter, room, peer) {
  if (!limiter.tryTake(room.senderKey(peer))) throw new RequestError('You are sending too fast, slow down.');
}
