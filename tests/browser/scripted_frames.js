// Planted in a copy of the game's page (inline, in its head, before the
// page's own script) by the browser tests that set the page's time
// themselves, never in the site: the browser's animation frames and its
// reports of what is in view become the test's, through the driver's "frames"
// and "view" commands. A callback asked for by requestAnimationFrame waits
// until the test runs a frame, at a time of the test's choosing; an
// IntersectionObserver reports only when the test says, in view or out, and
// never on its own (so the page counts its canvas in view until the first
// report). A test can then play a screen of any refresh rate, and reports
// and frames in any order, on any machine, however busy.
(function () {
  'use strict';
  var waiting = [];
  var lastId = 0;
  var askedOnce;
  var asked = new Promise(function (resolve) {
    askedOnce = resolve;
  });

  window.requestAnimationFrame = function (callback) {
    lastId += 1;
    waiting.push({ id: lastId, callback: callback });
    askedOnce();
    return lastId;
  };
  window.cancelAnimationFrame = function (id) {
    waiting = waiting.filter(function (entry) {
      return entry.id !== id;
    });
  };

  var observers = [];
  function ScriptedObserver(callback) {
    this.callback = callback;
    this.targets = [];
    observers.push(this);
  }
  ScriptedObserver.prototype.observe = function (target) {
    if (this.targets.indexOf(target) < 0) {
      this.targets.push(target);
    }
  };
  ScriptedObserver.prototype.unobserve = function (target) {
    this.targets = this.targets.filter(function (watched) {
      return watched !== target;
    });
  };
  ScriptedObserver.prototype.disconnect = function () {
    this.targets = [];
  };
  ScriptedObserver.prototype.takeRecords = function () {
    return [];
  };
  window.IntersectionObserver = ScriptedObserver;

  window.pwrScripted = {
    // `count` frames at once, at from + i every milliseconds of the frame
    // clock, once the page has asked for its first; each runs the callbacks
    // asked for before it, as a browser's frame does. How many frames found
    // a callback waiting.
    frames: function (from, every, count) {
      return asked.then(function () {
        var ran = 0;
        for (var i = 0; i < count; ++i) {
          var due = waiting;
          waiting = [];
          due.forEach(function (entry) {
            entry.callback(from + i * every);
          });
          ran += due.length > 0 ? 1 : 0;
        }
        return ran;
      });
    },
    // Every observer reports all it watches in view, or out of it, as one
    // report each; how many elements were reported.
    view: function (inView) {
      var reported = 0;
      observers.forEach(function (observer) {
        if (observer.targets.length === 0) {
          return;
        }
        var entries = observer.targets.map(function (target) {
          var box = target.getBoundingClientRect();
          return {
            target: target,
            time: performance.now(),
            isIntersecting: inView,
            intersectionRatio: inView ? 1 : 0,
            boundingClientRect: box,
            intersectionRect: inView ? box : new DOMRect(0, 0, 0, 0),
            rootBounds: null,
          };
        });
        reported += entries.length;
        observer.callback(entries, observer);
      });
      return reported;
    },
  };
})();
