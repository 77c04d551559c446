// The page's worker: the engine (HalvornEngine, defined by the text before this one) answers
// each part of a request in turn, and each answer goes back as soon as it is ready. The page
// ends the worker when a newer input arrives before the last answer.
'use strict';
const engineReady = HalvornEngine();
self.onmessage = async (event) => {
  const engine = await engineReady;
  const { id, request, parts } = event.data;
  for (const part of parts) {
    const text = engine.ccall('halvorn_answer', 'string', ['string', 'string'],
      [JSON.stringify(request), part]);
    self.postMessage({ id, part, answer: JSON.parse(text) });
  }
};
