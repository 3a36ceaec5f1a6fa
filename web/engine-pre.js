// Put before emscripten's glue (--pre-js): standard error as a terminal
// of the engine's own, /dev/halvorperr.  Being a terminal, it gets MAD's
// progress line, which is taken out of the bytes here and handed to
// Module.halvorpProgress(share, secondsLeft); every other byte is kept,
// as the command line would write it to a file, in Module.halvorpErr.
// The progress line starts with a carriage return at a line's start and
// is rewritten by the next one; a return, blanks and a return erase it.
Module.halvorpErr = [];
Module.halvorpProgress = Module.halvorpProgress || function () {};
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  var atstart = true;   // the last byte kept ended a line (or none yet)
  var progress = null;  // the progress segment's bytes, while in one
  var erasing = false;  // the segment so far is blanks alone
  function shown() {
    var s = String.fromCharCode.apply(null, progress);
    var m = / mad +(\d+)% done, (\d+) s left/.exec(s);
    if (m) Module.halvorpProgress(+m[1] / 100, +m[2]);
  }
  function put(c) {
    if (progress !== null) {
      if (c === 13) {
        if (erasing && progress.length > 0) {
          progress = null;  // erased: the messages go on
          return;
        }
        progress = [];
        erasing = true;
        return;
      }
      progress.push(c);
      if (c !== 32) erasing = false;
      if (c === 116) shown();  // "... s left" may be whole
      return;
    }
    if (c === 13 && atstart) {
      progress = [];
      erasing = true;
      return;
    }
    Module.halvorpErr.push(c);
    atstart = c === 10;
  }
  var dev = FS.makedev(64, 0);
  TTY.register(dev, {
    put_char: function (tty, c) { if (c !== null) put(c); },
    flush: function () {}
  });
  FS.mkdev('/dev/halvorperr', dev);
});
