// The page's worker: the engine (HalvornEngine, defined by the text before this one) answers
// each part of a request in turn, and each answer goes back as soon as it is ready. A long part
// (the comparison, the target) also reports each row it has done, as {id, part, progress}. The
// page ends the worker when a newer input arrives before the last answer.
'use strict';
let running = null;
const engineReady = HalvornEngine({
  onProgress: (done, total) => {
    if (running) self.postMessage({ ...running, progress: { done, total } });
  },
});
self.onmessage = async (event) => {
  const engine = await engineReady;
  // The check of a player's record: one answer.
  if (event.data.check) {
    const text = engine.ccall('halvorn_check', 'string', ['string'],
      [JSON.stringify(event.data.check)]);
    self.postMessage({ id: event.data.id, check: JSON.parse(text) });
    return;
  }
  const { id, request, parts } = event.data;
  for (const part of parts) {
    running = { id, part };
    const text = engine.ccall('halvorn_answer', 'string', ['string', 'string'],
      [JSON.stringify(request), part]);
    running = null;
    self.postMessage({ id, part, answer: JSON.parse(text) });
  }
};
