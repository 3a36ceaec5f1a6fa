// The page's worker: the engine (emscripten's glue, put before this
// file) made once, then each request of the page answered in turn.  A
// request is {id, op: "root" | "draw" | "svg", text, options}; the answer
// {id, result} or {id, error}, with {id, progress} on the way for MAD.
'use strict';
var current = 0;
var engine = halvorpEngine({
  // MAD's share of the scan done, and the seconds it has taken.
  halvorpProgress: function (share, seconds) {
    var left = share > 0 ? Math.round(seconds * (1 - share) / share) : null;
    postMessage({id: current, progress: {share: share, left: left}});
    return true;
  }
});
engine.then(function () { postMessage({ready: true}); },
            function (e) { postMessage({ready: false, error: {message: String(e)}}); });
onmessage = function (ev) {
  var q = ev.data;
  engine.then(function (m) {
    current = q.id;
    var r;
    try {
      var text = q.text instanceof ArrayBuffer ? new Uint8Array(q.text) : q.text;
      r = m[q.op](text, q.options || {});
    } catch (e) {
      // A C++ exception that got out (it should not), or a trap.
      var what = typeof e === 'number' && m.getExceptionMessage ? m.getExceptionMessage(e) : String(e);
      // The instance may be broken: the page starts another.
      postMessage({id: q.id, fatal: true,
                   error: {message: 'the engine failed: ' + what, tree: null, line: null, column: null}});
      return;
    }
    if (r.error) postMessage({id: q.id, error: r.error});
    else postMessage({id: q.id, result: r}, r.bytes ? [r.bytes.buffer] : []);
  });
};
