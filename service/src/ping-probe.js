// Whether a WebSocket answers a ping within `timeoutMs`. ws answers pings by itself, so every client whose
// connection still carries bytes does, whatever it is busy with.
export function answersPing(socket, timeoutMs) {
  return new Promise((resolve) => {
    if (socket.readyState !== socket.OPEN) return resolve(false);
    const done = (answered) => {
      clearTimeout(timer);
      socket.off('pong', onPong);
      socket.off('close', onClose);
      resolve(answered);
    };
    const onPong = () => done(true);
    const onClose = () => done(false);
    const timer = setTimeout(() => done(false), timeoutMs);
    timer.unref();
    socket.on('pong', onPong);
    socket.on('close', onClose);
    socket.ping();
  });
}
