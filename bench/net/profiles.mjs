// The network profiles: the link set up before the measured client joins (`link`, scripts/netns shape and loss
// arguments; unset means unlimited), and what happens during the measured window (`run`, which splits it into named
// phases). `plannedSeconds` bounds the window, for the measured client's stay and the time-outs.
export const PROFILES = [
  {
    name: 'perfect',
    title: 'perfect',
    link: {},
    plannedSeconds: (opts) => opts.seconds,
    run: (t, opts) => t.phase('all', opts.seconds),
  },
  {
    name: 'lossy2',
    title: 'up 1 Mbit/s, down 4 Mbit/s, 2 % loss',
    link: { up: '1mbit', down: '4mbit', loss: 2 },
    plannedSeconds: (opts) => opts.seconds,
    run: (t, opts) => t.phase('all', opts.seconds),
  },
  {
    name: 'lossy5',
    title: 'up 500 kbit/s, down 1 Mbit/s, 5 % loss',
    link: { up: '500kbit', down: '1mbit', loss: 5 },
    plannedSeconds: (opts) => opts.seconds,
    run: (t, opts) => t.phase('all', opts.seconds),
  },
  {
    name: 'up200k',
    title: 'up 200 kbit/s',
    link: { up: '200kbit' },
    plannedSeconds: (opts) => opts.seconds,
    run: (t, opts) => t.phase('all', opts.seconds),
  },
  {
    // Recovery is timed from the moment the path is back (the command that lifts the blackout has returned).
    name: 'blackout',
    title: '15 s blackout',
    link: {},
    plannedSeconds: () => 5 + 15 + 30,
    async run(t) {
      await t.phase('before', 5);
      await t.net.blackout(true);
      await t.phase('blackout', 15);
      await t.net.blackout(false);
      const back = Date.now();
      t.recovery = await t.probeRecovery(back, 25);
      // At least 10 s after the path returns, and 5 s after everything flows again.
      const flowing = Math.max(...Object.values(t.recovery).map((s) => s ?? 25)) + 5;
      await t.phaseFrom('after', back, Math.max(10, flowing));
    },
  },
  {
    name: 'collapse',
    title: 'uplink 4 Mbit/s → 300 kbit/s → 4 Mbit/s',
    link: { up: '4mbit' },
    plannedSeconds: () => 30,
    async run(t) {
      await t.phase('4 Mbit/s', 10);
      await t.net.shape({ up: '300kbit' });
      await t.phase('300 kbit/s', 10);
      await t.net.shape({ up: '4mbit' });
      await t.phase('4 Mbit/s again', 10);
    },
  },
];
